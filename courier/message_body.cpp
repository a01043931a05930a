// Message records and the bodies of post kinds 1 and 2.
#include "message_body.h"

#include "parsing.h"
#include "percent_encoding.h"

#include <vector>

namespace courier {

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// The result ends in "XMLDATA=" with or without credentials, because percent_encode_start searches
// for that marker to find where encoding begins.
std::string credential_prefix(const ServerSettings& s)
{
    std::string prefix;
    if (s.authentication == 1)
        prefix = "username=" + s.username + "&password=" + s.password + "&";
    return prefix + "XMLDATA=";
}

// Adds the value as it stands. fill_structure has already escaped the message text for protocol 1,
// and a second pass here would turn "&amp;" into "&amp;amp;".
void append_element(std::string& body, const char* name, const std::string& value)
{
    body += '<';
    body += name;
    body += '>';
    body += value;
    body += "</";
    body += name;
    body += ">\r\n";
}

} // namespace

MessageRecord& current_record()
{
    static MessageRecord record;
    return record;
}

// fill_structure leaves a missing field untouched, so without this a short record would show
// values of the message before it.
void reset_current_record() { current_record() = MessageRecord{}; }

std::string& collected_failure_text()
{
    static std::string text;
    return text;
}

std::string escape_for_http(std::string_view text, std::size_t limit)
{
    std::string out;
    for (char c : text) {
        std::string_view piece;
        switch (c) {
        case '%': piece = "&#37;"; break;
        case '&': piece = "&amp;"; break;
        case '<': piece = "&lt;"; break;
        case '>': piece = "&gt;"; break;
        default: piece = std::string_view(&c, 1); break;
        }
        // Stops at the first piece that does not fit, even if a later, shorter one would. With 803
        // bytes written and a limit of 805, "&" needs 5 bytes, so the result stays at 803.
        if (out.size() + piece.size() > limit)
            break;
        out += piece;
    }
    return out;
}

std::string percent_encode(std::string_view body, std::size_t start)
{
    // substr throws when its start lies past the end, so a larger start is lowered to the size and
    // nothing gets encoded.
    if (start > body.size())
        start = body.size();
    std::string out(body.substr(0, start));
    out += quillon::percent_encode(body.substr(start));
    return out;
}

std::size_t percent_encode_start(std::string_view body, bool whole_unless_xml)
{
    static constexpr std::string_view marker = "XMLDATA=";
    if (whole_unless_xml && body.find("XMLDATA=<?xml") == std::string_view::npos)
        return 0;
    // For "username=u&password=p&XMLDATA=<?xml" the marker is at 22 and encoding starts at 30,
    // which leaves the credentials as they are. Without a marker the whole body is encoded.
    std::size_t at = body.find(marker);
    return at == std::string_view::npos ? 0 : at + marker.size();
}

int fill_structure(std::string_view record_text, int kind, int protocol)
{
    MessageRecord& r = current_record();
    // next_field cuts in place, so split a copy.
    std::vector<char> text(record_text.begin(), record_text.end());
    text.push_back('\0');
    // The order is that of the fields in the record text, which differs from the order in
    // MessageRecord.
    std::string* fields[] = {&r.modem_label, &r.sender, &r.date, &r.time, &r.text, &r.encoding};
    const std::size_t count = kind == 2 ? 6 : 5;
    // A kind-1 record carries no encoding and is ASCII: what an earlier
    // kind-2 record left in the shared record must not stay.
    if (kind == 1)
        r.encoding.clear();
    char* field = quillon::next_field(text.data(), "^|^");
    int filled = 0;
    // Stops at the last expected field or when the text runs out, so further fields are ignored
    // and the return value is at most 5, or 6 for kind 2.
    for (std::size_t i = 0; i < count && field != nullptr; ++i, ++filled) {
        std::string value(field);
        if (fields[i] == &r.text) {
            if (kind == 1) {
                // The cut comes before escaping, so the dropped rest does not count towards the
                // size limit. Kind-2 text keeps its line breaks.
                std::string::size_type crlf = value.find("\r\n");
                if (crlf != std::string::npos)
                    value.resize(crlf);
            }
            // Both branches keep the text within kMaxRecordText, but escaping uses the limit up
            // faster: 805 "&" characters shrink to 161 entities of 5 bytes.
            if (protocol == 1)
                value = escape_for_http(value);
            else if (value.size() > kMaxRecordText)
                value.resize(kMaxRecordText);
        }
        *fields[i] = value;
        field = quillon::next_field(nullptr, "^|^");
    }
    return filled;
}

const char* encoding_name(const std::string& encoding)
{
    if (encoding == "1")
        return "Extended ASCII";
    if (encoding == "2")
        return "Unicode";
    // Also covers the empty encoding that fill_structure leaves for kind 1.
    return "ASCII";
}

std::string fill_header_message_details(int protocol, const ServerSettings& s)
{
    const MessageRecord& r = current_record();
    std::string body;
    if (protocol == 1) {
        body = credential_prefix(s);
        body += kXmlDeclaration;
        body += "\r\n<Response>\r\n<MessageNotification>\r\n";
        append_element(body, "ModemNumber", r.modem_label);
        append_element(body, "SenderNumber", r.sender);
        // The message comes before the date here, while the kind-2 body puts it last.
        append_element(body, "Message", r.text);
        append_element(body, "Date", r.date);
        append_element(body, "Time", r.time);
        if (s.send_enc == 1)
            append_element(body, "EncodingFlag", encoding_name(r.encoding));
        body += "</MessageNotification>\r\n</Response>\r\n";
    } else if (protocol == 0) {
        if (s.authentication == 1)
            body = s.username + "\r\n" + s.password + "\r\n";
        body += r.modem_label + "\r\n" + r.sender + "\r\n" + r.date + "\r\n" + r.time + "\r\n";
        if (s.send_enc == 1)
            body += std::string(encoding_name(r.encoding)) + "\r\n";
        body += r.text + "\r\n";
    }
    return body;
}

// Assigns rather than appends, so whatever the body held is dropped. Call it once, then add each
// record, then call end_file_body. Every protocol but 1 gets the line form, unlike kind 1, where
// only 0 does.
void begin_file_body(std::string& body, int protocol, const ServerSettings& s)
{
    if (protocol == 1) {
        body = credential_prefix(s);
        body += kXmlDeclaration;
        body += "\r\n<Response>\r\n";
    } else {
        // Without credentials the line body still opens with an empty line; a kind-1 line body
        // starts directly with the modem label.
        body = s.authentication == 1 ? s.username + "\r\n" + s.password + "\r\n" : std::string("\r\n");
    }
}

// Reads the shared record, so fill_structure must run before each call or the previous message is
// added again.
void fill_header_message_details_from_file(std::string& body, int protocol, const ServerSettings& s)
{
    const MessageRecord& r = current_record();
    if (protocol == 1) {
        body += "<MessageNotification>\r\n";
        append_element(body, "ModemNumber", r.modem_label);
        append_element(body, "SenderNumber", r.sender);
        append_element(body, "Date", r.date);
        append_element(body, "Time", r.time);
        if (s.send_enc == 1)
            append_element(body, "EncodingFlag", encoding_name(r.encoding));
        append_element(body, "Message", r.text);
        body += "</MessageNotification>\r\n";
    } else {
        body += r.modem_label + "\r\n" + r.sender + "\r\n" + r.date + "\r\n" + r.time + "\r\n";
        if (s.send_enc == 1)
            body += std::string(encoding_name(r.encoding)) + "\r\n";
        body += r.text + "\r\n";
    }
}

void end_file_body(std::string& body, int protocol)
{
    if (protocol == 1)
        body += "</Response>\r\n";
}

void collect_failure_text()
{
    const MessageRecord& r = current_record();
    std::string& collected = collected_failure_text();
    collected += "FROM:" + r.sender + "\r\nDATE:" + r.date + "\r\nTIME:" + r.time + "\r\nSMS:" + r.text + "\r\n";
    // The earliest records win: once 511 bytes are held, later ones are cut off entirely. At 500
    // bytes, a new record adds only its first 11.
    if (collected.size() > kMaxCollectedText)
        collected.resize(kMaxCollectedText);
}

} // namespace courier
