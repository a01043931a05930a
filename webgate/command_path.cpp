// Command permissions by user level, and the send request the send form
// writes. The request's text is converted here to the encoding the user
// chose, so dispatchd gets exactly the bytes it sends.
#include "command_path.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "session_store.h"
#include "unique_fd.h"

namespace webgate {

namespace {

// Decides which commands a session may relay and builds the request file of the send form.
// command_route looks the first word up in a fixed table, and refuses whatever is not there. For
// sending, send_request_text checks the form, converts the text and joins the sections, and
// write_send_request then stores that result under a name carrying modem and priority. It trusts
// the form's ranges, so send_request_text has to succeed first. The remaining functions turn
// browser fields into lists and numbers for such forms.
struct CommandRule {
    const char* word;
    CommandRoute route;
};

// The administrator's commands; an SMS user relays none of them: sending
// goes through the send form and reading through the pages.
constexpr std::array kAdminCommands = {
    CommandRule{"get-sms", CommandRoute::session_client},
    CommandRule{"add-sms", CommandRoute::session_client},
    CommandRule{"del-sms", CommandRoute::session_client},
    CommandRule{"edit-sms", CommandRoute::session_client},
    CommandRule{"sms-modem-reset", CommandRoute::session_client},
    CommandRule{"sms-jobs-cancel", CommandRoute::session_client},
    CommandRule{"set-sms-http", CommandRoute::session_client},
    CommandRule{"save-address-book", CommandRoute::dispatchd},
    CommandRule{"sort-address-book", CommandRoute::dispatchd},
    CommandRule{"clear-inbox", CommandRoute::clear_inbox},
    CommandRule{"clear-outbox", CommandRoute::clear_outbox},
};

// Counts the UTF-8 bytes before conversion: 1600 ASCII characters in encoding 2 grow to 6400
// hexadecimal digits.
constexpr std::size_t kMaxTextBytes = 1600;
constexpr std::size_t kMaxItem = 49;
// Applies to numbers, names and groups together; a group counts as one.
constexpr std::size_t kMaxRecipients = 1000;

// Code points of a UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t point = 0;
        if (c < 0x80) {
            point = c;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            point = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            point = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return std::nullopt;
        }
        // The bytes this lead announces must all be there, or the loop below would read past the
        // end of the text.
        if (i + extra >= text.size() && extra > 0)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and points beyond U+10FFFF are not
        // UTF-8, and would make unpaired or false UTF-16 units.
        constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
        // Indexed by the number of continuation bytes: C0 80 decodes to 0 with one of them, below
        // the 80 hex that two bytes require.
        if (point < kShortest[extra] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff)
            return std::nullopt;
        points.push_back(point);
        i += 1 + extra;
    }
    return points;
}

// The message text in the request's encoding: ASCII as is, extended ASCII as
// Latin-1 bytes, Unicode as four hexadecimal digits per UTF-16 unit.
std::optional<std::string> encoded_text(const SendForm& form, std::string* error)
{
    const auto points = code_points(form.text);
    if (!points) {
        *error = "The text is not valid UTF-8.";
        return std::nullopt;
    }
    std::string out;
    for (char32_t p : *points) {
        if (form.encoding == 2) {
            // The longest content is a surrogate pair, eight digits and the terminating NUL.
            char unit[16];
            if (p >= 0x10000) {
                // After the subtraction 20 bits remain, ten for each half: U+1F600 is written as
                // D83DDE00.
                p -= 0x10000;
                std::snprintf(unit, sizeof unit, "%04X%04X", static_cast<unsigned>(0xd800 + (p >> 10)),
                              static_cast<unsigned>(0xdc00 + (p & 0x3ff)));
            } else {
                std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(p));
            }
            out += unit;
        } else if (p < 0x80 || (form.encoding == 1 && p < 0x100)) {
            // The code point is the byte itself: é is E9 in encoding 1, while encoding 0 refuses
            // it and the form asks for Unicode.
            out.push_back(static_cast<char>(p));
        } else {
            *error = form.encoding == 0 ? "The text has characters beyond ASCII: choose Unicode."
                                        : "The text has characters beyond extended ASCII: choose Unicode.";
            return std::nullopt;
        }
    }
    return out;
}

// Accepts digits with an optional leading '+', so "+4512" passes while "45 12" and "45+12" do not.
// Since no separator character can occur, numbers need no check like the one in valid_item.
bool valid_number(std::string_view number)
{
    if (number.empty() || number.size() > kMaxItem)
        return false;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (!((c >= '0' && c <= '9') || (c == '+' && i == 0)))
            return false;
    }
    return true;
}

// Names and group names: no separator of the request's sections and no
// control characters.
bool valid_item(std::string_view item)
{
    if (item.empty() || item.size() > kMaxItem || item.find("^|^") != std::string_view::npos ||
        item.find(")|(") != std::string_view::npos)
        return false;
    // Read as unsigned, so the bytes of UTF-8 letters, 80 hex and up, are not mistaken for control
    // characters.
    for (const unsigned char c : item) {
        if (c < ' ')
            return false;
    }
    return true;
}

// The size counts the list's bytes with its separators, not its items: the one number 123 is
// stored as "123^|^" and gives "NUMBER:6:123^|^". An empty list gives "NUMBER:0:".
std::string section(const char* tag, const std::string& list)
{
    return std::string(tag) + std::to_string(list.size()) + ":" + list;
}

} // namespace

CommandRoute command_route(std::string_view command, int level)
{
    if (command.empty() || command.size() > kMaxCommandLength)
        return CommandRoute::refused;
    // The whole command is checked, arguments included, before its word is looked up.
    for (const unsigned char c : command) {
        if (c == 0 || c == 0x80)
            return CommandRoute::refused;
    }
    const auto space = command.find(' ');
    // With no space the position is npos and the whole command is the word. The comparison below
    // is exact, so a prefix, another case or a leading space is refused.
    const auto word = command.substr(0, space);
    // Every level but the administrator's stops here, so a rule added to the table opens a command
    // to administrators only.
    if (level != kLevelAdmin)
        return CommandRoute::refused;
    for (const auto& rule : kAdminCommands) {
        if (word == rule.word)
            return rule.route;
    }
    return CommandRoute::refused;
}

std::optional<std::string> send_request_text(const SendForm& form, std::string* error)
{
    // Lets callers pass null for the error text; the code below, encoded_text included, writes
    // through the pointer without checking it.
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    // These ranges are relied on later: encoded_text tells only 0, 1 and 2 apart, and
    // write_send_request puts modem and priority into the file name.
    if (form.encoding < 0 || form.encoding > 2 || form.modem < 0 || form.modem > 8 || form.priority < 1 ||
        form.priority > 3) {
        *error = "Choose an encoding, a modem and a priority from the lists.";
        return std::nullopt;
    }
    if (form.text.empty() || form.text.size() > kMaxTextBytes) {
        *error = form.text.empty() ? "The message is empty." : "The message is too long.";
        return std::nullopt;
    }
    if (form.numbers.empty() && form.names.empty() && form.groups.empty()) {
        *error = "Give at least one recipient.";
        return std::nullopt;
    }
    if (form.numbers.size() + form.names.size() + form.groups.size() > kMaxRecipients) {
        *error = "Too many recipients.";
        return std::nullopt;
    }
    std::string numbers, names, groups;
    for (const auto& n : form.numbers) {
        if (!valid_number(n)) {
            *error = "Not a telephone number: " + n.substr(0, kMaxItem);
            return std::nullopt;
        }
        // Each item is closed by the separator, the last one too, so a list is either empty or
        // ends in "^|^".
        numbers += n + "^|^";
    }
    for (const auto& n : form.names) {
        if (!valid_item(n)) {
            *error = "Not an address-book name.";
            return std::nullopt;
        }
        // Names carry a leading "0" field that numbers and groups lack: Ann becomes "0^|^Ann^|^",
        // 10 bytes in the section's count.
        names += "0^|^" + n + "^|^";
    }
    for (const auto& g : form.groups) {
        if (!valid_item(g)) {
            *error = "Not a group name.";
            return std::nullopt;
        }
        groups += g + "^|^";
    }
    const auto text = encoded_text(form, error);
    if (!text)
        return std::nullopt;
    // For user ann, encoding 0, text Hi and number 123 this gives
    // "ann)|(0)|(2)|(Hi)|(NUMBER:6:123^|^)|(NAME:0:)|(GROUP:0:". The text may itself contain
    // ")|(", so the length ahead of it is what marks its end; it counts encoded bytes, 8 for Hi in
    // encoding 2.
    return form.user.substr(0, kMaxItem) + ")|(" + std::to_string(form.encoding) + ")|(" +
           std::to_string(text->size()) + ")|(" + *text + ")|(" + section("NUMBER:", numbers) + ")|(" +
           section("NAME:", names) + ")|(" + section("GROUP:", groups);
}

std::optional<std::string> write_send_request(const SendForm& form, const std::string& text)
{
    // The attributes follow "-" signs, so the random part must not hold one
    // (mkstemps uses letters and digits only).
    std::string path = "/tmp/websms" + std::string("XXXXXX") + "-" + std::to_string(form.modem > 0 ? form.modem - 1 : 0) + "-" +
                       std::to_string(form.priority);
    // mkstemps needs the length of what follows the six X characters. For modem 3 and priority 2
    // the name ends in "-2-2", which makes 4; modem 0 shares index 0 with modem 1.
    const int suffix = static_cast<int>(path.size() - path.rfind("XXXXXX") - 6);
    quillon::UniqueFd fd(::mkstemps(path.data(), suffix));
    if (!fd.valid())
        return std::nullopt;
    ::fchmod(fd.get(), 0600);
    // A partly written request is removed, so a path is returned only for a complete file.
    if (!quillon::write_all(fd.get(), text.data(), text.size())) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> split_list(std::string_view text, bool commas_separate)
{
    std::vector<std::string> items;
    std::string item;
    // Ends the current item: trailing blanks go, and an item left empty is not added. That is why
    // "\r\n" or ",," adds nothing to the list.
    const auto flush = [&] {
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.pop_back();
        if (!item.empty())
            items.push_back(item);
        item.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r' || (commas_separate && (c == ',' || c == ';'))) {
            flush();
        } else if (!(item.empty() && (c == ' ' || c == '\t'))) {
            // Blanks are skipped only before an item starts, so those inside stay: "Ann Lee , Bob"
            // with commas gives "Ann Lee" and "Bob".
            item.push_back(c);
        }
    }
    // The last item usually has no separator after it and would be lost without this call.
    flush();
    return items;
}

std::string field_or_empty(const std::map<std::string, std::string>& fields, const std::string& name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? std::string{} : it->second;
}

// Does not limit the value to a range: "999" returns 999 and "-5" returns -5, so the caller has to
// check it, as send_request_text does for its fields.
int clamp_field(const std::map<std::string, std::string>& fields, const std::string& name, int fallback)
{
    const std::string value = field_or_empty(fields, name);
    // Three characters at most also keep the number far from overflowing; "1000" gives the
    // fallback, not 1000.
    if (value.empty() || value.size() > 3)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // Text left after the number, as in "12x", gives -1, and so does a value of blanks alone,
    // where strtol stops at the start.
    return *end == '\0' ? static_cast<int>(n) : -1;
}

// Looks at bytes only, not at columns or quoting, and an empty file passes. The unsigned read lets
// through bytes from 80 hex up, so Latin-1 and UTF-8 names are accepted.
bool looks_like_csv(std::string_view content)
{
    for (const unsigned char c : content) {
        if (c < ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

} // namespace webgate
