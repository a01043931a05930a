// The trigger store: the four list files of length-prefixed records, the
// operations that add, edit and delete their records, and the rewrites that
// follow edited and deleted address-book entries and groups.
//
// Nothing is kept in memory: every operation reads its file, builds the new
// content and moves it over the list in one step. Records that an operation
// does not change are copied byte for byte, so a record this unit cannot
// read is never rewritten differently.
#include "trigger_lists.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "case_folding.h"
#include "files.h"
#include "paths.h"
#include "response_file.h"
#include "trigger_commands.h"

namespace dispatchd {

namespace {

// Closes each field of a record and also stands once in front of the first.
constexpr std::string_view kSep = "^|^";
// Closes each item of a list held inside a single field, such as the groups or the senders of a
// trigger. It differs from kSep so that the two levels can be split independently.
constexpr std::string_view kItemSep = "]|[";

// A list file read whole: its records, or none when it cannot be read.
std::optional<std::vector<std::string>> read_list(const char* path)
{
    // An empty result means the file was read but holds no record; callers treat that as a valid
    // list and only nullopt as a failure.
    std::string content;
    if (!quillon::read_file(path, content))
        return std::nullopt;
    return parse_list_records(content);
}

// Replaces the whole file, so `records` must be the complete list and not just the changed part.
// The length prefix is added here; the strings passed in carry none.
bool write_list(const char* path, const std::vector<std::string>& records)
{
    std::string content;
    for (const auto& r : records)
        content += length_prefixed(r);
    return quillon::replace_file(path, content);
}

// Builds a record without its length: {"a", "b"} becomes "^|^a^|^b^|^", 11 bytes. The leading
// separator also keeps a first field that begins with a digit from running into the length digits
// put before it.
std::string record_bytes(const std::vector<std::string>& fields)
{
    std::string out(kSep);
    for (const auto& f : fields) {
        out += f;
        out += kSep;
    }
    return out;
}

// The reverse of list_items: {"A", "B"} becomes "A]|[B]|[". No items give empty text, not
// kNullList; the caller decides which of the two a field should hold.
std::string join_items(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& i : items) {
        out += i;
        out += kItemSep;
    }
    return out;
}

// The order of the sender list: by name without regard to case, then by number. Numbers are
// compared as text, so "10" comes before "9". Equal senders do not sort after each other.
bool sender_sorts_after(std::string_view name_a, std::string_view number_a, std::string_view name_b,
                        std::string_view number_b)
{
    const int by_name = compare_ignoring_case(name_a, name_b);
    if (by_name != 0)
        return by_name > 0;
    return number_a.compare(number_b) > 0;
}

// Field positions of the records.
constexpr std::size_t kBroadcastTrigger = 2;
// An item list of group names, or kNullList.
constexpr std::size_t kBroadcastGroups = 4;
// Set to "YES" by triggers_replace_sender while senders are listed.
constexpr std::size_t kBroadcastAuthenticate = 5;
// An item list of alternating names and numbers, or kNullList.
constexpr std::size_t kBroadcastSenders = 6;
// Sender rewrites pass over a record with fewer fields than this.
constexpr std::size_t kBroadcastFields = 7;
// A pre-configured message is stored as encoding, text, groups.
constexpr std::size_t kPreconfText = 1;
constexpr std::size_t kPreconfGroups = 2;
// An action trigger is stored as encoding, text, code, authentication; the code identifies the
// record.
constexpr std::size_t kActionText = 1;
constexpr std::size_t kActionCode = 2;

// Writes one UTF-16 code unit as four lower-case hex digits, 0x41 as "0041". Callers keep `unit`
// at or below 0xFFFF; a larger one would take more than four digits and shift everything read
// after it.
void append_unit(std::string& out, unsigned long unit)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04lx", unit);
    out += hex;
}

// A ";"-separated list of numbers in `base`; empty items are skipped.
std::optional<std::string> convert_number_list(std::string_view text, int base)
{
    // In base 16 "48; 69" gives "00480069", and in base 10 "72;105" gives the same. One bad item
    // refuses the whole text.
    std::string out;
    std::size_t at = 0;
    // After a closing ";" `at` equals the size; substr then yields an empty item, which is
    // skipped.
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(at, end - at);
        // The cast matters: the character tests of <cctype> are undefined for negative values,
        // which a plain char above 0x7F can have.
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
            item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
            item.remove_suffix(1);
        if (!item.empty()) {
            unsigned long value = 0;
            for (char c : item) {
                int digit;
                // Letters count only in base 16, where "F" is 10 + 5 = 15; in base 10 they refuse
                // the text.
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                    digit = 10 + (fold_case(c) - 'a');
                else
                    return std::nullopt;
                value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
                // Checked after each digit, so the value cannot overflow however long the item is.
                // "1F600" is refused, while its surrogate pair "D83D;DE00" passes as two items.
                if (value > 0xFFFF)
                    return std::nullopt; // not one UTF-16 code unit
            }
            append_unit(out, value);
        }
        at = end + 1;
    }
    return out;
}

// Plain bytes and "&#<decimal>;" references; references above the basic
// plane become their surrogate pair, as UTF-16 writes them.
std::string convert_referenced_text(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Near the end substr returns fewer than two characters, so the comparison fails without
        // reading past the text.
        if (text.substr(i, 2) == "&#") {
            std::size_t j = i + 2;
            unsigned long value = 0;
            // Stops as soon as the value passes 0x10FFFF, the last Unicode code point, which keeps
            // a long run of digits from overflowing.
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && value <= 0x10FFFF)
                value = value * 10 + static_cast<unsigned long>(text[j++] - '0');
            // A reference needs at least one digit, a closing ";" and a value in range. Anything
            // else is stored character by character from the "&" on: "&#;" becomes "00260023003b".
            if (j > i + 2 && j < text.size() && text[j] == ';' && value <= 0x10FFFF) {
                if (value > 0xFFFF) {
                    // "&#128512;" is 0x1F600, so v is 0xF600; its upper ten bits, 0x3D, give d83d
                    // and its lower ten, 0x200, give de00.
                    const unsigned long v = value - 0x10000;
                    append_unit(out, 0xD800 + (v >> 10));
                    append_unit(out, 0xDC00 + (v & 0x3FF));
                } else {
                    append_unit(out, value);
                }
                i = j + 1;
                continue;
            }
        }
        // The byte's own value becomes the unit. Without the cast a byte such as 0xE9 could be
        // sign-extended and would not come out as "00e9".
        append_unit(out, static_cast<unsigned char>(text[i]));
        ++i;
    }
    return out;
}

// Records come from files and may be shorter than expected, so a field is tested with this before
// it is indexed.
bool has_field(const std::vector<std::string>& fields, std::size_t index)
{
    return fields.size() > index;
}

// The sender list rewritten pair by pair; false when the list is unchanged.
struct SenderRewrite {
    // The new sender list, or kNullList when no complete pair is left.
    std::string list;
    // True when at least one complete pair remains, whether or not it was changed.
    bool any_left = false;
};

// Replaces or drops the pairs of `list` equal to `pair`, which must have the form
// "name]|[number]|[". The comparison is byte for byte. Dropping "Ann]|[1]|[" from
// "Ann]|[1]|[Bob]|[2]|[" leaves "Bob]|[2]|[".
SenderRewrite rewrite_senders(std::string_view list, std::string_view pair, std::optional<std::string_view> replacement,
                              bool remove)
{
    SenderRewrite out;
    const auto items = list_items(list);
    std::size_t i = 0;
    // Steps over a name and its number together, so a number equal to somebody's name is not
    // mistaken for one. An odd last item is left to the loop below.
    for (; i + 1 < items.size(); i += 2) {
        std::string this_pair = items[i] + std::string(kItemSep) + items[i + 1] + std::string(kItemSep);
        if (this_pair == pair) {
            // A missing replacement counts as a removal, so the optional is not read while empty.
            if (remove || !replacement)
                continue;
            this_pair = std::string(*replacement);
        }
        out.list += this_pair;
        out.any_left = true;
    }
    // A name item without its number is carried along as it stood.
    for (; i < items.size(); ++i)
        out.list += items[i] + std::string(kItemSep);
    if (!out.any_left)
        out.list = std::string(kNullList);
    return out;
}

// Renames or drops the group `name` in an item list; the match is exact. Renaming "A" to "C" turns
// "A]|[B]|[" into "C]|[B]|[".
std::string rewrite_groups(std::string_view field, std::string_view name, std::optional<std::string_view> new_name,
                           bool remove, bool null_when_empty)
{
    // The marker for no groups is not an item list and must come back unchanged.
    if (field == kNullList)
        return std::string(field);
    auto items = list_items(field);
    std::vector<std::string> kept;
    // Tells a list emptied by this call from one that held no items to begin with; only the former
    // may change to the empty form.
    bool dropped = false;
    for (auto& item : items) {
        if (item == name) {
            if (remove || !new_name) {
                dropped = true;
                continue;
            }
            item = std::string(*new_name);
        }
        kept.push_back(item);
    }
    // Pre-configured messages use the marker for an emptied list; broadcast triggers fall through
    // and get empty text.
    if (kept.empty() && dropped && null_when_empty)
        return std::string(kNullList);
    if (kept.empty() && !dropped)
        return std::string(field); // nothing that reads as a group: left as it was
    return join_items(kept);
}

} // namespace

// Reads records written as a decimal byte count followed directly by that many bytes, with nothing
// between one record and the next. "11^|^a^|^b^|^" is one record of 11 bytes. Reading ends at the
// first place that does not fit this form, and the records before it are returned.
std::vector<std::string> parse_list_records(std::string_view content)
{
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t digits = at;
        unsigned long count = 0;
        while (digits < content.size() && std::isdigit(static_cast<unsigned char>(content[digits]))) {
            count = count * 10 + static_cast<unsigned long>(content[digits] - '0');
            // Ends the count before it can overflow. A count larger than the whole content also
            // fails the test against the remaining bytes below, so no record is made of it.
            if (count > content.size())
                break;
            ++digits;
        }
        // Bytes that are no count, such as a newline at the end of the file, finish the reading
        // here.
        if (digits == at || count == 0)
            break;
        if (count > content.size() - digits)
            break; // cut short: what is left is no record
        records.emplace_back(content.substr(digits, count));
        at = digits + count;
    }
    return records;
}

// Splits a record without its length into its fields: "^|^a^|^b^|^" gives "a" and "b".
std::vector<std::string> record_fields(std::string_view record)
{
    // Left in place, the leading separator would read as an empty first field and move all
    // positions by one.
    if (record.starts_with(kSep))
        record.remove_prefix(kSep.size());
    const auto fields = terminated_fields(record, kSep);
    return {fields.begin(), fields.end()};
}

// Splits a field into its items: "Ann]|[1]|[" gives "Ann" and "1". Callers test for kNullList
// before they come here.
std::vector<std::string> list_items(std::string_view field)
{
    const auto items = terminated_fields(field, kItemSep);
    return {items.begin(), items.end()};
}

// The full file form of a record, length included. It must not be put into a list handed to
// write_list, which adds the length itself.
std::string make_record(const std::vector<std::string>& fields)
{
    return length_prefixed(record_bytes(fields));
}

// The single digit right after the first "=": "x=3" gives 3 and "x=12" gives 1. Without an "=" or
// a digit behind it the result is -1, which convert_trigger_text treats like 0 and 1.
int encoding_digit(std::string_view field)
{
    const auto eq = field.find('=');
    if (eq == std::string_view::npos || eq + 1 >= field.size() ||
        !std::isdigit(static_cast<unsigned char>(field[eq + 1])))
        return -1;
    return field[eq + 1] - '0';
}

// Below 2 the text is kept; 2 reads hexadecimal and 3 decimal number lists; from 4 up it is text
// with "&#...;" references. Converted text is a row of four-digit hex units. Only the number lists
// can fail.
std::optional<std::string> convert_trigger_text(int digit, std::string_view text)
{
    if (digit < 2)
        return std::string(text);
    if (digit == 2)
        return convert_number_list(text, 16);
    if (digit == 3)
        return convert_number_list(text, 10);
    return convert_referenced_text(text);
}

// Counts what parse_list_records accepts; none when the file cannot be read.
std::optional<std::size_t> list_record_count(const std::string& path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return std::nullopt;
    return parse_list_records(content).size();
}

// Broadcast triggers -----------------------------------------------------

TriggerResult trigger_add(const std::string& trigger_text, const std::vector<std::string>& fields)
{
    auto records = read_list(kTriggerBroadcastList);
    if (!records)
        return TriggerResult::failed;
    // Looked up before the limit is tested, so a duplicate is reported as such even when the list
    // is full. Records too short to have a trigger text cannot collide.
    for (const auto& r : *records) {
        const auto f = record_fields(r);
        if (has_field(f, kBroadcastTrigger) && equal_ignoring_case(f[kBroadcastTrigger], trigger_text))
            return TriggerResult::trigger_exists;
    }
    // The pages stop offering Add at the limit; a command past it is refused
    // rather than answered with a success that stored nothing.
    if (records->size() >= kMaxBroadcastTriggers)
        return TriggerResult::failed;
    // The fields are stored as given, so the caller must already have converted the texts and cut
    // the record to its seven fields.
    records->push_back(record_bytes(fields));
    return write_list(kTriggerBroadcastList, *records) ? TriggerResult::success : TriggerResult::failed;
}

// Replaces the record at `position`, counted from 1 over the records that have a trigger text. All
// others are checked for the new text.
TriggerResult trigger_edit(int position, const std::string& trigger_text, const std::vector<std::string>& fields)
{
    auto records = read_list(kTriggerBroadcastList);
    if (!records)
        return TriggerResult::failed;
    int counted = 0;
    bool replaced = false;
    for (auto& r : *records) {
        const auto f = record_fields(r);
        if (!has_field(f, kBroadcastTrigger))
            continue;
        // The edited record is left out of the duplicate check, so a trigger can keep its text or
        // change only its case.
        if (++counted == position) {
            r = record_bytes(fields);
            replaced = true;
        } else if (equal_ignoring_case(f[kBroadcastTrigger], trigger_text)) {
            // The record may already be replaced in memory, but nothing has been written yet, so
            // returning here leaves the file as it was.
            return TriggerResult::trigger_exists;
        }
    }
    if (!replaced)
        return TriggerResult::success; // a position beyond the last record changes nothing
    return write_list(kTriggerBroadcastList, *records) ? TriggerResult::success : TriggerResult::failed;
}

namespace {

// The deletion shared by broadcast triggers and pre-configured messages; `position` counts from 1
// over all records read.
TriggerResult delete_at(const char* path, int position)
{
    auto records = read_list(path);
    if (!records)
        return TriggerResult::failed;
    // The lower bound is tested first, so the cast is made only on a positive number.
    if (position < 1 || static_cast<std::size_t>(position) > records->size())
        return TriggerResult::failed;
    records->erase(records->begin() + (position - 1));
    return write_list(path, *records) ? TriggerResult::success : TriggerResult::failed;
}

} // namespace

TriggerResult trigger_delete(int position)
{
    return delete_at(kTriggerBroadcastList, position);
}

// Action triggers --------------------------------------------------------

std::string action_code_of_label(const std::string& label)
{
    // The label texts must match exactly, as they are the key from a shown label to the stored
    // code.
    static const std::pair<std::string_view, std::string_view> kLabels[] = {
        {"Add Number to Address Book", "ADDENTRY"},
        {"Create new Group or Add Number to Group", "ADDGROUP"},
        {"Add New Preconfigured SMS", "ADDPRECONFSMS"},
        {"Delete Number from Address Book", "DELENTRY"},
        {"Delete a Group", "DELGROUP"},
    };
    for (const auto& [text, code] : kLabels)
        if (label == text)
            return std::string(code);
    // Anything else passes through, so a caller may give the code itself. A text that is neither
    // finds no record in action_trigger_edit and fails there.
    return label;
}

// Finds the record by its action code and rebuilds it from the arguments; the text must already be
// converted.
TriggerResult action_trigger_edit(const std::string& encoding, const std::string& label, const std::string& text,
                                const std::string& authenticate)
{
    auto records = read_list(kTriggerCtrlList);
    if (!records)
        return TriggerResult::failed;
    const std::string code = action_code_of_label(label);
    // The whole list is checked before anything is replaced: no two actions may share a text. The
    // record of the same action is no conflict, so saving it unchanged works. Unlike the other
    // lists, case counts here.
    for (const auto& r : *records) {
        const auto f = record_fields(r);
        // Having the code field implies having the text before it, so one length test covers both.
        if (has_field(f, kActionCode) && f[kActionText] == text && f[kActionCode] != code)
            return TriggerResult::action_trigger_exists;
    }
    bool replaced = false;
    for (auto& r : *records) {
        const auto f = record_fields(r);
        if (has_field(f, kActionCode) && f[kActionCode] == code) {
            r = record_bytes({encoding, text, code, authenticate});
            replaced = true;
        }
    }
    // The five records are shipped and only ever edited: a code that none of
    // them carries is no action trigger.
    if (!replaced)
        return TriggerResult::failed;
    return write_list(kTriggerCtrlList, *records) ? TriggerResult::success : TriggerResult::failed;
}

// Pre-configured messages ------------------------------------------------

TriggerResult preconf_add(const std::string& encoding, const std::string& text, const std::string& groups)
{
    auto records = read_list(kPreconfList);
    if (!records)
        return TriggerResult::failed;
    // Texts are compared in stored form and without regard to case; the encoding plays no part in
    // the comparison.
    for (const auto& r : *records) {
        const auto f = record_fields(r);
        if (has_field(f, kPreconfText) && equal_ignoring_case(f[kPreconfText], text))
            return TriggerResult::preconf_exists;
    }
    // A full list refuses the message and stays as it is.
    if (records->size() >= kMaxPreconfMessages)
        return TriggerResult::failed;
    records->push_back(record_bytes({encoding, text, groups}));
    return write_list(kPreconfList, *records) ? TriggerResult::success : TriggerResult::failed;
}

TriggerResult preconf_edit(int position, const std::string& encoding, const std::string& text,
                         const std::string& groups)
{
    auto records = read_list(kPreconfList);
    if (!records)
        return TriggerResult::failed;
    // A position outside the list is a failure here, whereas trigger_edit reports success and
    // changes nothing.
    if (position < 1 || static_cast<std::size_t>(position) > records->size())
        return TriggerResult::failed;
    for (std::size_t i = 0; i < records->size(); ++i) {
        // The record being edited is skipped, so a change to its groups alone is not refused as a
        // duplicate of itself.
        if (i + 1 == static_cast<std::size_t>(position))
            continue;
        const auto f = record_fields((*records)[i]);
        if (has_field(f, kPreconfText) && equal_ignoring_case(f[kPreconfText], text))
            return TriggerResult::preconf_exists;
    }
    (*records)[static_cast<std::size_t>(position - 1)] = record_bytes({encoding, text, groups});
    return write_list(kPreconfList, *records) ? TriggerResult::success : TriggerResult::failed;
}

// Later messages move up by one, so positions read before a deletion no longer hold after it.
TriggerResult preconf_delete(int position)
{
    return delete_at(kPreconfList, position);
}

// Authorised senders -----------------------------------------------------

TriggerResult auth_add(const std::string& name, const std::string& number)
{
    // Senders are copied into the broadcast triggers' item lists, which an
    // item separator inside a name or number would break.
    for (const auto* text : {&name, &number})
        if (text->find(kItemSep) != std::string::npos || text->find(kSep) != std::string::npos)
            return TriggerResult::failed;
    auto records = read_list(kAuthenticateList);
    if (!records)
        return TriggerResult::failed;
    // The list is kept sorted: the new sender goes before the first one that sorts after it, or to
    // the end. With Ann and Cid listed, Bob gets index 1.
    std::size_t insert_at = records->size();
    bool placed = false;
    for (std::size_t i = 0; i < records->size(); ++i) {
        const auto f = record_fields((*records)[i]);
        // A record without name and number is not compared, but keeps its place and counts towards
        // the limit.
        if (f.size() < 2)
            continue;
        if (equal_ignoring_case(f[0], name) && f[1] == number)
            return TriggerResult::sender_exists;
        // `placed` holds on to the first such place while the loop goes on, since a duplicate may
        // still follow.
        if (!placed && sender_sorts_after(f[0], f[1], name, number)) {
            insert_at = i;
            placed = true;
        }
    }
    // Comes after the search, so a sender already in a full list is reported as existing and not
    // as one too many.
    if (records->size() + 1 > kMaxAuthorisedSenders)
        return TriggerResult::senders_full;
    records->insert(records->begin() + static_cast<std::ptrdiff_t>(insert_at), record_bytes({name, number}));
    return write_list(kAuthenticateList, *records) ? TriggerResult::success : TriggerResult::failed;
}

// Removes the records that match by name, ignoring case, and by exact number.
TriggerResult auth_remove(const std::string& name, const std::string& number)
{
    auto records = read_list(kAuthenticateList);
    if (!records)
        return TriggerResult::failed;
    const auto before = records->size();
    std::erase_if(*records, [&](const std::string& r) {
        const auto f = record_fields(r);
        return f.size() >= 2 && equal_ignoring_case(f[0], name) && f[1] == number;
    });
    // A sender that was not listed is reported as a failure and the file is not written; the
    // rename below relies on this to learn whether there was one.
    if (records->size() == before)
        return TriggerResult::failed;
    return write_list(kAuthenticateList, *records) ? TriggerResult::success : TriggerResult::failed;
}

// Rewrites after entry and group changes ---------------------------------

int triggers_replace_sender(std::string_view pair, std::optional<std::string_view> replacement, bool remove)
{
    // Returns 0 when the rewrite succeeded or was not needed, and -1 when the list cannot be read
    // or written.
    auto records = read_list(kTriggerBroadcastList);
    if (!records)
        return -1;
    bool changed = false;
    for (auto& r : *records) {
        auto f = record_fields(r);
        if (f.size() < kBroadcastFields)
            continue;
        // A trigger that asked for authentication keeps asking when the
        // change takes its last sender away: it then answers nobody until an
        // administrator lists senders again, rather than opening to everyone
        // because an address-book entry was deleted.
        std::string authenticate = f[kBroadcastAuthenticate];
        std::string senders = f[kBroadcastSenders];
        // A trigger without listed senders has nothing to replace, and its authentication setting
        // stays untouched.
        if (senders != kNullList) {
            const auto rewritten = rewrite_senders(senders, pair, replacement, remove);
            if (rewritten.any_left)
                authenticate = "YES";
            senders = rewritten.list;
        }
        // Unchanged records are not rebuilt, so they keep their exact bytes.
        if (authenticate == f[kBroadcastAuthenticate] && senders == f[kBroadcastSenders])
            continue;
        f[kBroadcastAuthenticate] = authenticate;
        f[kBroadcastSenders] = senders;
        // A rewritten record is cut to the seven known fields.
        f.resize(kBroadcastFields);
        r = record_bytes(f);
        changed = true;
    }
    if (!changed)
        return 0;
    // One write covers all changed triggers, so the file does not show a partly applied rename.
    return write_list(kTriggerBroadcastList, *records) ? 0 : -1;
}

// Applies a group's rename or removal to both lists that name groups. A list that cannot be read
// or written makes the result -1, but the other one is still handled.
int lists_replace_group(std::string_view name, std::optional<std::string_view> new_name, bool remove)
{
    int result = 0;
    // The lists differ in the field that holds the groups, in the length a record needs to have
    // it, and in what stands for an emptied group list.
    const struct {
        const char* path;
        std::size_t field;
        std::size_t min_fields;
        bool null_when_empty;
    } lists[] = {
        {kTriggerBroadcastList, kBroadcastGroups, kBroadcastGroups + 1, false},
        {kPreconfList, kPreconfGroups, kPreconfGroups + 1, true},
    };
    for (const auto& list : lists) {
        auto records = read_list(list.path);
        if (!records) {
            result = -1;
            continue;
        }
        bool changed = false;
        for (auto& r : *records) {
            auto f = record_fields(r);
            if (f.size() < list.min_fields)
                continue;
            auto groups = rewrite_groups(f[list.field], name, new_name, remove, list.null_when_empty);
            // Covers records that do not name the group, so a list in which none does is not
            // written.
            if (groups == f[list.field])
                continue;
            f[list.field] = std::move(groups);
            r = record_bytes(f);
            changed = true;
        }
        if (changed && !write_list(list.path, *records))
            result = -1;
    }
    return result;
}

// Carries a changed address-book entry into the sender list and then into the triggers that copied
// it. An empty new name together with an empty new number means the entry was deleted.
int triggers_replace_sender(std::string_view old_name, std::string_view old_number, std::string_view new_name,
                            std::string_view new_number)
{
    const std::string pair =
        std::string(old_name) + std::string(kItemSep) + std::string(old_number) + std::string(kItemSep);
    const bool deleted = new_name.empty() && new_number.empty();
    // Success shows that the old entry was an authorised sender. Without this test a rename would
    // authorise someone who had not been listed.
    const bool was_listed = auth_remove(std::string(old_name), std::string(old_number)) == TriggerResult::success;
    if (deleted)
        return triggers_replace_sender(pair, std::nullopt, true);
    // Removing and adding again, instead of editing in place, puts the new name at its sorted
    // position.
    if (was_listed)
        auth_add(std::string(new_name), std::string(new_number));
    const std::string replacement =
        std::string(new_name) + std::string(kItemSep) + std::string(new_number) + std::string(kItemSep);
    // The return value is that of the trigger rewrite alone.
    return triggers_replace_sender(pair, replacement, false);
}

// An empty new name means the group was deleted; otherwise it is renamed wherever it is listed.
int lists_replace_group(std::string_view old_name, std::string_view new_name)
{
    if (new_name.empty())
        return lists_replace_group(old_name, std::nullopt, true);
    return lists_replace_group(old_name, new_name, false);
}

} // namespace dispatchd
