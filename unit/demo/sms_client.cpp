// The shared part of unit-sms: the administration protocol with its replies
// judged, the response file's records, lookups in the address book, groups
// and trigger lists, and the job files of modemd.
#include "sms_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>

#include "byteorder.h"
#include "files.h"
#include "sockets.h"
#include "text_codec.h"
#include "unit_paths.h"
#include "utf8.h"
#include "wire.h"

namespace unit_sms {

namespace {

using quillon::kAdminPort;
using quillon::kResponseFile;
using quillon::kJobStatsFile;
constexpr const char* kUnfinishedJobs = quillon::kUnfinishedJobsFile;
constexpr const char* kJobPosition = quillon::kJobPositionFile;
// Pages of the address book and of a group's members hold 10 entries.
constexpr int kPage = 10;
// Held as signed long, since job_in_progress subtracts and divides file sizes with these.
constexpr long kJobHeader = static_cast<long>(quillon::kJobHeaderSize);
constexpr long kRecipientRecord = static_cast<long>(quillon::kJobRecipientRecordSize);

// Characters of a UTF-8 text (continuation bytes do not count).
std::size_t columns(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// The response file after a list command; nothing when the reply is not
// its path.
std::optional<std::string> response_file_after(const std::string& request, bool& answered)
{
    // answered is set before the reply is judged, so a caller can tell silence from a refusal. The
    // reply must equal the known path exactly, so an error text is not taken for a file name.
    const auto reply = admin_request(request);
    answered = reply.has_value();
    if (!reply || *reply != kResponseFile)
        return std::nullopt;
    std::string content;
    if (!quillon::read_file(kResponseFile, content))
        return std::nullopt;
    return content;
}

// Fields missing at the end of a short record leave the contact's defaults in place.
Contact contact_of(const Fields& f)
{
    Contact c;
    if (!f.empty())
        c.name = f[0];
    if (f.size() > 1)
        c.number = f[1];
    if (f.size() > 2)
        c.description = f[2];
    return c;
}

// Pages of entry records until the trailer's count is reached.
std::optional<std::vector<Contact>> paged_contacts(const std::string& command_head, bool& answered)
{
    // Entry numbers start at 1, so the pages begin at 1, 11, 21 and so on. The number is appended
    // directly, so command_head has to end in its own space or "^|^".
    std::vector<Contact> out;
    for (int start = 1;; start += kPage) {
        const auto content = response_file_after(command_head + std::to_string(start) + "^|^", answered);
        // A page refused after the first yields the entries collected so far; a refused first
        // page, or silence on any page, yields nothing.
        if (!content)
            return answered && start > 1 ? std::optional(out) : std::nullopt;
        const RecordList list = parse_records(*content);
        for (const Fields& f : list.records)
            out.push_back(contact_of(f));
        // With 23 entries the pages at 1, 11 and 21 are fetched and the loop stops at 23 >= 23. An
        // empty page or a negative total also ends it, so a total that is never reached cannot
        // keep it asking.
        if (list.records.empty() || list.max_elements < 0 || static_cast<int>(out.size()) >= list.max_elements)
            return out;
    }
}

// The digit of a list record's "enc=" field.
int encoding_of(const std::string& field)
{
    return field.rfind("enc=", 0) == 0 ? std::atoi(field.c_str() + 4) : 0;
}

// Here the reply itself names the file, so anything not starting with '/' counts as a refusal. A
// path that cannot be read gives an empty string instead, which the callers parse into an empty
// trigger list.
std::optional<std::string> trigger_file(const std::string& which)
{
    const auto path = admin_request("get-sms trigger " + which + "^|^");
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    std::string content;
    if (!quillon::read_file(*path, content))
        return std::string();
    return content;
}

} // namespace

// Returns 1 so that a caller can print the message and pass on the status in one statement, as
// reply_failure does.
int fail(const std::string& message)
{
    std::fprintf(stderr, "unit-sms: %s\n", message.c_str());
    return 1;
}

// The first word of usage is taken as the command for the help hint: "send NUMBER TEXT" hints at
// "send --help". Without a space find gives npos and the whole usage is used.
int usage_error(const std::string& usage)
{
    std::fprintf(stderr, "usage: %s %s\n(%s %s --help says more)\n", client_name().c_str(), usage.c_str(),
                 client_name().c_str(), usage.substr(0, usage.find(' ')).c_str());
    return 2;
}

// An empty DEMO_CLIENT counts as unset.
std::string client_name()
{
    const char* name = std::getenv("DEMO_CLIENT");
    return name != nullptr && *name != '\0' ? name : "unit-sms";
}

// Whole words are compared from index 0 on, at any position, so an argument that is exactly "-h"
// counts as a request for help even in the middle of other words.
bool wants_help(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

std::string joined(char** begin, char** end, const char* separator)
{
    std::string text;
    for (char** word = begin; word < end; ++word) {
        if (word != begin)
            text += separator;
        text += *word;
    }
    return text;
}

std::string joined_items(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "-" : out;
}

bool is_ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Text that is not hex, or has an odd number of octets, comes back unchanged. "00E9" decodes to
// the octets 00 and E9, hence code 0xE9, which is appended as the two UTF-8 bytes of é.
std::string ucs2_hex_to_utf8(const std::string& hex)
{
    const auto octets = modemsim::hex_decode(hex);
    if (!octets || octets->size() % 2 != 0)
        return hex;
    std::string out;
    for (std::size_t i = 0; i < octets->size(); i += 2) {
        // The casts keep octets from 0x80 up from being sign-extended, which would set the high
        // bits of the code.
        const unsigned code =
            (static_cast<unsigned char>((*octets)[i]) << 8) | static_cast<unsigned char>((*octets)[i + 1]);
        quillon::append_utf8(out, code);
    }
    return out;
}

std::string cut(const std::string& text, std::size_t width)
{
    // Line breaks and tabs become single spaces so that the text stays on one line and its column
    // count holds.
    std::string flat;
    for (char c : text)
        flat += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    // Below a width of 4 there is no room for a character and the three dots, so the text is
    // returned whole.
    if (columns(flat) <= width || width < 4)
        return flat;
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        // Only lead bytes are counted, so a character of several bytes is kept or dropped whole.
        // With width 10 the loop breaks at the eighth character, leaving seven and the dots.
        if ((static_cast<unsigned char>(flat[i]) & 0xC0) != 0x80 && ++n > width - 3)
            break;
        out += flat[i];
    }
    return out + "...";
}

std::string pad(const std::string& text, std::size_t width)
{
    const std::size_t n = columns(text);
    // Longer text is returned as it is; the test also keeps the unsigned width - n from wrapping
    // around.
    return n >= width ? text : text + std::string(width - n, ' ');
}

void print_table(const std::vector<std::string>& heading, const std::vector<std::vector<std::string>>& rows)
{
    // There is one width per heading cell, and print_row looks one up for each cell but a row's
    // last, so rows should have no more cells than the heading. Shorter rows are fine.
    std::vector<std::size_t> widths(heading.size());
    for (std::size_t c = 0; c < heading.size(); ++c)
        widths[c] = columns(heading[c]);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], columns(row[c]));
    auto print_row = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? pad(row[c], widths[c]) + "  " : row[c];
        // The last cell is not padded, but when it is empty the padding of the cells before it
        // would be left at the line's end.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    };
    print_row(heading);
    std::vector<std::string> rule;
    for (std::size_t w : widths)
        rule.push_back(std::string(w, '-'));
    print_row(rule);
    for (const auto& row : rows)
        print_row(row);
}

// A plus sign is accepted at the start alone, and at least one digit is required: "+49 (30) 123-4"
// passes, while "+", "1+2" and empty text do not.
bool is_phone_number(const std::string& text)
{
    bool digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '+' && i == 0) && std::strchr("-(). ", c) == nullptr)
            return false;
    }
    return digit;
}

// A value containing "^|^" would be split into two fields by split_fields, and one containing
// "]|[" into two list items.
bool has_separator(const std::string& field)
{
    return field.find("^|^") != std::string::npos || field.find("]|[") != std::string::npos ||
           field.find(")|(") != std::string::npos;
}

std::optional<std::string> admin_request(const std::string& request, double seconds)
{
    quillon::UdpDatagram socket;
    if (!socket.open())
        return std::nullopt;
    // The length goes ahead in a datagram of its own: six bytes, decimal digits padded with NULs.
    // "get-sms phone_book 1^|^" has 23 characters, so "23" and four NULs are sent.
    std::string length(6, '\0');
    const std::string digits = std::to_string(request.size());
    std::memcpy(length.data(), digits.data(), std::min<std::size_t>(digits.size(), 6));
    // The order matters: the length has to leave first, and if that fails the request is not sent.
    if (socket.send_to(kAdminPort, length) < 0 || socket.send_to(kAdminPort, request) < 0)
        return std::nullopt;
    pollfd ready{socket.fd(), POLLIN, 0};
    // poll gives 0 on timeout and a negative value on error; both count as no reply.
    if (poll(&ready, 1, static_cast<int>(seconds * 1000)) <= 0)
        return std::nullopt;
    // Larger than any UDP payload, so the reply cannot be truncated.
    std::vector<char> buffer(65536);
    const ssize_t n = socket.receive(buffer.data(), buffer.size());
    // A datagram of zero bytes is still a reply and yields an empty string, distinct from nothing.
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

bool is_failure_reply(const std::string& reply)
{
    // This reply reports success although it begins with "ERROR", so it must be tested before the
    // prefix.
    if (reply == "ERROR: SUCCESS")
        return false;
    return reply.rfind("ERROR", 0) == 0 || reply == "Invalid String to Parse";
}

// Any answer that is_failure_reply does not recognise counts as ok, an empty one included.
Reply admin(const std::string& request)
{
    Reply r;
    const auto reply = admin_request(request);
    r.answered = reply.has_value();
    r.text = reply.value_or("");
    r.ok = r.answered && !is_failure_reply(r.text);
    return r;
}

int reply_failure(const std::string& what, const Reply& reply)
{
    if (!reply.answered)
        return fail(what + " failed: no reply from dispatchd on port 20205 (is the unit running?)");
    return fail(what + " failed: dispatchd replied \"" + reply.text + "\"");
}

// Each field must be ended by the separator, as text after the last one is dropped: "a^|^b^|^"
// gives a and b, "a^|^b" gives just a. The separator must not be empty, or start would not
// advance.
Fields split_fields(const std::string& text, const std::string& separator)
{
    Fields out;
    std::size_t start = 0, end;
    while ((end = text.find(separator, start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return out;
}

// A record is a decimal byte count followed directly by that many bytes, which begin with "^|^".
// In "11^|^a^|^b^|^" the count 11 covers everything after the digits, and the fields are a and b.
// The next record follows without a gap.
RecordList parse_records(const std::string& content)
{
    RecordList list;
    std::size_t at = 0;
    while (at < content.size() && std::isdigit(static_cast<unsigned char>(content[at]))) {
        std::size_t digits = at;
        while (digits < content.size() && std::isdigit(static_cast<unsigned char>(content[digits])))
            ++digits;
        const long count = std::strtol(content.substr(at, digits - at).c_str(), nullptr, 10);
        // A zero count, or one reaching past the content, ends the parsing; the records read
        // before it are kept.
        if (count <= 0 || digits + static_cast<std::size_t>(count) > content.size())
            break;
        std::string body = content.substr(digits, static_cast<std::size_t>(count));
        at = digits + static_cast<std::size_t>(count);
        if (body.rfind("^|^", 0) != 0)
            break;
        body.erase(0, 3);
        // The trailer is counted like a record but sets the total instead of adding an entry.
        if (body.rfind("MAX_ELEMENTS=", 0) == 0) {
            list.max_elements = std::atoi(body.c_str() + 13);
            continue;
        }
        list.records.push_back(split_fields(body));
    }
    return list;
}

// Silence and refusal are not told apart here; both return nothing.
std::optional<std::vector<Contact>> all_contacts()
{
    bool answered = false;
    return paged_contacts("get-sms phone_book ", answered);
}

// Nothing means that dispatchd did not answer or the book could not be fetched; an empty list
// means that no entry bears the name.
std::optional<std::vector<Contact>> contacts_named(const std::string& name)
{
    bool answered = false;
    auto found = paged_contacts("get-sms phone_book " + name + "^|^", answered);
    if (!answered)
        return std::nullopt;
    // Keyed by number the search finds no name: then the whole book.
    if (!found || found->empty())
        found = all_contacts();
    if (!found)
        return std::nullopt;
    // Names are looked up as dispatchd does, without regard to letter case.
    std::vector<Contact> same;
    // The filter applies to the search result as well as to the whole book, so entries with
    // another name are dropped in both cases.
    for (const Contact& c : *found)
        if (strcasecmp(c.name.c_str(), name.c_str()) == 0)
            same.push_back(c);
    return same;
}

// Groups come as plain lines ended by newlines, not as counted records. Unlike in paged_contacts,
// a failure on a later page discards the groups already read.
std::optional<std::vector<std::string>> all_groups()
{
    std::vector<std::string> out;
    bool answered = false;
    for (int start = 1;; start += kPage) {
        const auto content = response_file_after("get-sms groups " + std::to_string(start) + "^|^", answered);
        if (!content)
            return std::nullopt;
        int total = -1;
        std::size_t before = out.size();
        std::size_t at = 0, end;
        while ((end = content->find('\n', at)) != std::string::npos) {
            const std::string line = content->substr(at, end - at);
            at = end + 1;
            if (line.rfind("MAX_ELEMENTS=", 0) == 0)
                total = std::atoi(line.c_str() + 13);
            else
                out.push_back(line);
        }
        // A page that adds no line ends the loop even if the announced total has not been reached.
        if (out.size() == before || total < 0 || static_cast<int>(out.size()) >= total)
            return out;
    }
}

std::optional<std::vector<Contact>> group_members(const std::string& group, bool& answered)
{
    answered = false;
    // This first request just settles whether dispatchd accepts the group; paged_contacts then
    // asks for the first page again. Through answered the caller can tell a refusal from silence.
    const auto first = admin_request("get-sms group " + group + "^|^1^|^");
    answered = first.has_value();
    if (!first || *first != kResponseFile)
        return std::nullopt;
    return paged_contacts("get-sms group " + group + "^|^", answered);
}

// Reads what list_field writes: "[null]]|[" splits into the single item "[null]", which stands for
// an empty list.
std::vector<std::string> list_items(const std::string& field)
{
    std::vector<std::string> items = split_fields(field, "]|[");
    if (items.size() == 1 && items[0] == "[null]")
        items.clear();
    return items;
}

// Each item is followed by the separator, the last too, because split_fields would drop an
// unterminated one: a and b become "a]|[b]|[".
std::string list_field(const std::vector<std::string>& items)
{
    if (items.empty())
        return "[null]]|[";
    std::string out;
    for (const auto& item : items)
        out += item + "]|[";
    return out;
}

std::optional<std::vector<BroadcastTrigger>> broadcast_triggers()
{
    const auto content = trigger_file("sms");
    if (!content)
        return std::nullopt;
    std::vector<BroadcastTrigger> out;
    int position = 0;
    for (const Fields& f : parse_records(*content).records) {
        // The first three fields are read without further checks, so shorter records are skipped;
        // they do not use up a position either. The later fields are optional.
        if (f.size() < 3)
            continue;
        BroadcastTrigger t;
        t.position = ++position;
        t.encoding = encoding_of(f[0]);
        t.priority = std::atoi(f[1].c_str());
        t.word = f[2];
        if (f.size() > 3)
            t.text = f[3];
        if (f.size() > 4)
            t.groups = list_items(f[4]);
        if (f.size() > 5)
            t.authenticate = f[5];
        if (f.size() > 6)
            t.senders = list_items(f[6]);
        out.push_back(t);
    }
    return out;
}

std::optional<std::vector<ActionTrigger>> action_triggers()
{
    const auto content = trigger_file("ctrl_data");
    if (!content)
        return std::nullopt;
    std::vector<ActionTrigger> out;
    for (const Fields& f : parse_records(*content).records) {
        // All four fields are required here, and shorter records are skipped.
        if (f.size() < 4)
            continue;
        ActionTrigger t;
        t.encoding = encoding_of(f[0]);
        t.word = f[1];
        t.action = f[2];
        t.authenticate = f[3];
        out.push_back(t);
    }
    return out;
}

// Returns six numbers in any case, read one per line; those the file does not supply stay 0.
std::vector<long> job_stats()
{
    std::vector<long> out(6, 0);
    std::string text;
    if (!quillon::read_file(kJobStatsFile, text))
        return out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < out.size() && at <= text.size(); ++i) {
        out[i] = std::strtol(text.c_str() + at, nullptr, 10);
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

std::vector<std::string> unfinished_jobs()
{
    std::vector<std::string> out;
    std::string text;
    if (!quillon::read_file(kUnfinishedJobs, text))
        return out;
    // The added newline keeps a last line that lacks one. If the file already ends in a newline
    // this makes an empty line, which has no slash and is dropped.
    for (std::string& line : split_fields(text + "\n", "\n")) {
        // A notification may carry words before the path ("api ",
        // "ISABROADCASTTRIGGER 0 ").
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos)
            out.push_back(line.substr(slash));
    }
    return out;
}

std::optional<JobInProgress> job_in_progress()
{
    const auto jobs = unfinished_jobs();
    if (jobs.empty())
        return std::nullopt;
    // Just the first listed job is examined.
    JobInProgress job;
    job.path = jobs.front();
    std::string bytes;
    struct stat st {};
    // The header must be complete before numbers are read from it at offsets 0 and 8.
    if (!quillon::read_file(job.path, bytes) || bytes.size() < kJobHeader || ::stat(job.path.c_str(), &st) != 0)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const long text_length = static_cast<long>(quillon::get_be32(b + 8));
    // The recipient records, all of one size, follow the header and the text, whose length stands
    // at offset 8.
    const long records_at = kJobHeader + text_length;
    job.recipients = static_cast<long>(quillon::get_be32(b));
    // The header's number holds only while the file ends before the records; otherwise the file
    // size decides, and the division leaves out an incomplete last record.
    if (static_cast<long>(bytes.size()) >= records_at)
        job.recipients = (static_cast<long>(bytes.size()) - records_at) / kRecipientRecord;
    std::string position;
    if (quillon::read_file(kJobPosition, position)) {
        const long at = std::strtol(position.c_str(), nullptr, 10);
        // The position is a byte offset into the job file, so two record sizes past records_at
        // means 2 done. The minimum keeps done from exceeding the recipients.
        if (at > records_at)
            job.done = std::min(job.recipients, (at - records_at) / kRecipientRecord);
    }
    // The running time is counted from the job file's last modification.
    job.seconds_running = std::difftime(std::time(nullptr), st.st_mtime);
    return job;
}

} // namespace unit_sms
