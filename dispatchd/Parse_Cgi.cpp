// The administration command dispatcher: takes one command text apart into
// its command word, sub-keyword and "^|^"-terminated fields, refuses fields
// over the stores' limits, and runs the store operation of the command.
//
// It owns `reply_text`, set to "Invalid String to Parse" at the start of
// every command; a missing mandatory field ends a command with it unless
// the command's reply is fixed to "ERROR".
#include "Parse_Cgi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "book_commands.h"
#include "paths.h"
#include "response_file.h"
#include "settings_commands.h"
#include "trigger_commands.h"

namespace dispatchd {

void ReplyText::set(std::string_view text)
{
    text_.assign(text.substr(0, kCapacity));
}

void ReplyText::append(std::string_view text)
{
    if (text_.size() < kCapacity)
        text_.append(text.substr(0, kCapacity - text_.size()));
}

ReplyText& reply_text()
{
    static ReplyText text;
    return text;
}

std::string_view take_token(std::string_view position, std::string_view separator, Token& token)
{
    const auto at = separator.empty() ? std::string_view::npos : position.find(separator);
    if (at == std::string_view::npos) {
        token.text.clear();
        token.found = false;
        return position;
    }
    token.text.assign(position.substr(0, at));
    token.found = true;
    return position.substr(at + separator.size());
}

std::vector<std::string_view> terminated_fields(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> fields;
    if (separator.empty())
        return fields;
    for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
        fields.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    return fields;
}

std::optional<std::string_view> split_at(std::optional<std::string_view> text, std::string_view pattern,
                                         std::string& out)
{
    out.clear();
    if (!text)
        return std::nullopt;
    const auto at = pattern.empty() ? std::string_view::npos : text->find(pattern);
    if (at == std::string_view::npos) {
        out.assign(*text);
        return std::nullopt;
    }
    out.assign(text->substr(0, at));
    // The text ends on the first character of the pattern: nothing follows.
    if (at + 1 == text->size())
        return std::nullopt;
    return text->substr(at + pattern.size());
}

int leading_int(std::string_view text)
{
    // atoi's reading, on a bounded copy: blanks, a sign, then digits.
    std::string copy(text.substr(0, 64));
    errno = 0;
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

namespace {

// The fields of one command, taken one at a time from the front.
class Fields {
public:
    explicit Fields(std::string_view rest) : rest_(rest) {}

    bool take(std::string_view separator = kFieldSeparator)
    {
        rest_ = take_token(rest_, separator, token_);
        return token_.found;
    }
    const std::string& token() const { return token_.text; }
    std::string_view rest() const { return rest_; }

    // Every further field; a missing separator ends the list.
    std::vector<std::string> remaining()
    {
        std::vector<std::string> out;
        while (take())
            out.push_back(token());
        return out;
    }

    // Pairs of name and number; a missing field ends the list.
    std::vector<NamePair> pairs()
    {
        std::vector<NamePair> out;
        while (take()) {
            NamePair pair{token(), {}};
            if (!take())
                break;
            pair.number = token();
            out.push_back(std::move(pair));
        }
        return out;
    }

private:
    std::string_view rest_;
    Token token_;
};

std::string status()
{
    return reply_text().str();
}

bool over(const std::string& field, std::size_t limit)
{
    return field.size() > limit;
}

bool any_over(const std::vector<std::string>& fields, std::size_t limit)
{
    for (const auto& f : fields)
        if (over(f, limit))
            return true;
    return false;
}

bool pairs_over_limits(const std::vector<NamePair>& pairs)
{
    for (const auto& p : pairs)
        if (over(p.name, kMaxNameLength) || over(p.number, kMaxNumberLength))
            return true;
    return false;
}

// Takes the next N fields into `out`; false when one of them is missing.
template <std::size_t N>
bool take_fields(Fields& f, std::string (&out)[N])
{
    for (auto& field : out) {
        if (!f.take())
            return false;
        field = f.token();
    }
    return true;
}

// True when each field is within the limit at its place.
template <std::size_t N>
bool within_limits(const std::string (&fields)[N], const std::size_t (&limits)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (over(fields[i], limits[i]))
            return false;
    return true;
}

std::string error()
{
    return std::string(kError);
}

// Settings values end up as lines of key=value files: a value over its
// limit, or holding a line end or any other control character, would grow
// the file or split into a second key line, so it refuses the command.
bool printable_within(std::string_view value, std::size_t limit)
{
    if (value.empty() || value.size() > limit)
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool decimal_within(std::string_view value, std::size_t digits)
{
    if (value.empty() || value.size() > digits)
        return false;
    for (char c : value)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The commands with a sub-keyword share one shape: the sub-keyword
// (space-terminated) picks the handler, which takes the fields after it; a
// missing one leaves "Invalid String to Parse", an unknown one is "ERROR".
struct SubCommand {
    std::string_view word;
    std::string (*run)(Fields& fields);
};

template <std::size_t N>
std::string run_sub_command(std::string_view rest, const SubCommand (&table)[N])
{
    Fields f(rest);
    if (!f.take(kWordSeparator))
        return status();
    for (const SubCommand& sub : table)
        if (f.token() == sub.word)
            return sub.run(f);
    return error();
}

// "get-sms ..." ----------------------------------------------------------

std::string get_phone_book(Fields& f)
{
    if (!f.take())
        return status();
    const std::string first = f.token();
    if (over(first, kMaxNameLength))
        return error();
    if (f.take())
        return book_cmd_search_page(first, leading_int(f.token()));
    return book_cmd_list_page(leading_int(first));
}

std::string get_total_entries(Fields& f)
{
    if (!f.take())
        return status();
    if (f.token() == "phone_book")
        return book_cmd_total_entries();
    if (f.token() == "groups")
        return groups_cmd_total();
    if (f.token() != "trigger")
        return error();
    if (!f.take())
        return status();
    TriggerList list;
    if (!trigger_list_from_word(f.token(), list))
        return error();
    if (list == TriggerList::action)
        return "5"; // the five action triggers are fixed
    if (list == TriggerList::senders)
        return error();
    return count_records(trigger_list_path(list));
}

std::string get_phone_number(Fields& f)
{
    if (!f.take())
        return status();
    if (over(f.token(), kMaxNumberLength))
        return error();
    return book_cmd_find_number(f.token());
}

std::string get_groups(Fields& f)
{
    if (!f.take())
        return groups_cmd_list_page(std::nullopt);
    return groups_cmd_list_page(leading_int(f.token()));
}

std::string get_group(Fields& f)
{
    if (!f.take())
        return status();
    const std::string group = f.token();
    if (over(group, kMaxGroupNameLength))
        return error();
    if (!f.take())
        return status();
    return group_cmd_members_page(group, leading_int(f.token()));
}

std::string get_international_dialing(Fields& f)
{
    if (!f.take())
        return settings_get_international_dialing(std::nullopt);
    return settings_get_international_dialing(f.token());
}

std::string get_trigger(Fields& f)
{
    if (!f.take())
        return status();
    TriggerList list;
    if (!trigger_list_from_word(f.token(), list))
        return error();
    return trigger_list_path(list);
}

constexpr SubCommand kGetSms[] = {
    {"phone_book", get_phone_book},
    {"total-entries", get_total_entries},
    {"phone_number", get_phone_number},
    {"groups", get_groups},
    {"group", get_group},
    {"international-dialing", get_international_dialing},
    {"trigger", get_trigger},
};

// "add-sms ..." ----------------------------------------------------------

std::string add_phone_book(Fields& f)
{
    std::string fields[3];
    if (!take_fields(f, fields))
        return status();
    const auto groups = f.remaining();
    if (!within_limits(fields, {kMaxNameLength, kMaxNumberLength, kMaxDescriptionLength}) ||
        any_over(groups, kMaxGroupNameLength))
        return error();
    return book_cmd_add(fields[0], fields[1], fields[2], groups);
}

std::string add_groups(Fields& f)
{
    if (!f.take())
        return status();
    const std::string group = f.token();
    if (over(group, kMaxGroupNameLength))
        return error();
    Fields probe = f;
    if (probe.take() && probe.token() == "[null]")
        return groups_cmd_create(group, true, {});
    const auto members = f.pairs();
    if (pairs_over_limits(members))
        return error();
    return groups_cmd_create(group, false, members);
}

// "add-sms group" and "del-sms group": the group name, then pairs of name
// and number of its members.
std::string change_group_members(Fields& f,
                                 std::string (*apply)(const std::string&, const std::vector<NamePair>&))
{
    if (!f.take())
        return status();
    const std::string group = f.token();
    if (over(group, kMaxGroupNameLength))
        return error();
    const auto members = f.pairs();
    if (pairs_over_limits(members))
        return error();
    return apply(group, members);
}

std::string add_group(Fields& f)
{
    return change_group_members(f, group_cmd_add_members);
}

// "add-sms trigger" and "del-sms trigger": the list word, then pairs of
// senders for the sender list or the record text of the other lists. The
// five action triggers are only ever edited.
std::string change_trigger_list(Fields& f, std::string (*on_senders)(const std::vector<NamePair>&),
                                std::string (*on_list)(TriggerList, std::string_view))
{
    if (!f.take(kWordSeparator))
        return status();
    TriggerList list;
    if (!trigger_list_from_word(f.token(), list) || list == TriggerList::action)
        return error();
    if (list != TriggerList::senders)
        return on_list(list, f.rest());
    const auto senders = f.pairs();
    if (pairs_over_limits(senders))
        return error();
    return on_senders(senders);
}

std::string add_trigger(Fields& f)
{
    return change_trigger_list(f, trigger_cmd_add_senders, trigger_cmd_add);
}

std::string add_international_dialing(Fields& f)
{
    std::optional<std::string> setting;
    std::optional<std::string> value;
    if (f.take()) {
        setting = f.token();
        if (f.take())
            value = f.token();
    }
    if (setting && value) {
        if (*setting == "dialing" && *value != "enable" && *value != "disable")
            return error();
        if (*setting == "max-digits" && !decimal_within(*value, kMaxDigitsLength))
            return error();
    }
    return settings_set_international_dialing(setting, value);
}

std::string add_modem(Fields& f)
{
    if (!f.take(kWordSeparator))
        return error();
    if (!f.take(kWordSeparator))
        return error();
    const std::string command = f.token();
    if (!printable_within(command, kMaxSignalCommandLength))
        return error();
    f.take(kWordSeparator); // the third word is not used; the number follows it
    return settings_set_signal_strength_command(command, leading_int(f.rest()));
}

constexpr SubCommand kAddSms[] = {
    {"phone_book", add_phone_book},
    {"groups", add_groups},
    {"group", add_group},
    {"trigger", add_trigger},
    {"international-dialing", add_international_dialing},
    {"modem", add_modem},
};

// "del-sms ..." ----------------------------------------------------------

std::string del_phone_book(Fields& f)
{
    const auto entries = f.pairs();
    if (pairs_over_limits(entries))
        return error();
    return book_cmd_delete(entries);
}

std::string del_group(Fields& f)
{
    return change_group_members(f, group_cmd_remove_members);
}

std::string del_groups(Fields& f)
{
    const auto groups = f.remaining();
    if (any_over(groups, kMaxGroupNameLength))
        return error();
    return groups_cmd_delete(groups);
}

std::string del_trigger(Fields& f)
{
    return change_trigger_list(f, trigger_cmd_remove_senders, trigger_cmd_delete);
}

constexpr SubCommand kDelSms[] = {
    {"phone_book", del_phone_book},
    {"group", del_group},
    {"groups", del_groups},
    {"trigger", del_trigger},
};

// "edit-sms ..." ---------------------------------------------------------

std::string edit_phone_book(Fields& f)
{
    std::string fields[5];
    if (!take_fields(f, fields) ||
        !within_limits(fields,
                       {kMaxNameLength, kMaxNumberLength, kMaxNameLength, kMaxNumberLength, kMaxDescriptionLength}))
        return error();
    return book_cmd_edit(fields[0], fields[1], fields[2], fields[3], fields[4]);
}

std::string edit_groups(Fields& f)
{
    std::string names[2]; // the old name, then the new one
    if (!take_fields(f, names) || !within_limits(names, {kMaxGroupNameLength, kMaxGroupNameLength}))
        return error();
    return groups_cmd_rename(names[0], names[1]);
}

std::string edit_trigger(Fields& f)
{
    if (!f.take(kWordSeparator))
        return status();
    TriggerList list;
    if (!trigger_list_from_word(f.token(), list) || list == TriggerList::senders)
        return error();
    // The pages read the outcome of a trigger edit after this prefix, a
    // success included.
    std::string text = "ERROR: ";
    text += trigger_cmd_edit(list, f.rest());
    reply_text().set(text);
    std::fprintf(stderr, "retval:%s\n", reply_text().str().c_str());
    return status();
}

constexpr SubCommand kEditSms[] = {
    {"phone_book", edit_phone_book},
    {"groups", edit_groups},
    {"trigger", edit_trigger},
};

// The commands without sub-keyword ---------------------------------------

std::string process_save(std::string_view)
{
    return book_cmd_save();
}

std::string process_sort(std::string_view rest)
{
    Fields f(rest);
    if (!f.take())
        return status();
    if (over(f.token(), kMaxListWordLength))
        return error();
    return book_cmd_sort(f.token());
}

std::string process_modem_reset(std::string_view rest)
{
    return settings_reset_modem(leading_int(rest));
}

std::string process_jobs_cancel(std::string_view rest)
{
    return settings_cancel_jobs(leading_int(rest));
}

// "set-sms-http ..." ------------------------------------------------------

std::string set_courier_timer(Fields& f)
{
    if (!f.take(kWordSeparator))
        return status();
    if (!decimal_within(f.token(), kMaxTimerLength))
        return error();
    return settings_set_courier_timer(f.token());
}

std::string set_courier_status(Fields& f)
{
    if (!f.take(kWordSeparator))
        return status();
    if (!printable_within(f.token(), kMaxStatusLength))
        return error();
    return settings_set_courier_status(f.token());
}

constexpr SubCommand kSetSmsHttp[] = {
    {"set-sms-timer", set_courier_timer},
    {"set-sms-status", set_courier_status},
};

std::string process_get_sms(std::string_view rest)
{
    clear_response_file();
    return run_sub_command(rest, kGetSms);
}

std::string process_add_sms(std::string_view rest) { return run_sub_command(rest, kAddSms); }
std::string process_del_sms(std::string_view rest) { return run_sub_command(rest, kDelSms); }
std::string process_edit_sms(std::string_view rest) { return run_sub_command(rest, kEditSms); }
std::string process_set_sms_http(std::string_view rest) { return run_sub_command(rest, kSetSmsHttp); }

struct Command {
    std::string_view word;
    std::string (*run)(std::string_view rest);
};

constexpr Command kCommands[] = {
    {"get-sms", process_get_sms},
    {"add-sms", process_add_sms},
    {"del-sms", process_del_sms},
    {"edit-sms", process_edit_sms},
    {"save-address-book", process_save},
    {"sort-address-book", process_sort},
    {"sms-modem-reset", process_modem_reset},
    {"sms-jobs-cancel", process_jobs_cancel},
    {"set-sms-http", process_set_sms_http},
};

} // namespace

std::string dispatch_admin_command(std::string_view command)
{
    reply_text().set(kInvalidString);
    Token word;
    const auto rest = take_token(command, kWordSeparator, word);
    if (!word.found)
        return status();
    for (const auto& c : kCommands) {
        if (word.text == c.word) {
            std::string reply = c.run(rest);
            if (reply.size() > ReplyText::kCapacity)
                reply.resize(ReplyText::kCapacity);
            return reply;
        }
    }
    return error();
}

} // namespace dispatchd
