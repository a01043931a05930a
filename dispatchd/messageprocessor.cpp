// Incoming processing: every received SMS and every trigger request of the
// send interface is looked up among the configured triggers by its first
// word; an allowed action trigger changes the address book, the groups or the
// pre-configured messages, an allowed broadcast trigger sends its text to
// groups (through the hand-over; broadcast_job.cpp builds it), and the
// loop-back message sets the clock once.
//
// The unit owns the action object of the message in hand (one at a time),
// the context of the send-interface request being handled, and the trigger
// counters in "/var/run/trig_stat".
#include "messageprocessor.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <vector>

#include "Parse_Cgi.h"
#include "activity_log.h"
#include "api_status.h"
#include "book.h"
#include "book_commands.h"
#include "byteorder.h"
#include "case_folding.h"
#include "files.h"
#include "groups.h"
#include "job_handover.h"
#include "paths.h"
#include "process.h"
#include "request_file.h"
#include "send_request.h"
#include "server_state.h"
#include "trigger_lists.h"
#include "utf8.h"

#include "debug.h"

namespace dispatchd {

namespace {

constexpr std::string_view kSep = "^|^";
constexpr std::size_t kNameLimit = 49;
constexpr long kRefusedBroadcastOffset = 16;
constexpr long kRefusedTriggerOffset = 20;
constexpr std::size_t kApiRequestReadLimit = 5300;

// The send-interface request being handled by api_ProcessTrigs.
struct ApiContext {
    std::uint32_t message_id = 0;
    int modem_index = 0;
    std::string user;
};

ApiContext& api_context()
{
    static ApiContext context;
    return context;
}

// The action object: what getactionobject prepared for the action.
struct ActionObject {
    int action = kActionNone;
    BroadcastJob broadcast;
    std::string name;
    std::string number;
    std::string group;
    std::string text;
    int entry_encoding = 0; // the digit of the action trigger's record
    std::string api_record;
};

// A terminated text inside the record: from `at`, at most `width` bytes, up
// to its first zero byte.
std::string field_at(const std::string& record, std::size_t at, std::size_t width)
{
    if (at >= record.size())
        return {};
    std::string_view rest = std::string_view(record).substr(at, width);
    return std::string(rest.substr(0, rest.find('\0')));
}

// "^|^"-separated parts of an entry text; the tail after the last
// separator comes last.
std::vector<std::string> split_entry(std::string_view entry)
{
    std::vector<std::string> parts;
    for (;;) {
        const auto end = entry.find(kSep);
        if (end == std::string_view::npos)
            break;
        parts.emplace_back(entry.substr(0, end));
        entry.remove_prefix(end + kSep.size());
    }
    parts.emplace_back(entry);
    return parts;
}

// Encoded texts carry ":" and ";" as the groups 003a and 003b; they become
// the characters so that the trigger word and its parameters can be found.
std::string fold_separators(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::string group = text.substr(i, 4);
        if (group == "003a" || group == "003A")
            out += ':';
        else if (group == "003b" || group == "003B")
            out += ';';
        else
            out += group;
    }
    return out;
}

// Four-digit hexadecimal UTF-16 groups to text: one character a group, and
// beyond ASCII the character's UTF-8 bytes (the book and the lists store
// bytes; cutting a unit to one byte would store a different name). None
// for a text that is not whole groups of hexadecimal digits.
std::optional<std::string> units_to_text(std::string_view hex)
{
    if (hex.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned long> units;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        unsigned long unit = 0;
        for (std::size_t j = i; j < i + 4; ++j) {
            const unsigned char c = static_cast<unsigned char>(hex[j]);
            if (!std::isxdigit(c))
                return std::nullopt;
            unit = unit * 16 + static_cast<unsigned long>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        units.push_back(unit);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        unsigned long cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = '?';
        }
        quillon::append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

std::string lower_hex(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text cut to at most `limit` bytes without splitting a UTF-8 character.
std::string cut_text(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t at = limit;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    text.resize(at);
    return text;
}

bool is_param_separator(char c)
{
    return c == ':' || c == ';' || c == '\r' || c == '\n';
}

// The trigger word and the text after it. When the text holds ":" or ";",
// the one that comes first separates the word: separators at the start are
// skipped and the word runs to the next one. Without either the whole text
// is the word.
void split_trigger_word(const std::string& text, std::string& word, std::string& params)
{
    const auto first = text.find_first_of(":;");
    if (first == std::string::npos) {
        word = text;
        params.clear();
        return;
    }
    const char separator = text[first];
    std::size_t start = 0;
    while (start < text.size() && text[start] == separator)
        ++start;
    auto end = text.find(separator, start);
    if (end == std::string::npos) {
        word = text.substr(start);
        params.clear();
        return;
    }
    word = text.substr(start, end - start);
    params = text.substr(end + 1);
}

// The parameters split at ":", ";" and line ends, empty pieces kept.
std::vector<std::string> split_params(const std::string& params)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : params) {
        if (is_param_separator(c)) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

int keyword_index(std::string_view keyword)
{
    static const std::pair<std::string_view, int> kKeywords[] = {
        {"TRIGGERSMS", kActionBroadcast},      {"DELENTRY", kActionDeleteEntry},
        {"DELGROUP", kActionDeleteGroup},      {"ADDENTRY", kActionAddEntry},
        {"ADDGROUP", kActionAddGroup},         {"ADDPRECONFSMS", kActionAddPreconf},
        {kLoopBackWord, kActionSetClock},
    };
    // No keyword starts another, so the order of the table does not matter.
    for (const auto& [word, index] : kKeywords)
        if (keyword.starts_with(word))
            return index;
    return kActionNone;
}

bool sender_listed(const std::string& sender)
{
    const std::string reduced = reduce_number(sender);
    if (reduced.empty())
        return false;
    std::string content;
    if (!quillon::read_file(kAuthenticateList, content))
        return false;
    for (const auto& r : parse_list_records(content)) {
        const auto f = record_fields(r);
        if (f.size() >= 2 && reduce_number(f[1]) == reduced)
            return true;
    }
    return false;
}

// The separators of the lists are refused too: a name holding "]|[" would
// break every sender list that quotes it.
bool name_acceptable(const std::string& name)
{
    return !name.empty() && name.find_first_of("<>;\r\n") == std::string::npos &&
           name.find("^|^") == std::string::npos && name.find("]|[") == std::string::npos;
}

// A parameter of an encoded message as text; none when it is no whole
// hexadecimal groups.
std::optional<std::string> param_text(const std::string& piece, bool encoded)
{
    if (!encoded)
        return piece;
    return units_to_text(piece);
}

void write_trigger_counters(std::uint32_t broadcast, std::uint32_t action)
{
    std::string bytes;
    quillon::append_be32(bytes, broadcast);
    quillon::append_be32(bytes, action);
    quillon::replace_file(kTriggerStatsFile, bytes);
}

void count_trigger(int index)
{
    std::uint32_t broadcast = 0, action = 0;
    read_trigger_counters(broadcast, action);
    if (index == kActionBroadcast)
        ++broadcast;
    else
        ++action;
    write_trigger_counters(broadcast, action);
}

// Fills the object of an action trigger from the parameters; false when the
// message does not make a valid action (action 7).
bool prepare_action(ActionObject& obj, int index, const std::string& params, bool encoded, bool no_sender,
                    const std::string& sender)
{
    std::vector<std::string> pieces = split_params(params);
    const bool nothing = params.find_first_not_of("\r\n") == std::string::npos;
    const bool separated = pieces.size() > 1;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
        auto t = param_text(pieces[i], encoded);
        if (!t)
            return false;
        texts.push_back(std::move(*t));
    }
    auto text_at = [&](std::size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    const std::string own_number = no_sender ? std::string() : clean_number(sender);

    switch (index) {
    case kActionDeleteEntry: {
        const std::string name = text_at(0);
        const std::string number = text_at(1);
        if (nothing || (name.empty() && number.empty())) {
            if (own_number.empty())
                return false;
            obj.action = kActionDeleteNumber;
            obj.number = own_number;
        } else if (!separated || number.empty()) {
            obj.action = kActionDeleteName;
            obj.name = cut_text(name, kNameLimit);
        } else if (name.empty()) {
            obj.action = kActionDeleteNumber;
            obj.number = cut_text(number, kNameLimit);
        } else {
            obj.action = kActionDeleteEntry;
            obj.name = cut_text(name, kNameLimit);
            obj.number = cut_text(number, kNameLimit);
        }
        return true;
    }
    case kActionDeleteGroup:
        if (text_at(0).empty())
            return false;
        obj.action = kActionDeleteGroup;
        obj.group = cut_text(text_at(0), kNameLimit);
        return true;
    case kActionAddEntry:
    case kActionAddGroup: {
        std::size_t first = 0;
        if (index == kActionAddGroup) {
            obj.group = cut_text(text_at(0), kNameLimit);
            if (obj.group.empty() || !name_acceptable(obj.group))
                return false;
            first = 1;
        }
        std::string name = text_at(first);
        std::string number = text_at(first + 1);
        if (name.empty() && number.empty()) {
            // Nothing after the word (or the group): the sender's own entry.
            name = own_number;
            number = own_number;
        } else if (number.empty()) {
            // A name alone: a new entry takes the sender's number, while a
            // group takes the entry already stored under that name.
            number = index == kActionAddEntry ? own_number : std::string();
        } else {
            number = clean_number(number);
            if (number.empty())
                return false;
        }
        name = cut_text(name, kNameLimit);
        number = cut_text(number, kNameLimit);
        if (!name_acceptable(name) || (index == kActionAddEntry && number.empty()))
            return false;
        obj.action = index;
        obj.name = name;
        obj.number = number;
        return true;
    }
    case kActionAddPreconf: {
        if (pieces[0].empty())
            return false;
        // The message is stored in the form of the trigger's encoding:
        // code units for 2 and above, characters below.
        std::string text;
        if (obj.entry_encoding >= 2)
            text = encoded ? lower_hex(pieces[0]) : *convert_trigger_text(4, pieces[0]);
        else
            text = text_at(0);
        obj.action = kActionAddPreconf;
        obj.text = text.substr(0, obj.entry_encoding >= 2 ? kTriggerTextLimit * 4 : kTriggerTextLimit);
        return true;
    }
    default:
        return false;
    }
}

ActionObject getactionobject(const std::string& record, Origin origin)
{
    ActionObject obj;
    if (record.starts_with("api ")) {
        obj.action = kActionApiResult;
        obj.api_record = record.substr(0, record.find('\0'));
        return obj;
    }

    int modem_index = 0;
    char encoding_byte = '\0';
    std::size_t sender_at = 0;
    std::string user = "admin";
    if (origin == Origin::modem) {
        modem_index = record.empty() ? 0 : static_cast<unsigned char>(record[0]);
        if (modem_index > 7)
            QUILLON_SYSLOG_DEBUG("Invalid modem index");
        encoding_byte = record.size() > 1 ? record[1] : '\0';
        sender_at = 2;
    } else {
        modem_index = api_context().modem_index;
        user = api_context().user;
        encoding_byte = record.empty() ? '\0' : record[0];
        sender_at = 1;
    }
    const int encoding = std::isdigit(static_cast<unsigned char>(encoding_byte)) ? encoding_byte - '0' : 0;

    std::string sender = field_at(record, sender_at, kSenderField - 1);
    const int sender_value = leading_int(sender);
    const bool no_sender = sender_value <= 3;
    if (no_sender) {
        if (sender.empty())
            sender = "0";
        else
            sender[0] = '0';
    }
    std::fprintf(stderr, "dispatchd sender_number - %s\n", sender.c_str());
    std::string text = field_at(record, sender_at + kSenderField, kTriggerTextLimit);
    std::fprintf(stderr, "dispatchd sms_text - %s\n", text.c_str());
    const bool encoded = encoding >= 2;
    if (encoded)
        text = fold_separators(text);

    std::string word, params;
    split_trigger_word(text, word, params);
    if (word.empty())
        return obj;
    const auto entry = get_trigger_entry_from_file(word, encoding);
    std::vector<std::string> parts;
    std::string keyword;
    if (entry) {
        parts = split_entry(*entry);
        keyword = parts[0];
    } else if (word.starts_with(kLoopBackWord)) {
        keyword = kLoopBackWord;
    } else {
        return obj;
    }
    const int index = keyword_index(keyword);
    if (index == kActionNone)
        return obj;
    const bool action_trigger = index >= kActionDeleteEntry && index <= kActionAddPreconf;

    if (origin == Origin::send_interface) {
        const int mode = sender_value;
        if (mode == 2 && index != kActionBroadcast) {
            if (action_trigger)
                count_refused_trigger(kRefusedTriggerOffset);
            return obj;
        }
        if (mode == 3 && !action_trigger) {
            if (index == kActionBroadcast) {
                count_refused_trigger(kRefusedTriggerOffset);
                count_refused_trigger(kRefusedBroadcastOffset);
            }
            return obj;
        }
        if (mode != 2 && mode != 3)
            return obj;
    }

    if (action_trigger) {
        // code, authenticate, then the record's encoding digit
        if (parts.size() < 3)
            return obj;
        if (parts[1] == "YES" && (no_sender || !sender_listed(sender)))
            return obj;
        obj.entry_encoding = std::isdigit(static_cast<unsigned char>(parts[2].empty() ? 'x' : parts[2][0]))
                                 ? parts[2][0] - '0'
                                 : 0;
        ActionObject prepared = obj;
        if (!prepare_action(prepared, index, params, encoded, no_sender, sender))
            return obj;
        return prepared;
    }

    if (index == kActionBroadcast) {
        // keyword, encoding, priority, text, groups, authenticate, senders
        if (parts.size() < 8)
            return obj;
        const std::string allowed_sender = no_sender ? std::string() : sender;
        if (authenticate_sender_bcast_trg(parts[5], parts[6], allowed_sender) != 0) {
            const std::string line = "Received Trigger from Unauthentic Number " + sender;
            quillon::write_modem_activity_line(modem_index, "TRIGGER", "FAILED TO", "faillog", line.c_str());
            return obj;
        }
        BroadcastJob& job = obj.broadcast;
        job.message_id = origin == Origin::modem ? 0 : api_context().message_id;
        job.modem_index = modem_index;
        job.encoding = leading_int(parts[1]);
        job.priority = leading_int(parts[2]);
        job.text = parts[3];
        job.groups = parts[4];
        job.sender = sender;
        job.user = user;
        obj.action = kActionBroadcast;
        return obj;
    }

    // The loop-back message: only from the modem, and only until the clock
    // has been set.
    if (index == kActionSetClock && origin == Origin::modem && !server_state().clock_set)
        obj.action = kActionSetClock;
    return obj;
}

// Two-digit numeric fields of the remembered date or time.
bool two_digit_fields(const std::string& text, char separator, std::vector<std::string>& out)
{
    out.clear();
    std::string piece;
    for (char c : text + separator) {
        if (c == separator) {
            if (piece.empty() || piece.size() > 2)
                return false;
            out.push_back(piece.size() == 1 ? "0" + piece : piece);
            piece.clear();
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            piece += c;
        } else {
            return false;
        }
    }
    return out.size() == 3;
}

void set_clock_from_last_message()
{
    auto& state = server_state();
    std::string time = state.last_sms_time;
    time = time.substr(0, time.find_first_of("-+"));
    std::vector<std::string> date_fields, time_fields;
    if (!two_digit_fields(state.last_sms_date, '/', date_fields) || !two_digit_fields(time, ':', time_fields)) {
        QUILLON_DEBUG("no usable date [%s] and time [%s] to set the clock from", state.last_sms_date.c_str(),
                      state.last_sms_time.c_str());
        return;
    }
    char argument[32];
    std::snprintf(argument, sizeof argument, "%s%s%s%s%d.%s", date_fields[1].c_str(), date_fields[2].c_str(),
                  time_fields[0].c_str(), time_fields[1].c_str(), std::stoi(date_fields[0]) + 2000,
                  time_fields[2].c_str());
    quillon::SpawnOptions options;
    options.output = "/dev/null";
    quillon::run_program({kDateProgram, argument}, options);
    state.clock_set = true;
    cancel_time_sync_timer();
}

void delete_entry_everywhere(const std::string& name, const std::string& number)
{
    if (book_lookup(name, number) == nullptr)
        return;
    if (book_delete(name, number) == BookResult::success)
        triggers_replace_sender(name, number, {}, {});
}

// The first line's first field of a lookup result ("name^|^number^|^...").
std::string first_field(const std::string& lines)
{
    return lines.substr(0, std::min(lines.find("^|^"), lines.find('\n')));
}

std::string second_field(const std::string& lines)
{
    const auto first_end = lines.find("^|^");
    if (first_end == std::string::npos)
        return {};
    const auto rest = lines.substr(first_end + 3);
    return rest.substr(0, rest.find("^|^"));
}

void add_entry(const std::string& name, const std::string& number)
{
    if (book_key_mode() == 0)
        book_insert(name, number, "");
    else
        book_insert(number, name, "");
}

void add_grp(const ActionObject& obj)
{
    group_create(obj.group);
    if (!obj.number.empty())
        add_entry(obj.name, obj.number);
    std::string key = obj.name;
    if (book_key_mode() == 1) {
        key = obj.number;
        if (key.empty()) {
            std::string found;
            if (book_find_name(found, obj.name) > 0)
                key = second_field(found);
        }
    }
    const std::string_view added = new_entry_group_reply(group_add_key(obj.group, key));
    std::fprintf(stderr, "%s() - Group Name - %s; Name - %s; Number - %s - %.*s\n", __func__, obj.group.c_str(),
                 obj.name.c_str(), obj.number.c_str(), static_cast<int>(added.size()), added.data());
}

void run_action(ActionObject& obj, MessageAction& result, Origin origin)
{
    switch (obj.action) {
    case kActionBroadcast: {
        // A trigger SMS's broadcast is announced as a job, a send-interface
        // trigger's as a send-interface job.
        const BroadcastHandover handed = job_handover().broadcast(
            obj.broadcast, origin == Origin::modem ? JobNotice::job : JobNotice::api_job);
        result.job_path = handed.build.job_path;
        result.queued = handed.build.queued;
        result.no_recipients = handed.build.no_recipients;
        result.notice_failed = handed.notice_failed;
        break;
    }
    case kActionDeleteEntry:
        delete_entry_everywhere(obj.name, obj.number);
        break;
    case kActionDeleteNumber: {
        std::string found;
        if (book_find_number(found, obj.number) > 0)
            delete_entry_everywhere(first_field(found), obj.number);
        break;
    }
    case kActionDeleteName:
        // Every entry of that name, one lookup at a time; a deletion that
        // does not happen ends the loop.
        for (int guard = 0; guard <= kBookMaxEntries; ++guard) {
            std::string found;
            if (book_find_name(found, obj.name) <= 0)
                break;
            const std::string number = second_field(found);
            const std::string name = first_field(found);
            if (book_delete(name, number) != BookResult::success)
                break;
            triggers_replace_sender(name, number, {}, {});
        }
        break;
    case kActionDeleteGroup:
        group_delete(obj.group, false);
        lists_replace_group(obj.group, {});
        break;
    case kActionAddEntry:
        add_entry(obj.name, obj.number);
        break;
    case kActionAddGroup:
        add_grp(obj);
        break;
    case kActionAddPreconf:
        preconf_add("enc=" + std::to_string(obj.entry_encoding), obj.text, std::string(kNullList));
        break;
    case kActionSetClock:
        set_clock_from_last_message();
        break;
    case kActionApiResult:
        record_send_interface_result(obj.api_record);
        break;
    default:
        std::fprintf(stderr, "%s()\n", "do_nothing");
        break;
    }
}

} // namespace

std::string reduce_number(const std::string& number)
{
    std::string out;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if ((c == '+' && i == 0) || std::isdigit(static_cast<unsigned char>(c)))
            out += c;
    }
    return out;
}

std::string clean_number(const std::string& number)
{
    std::string out;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if ((c == '+' && i == 0) || std::isdigit(static_cast<unsigned char>(c)) ||
            std::strchr("-() .,", c) != nullptr)
            out += c;
    }
    return out;
}

void read_trigger_counters(std::uint32_t& broadcast, std::uint32_t& action)
{
    broadcast = action = 0;
    std::string bytes;
    if (!quillon::read_file(kTriggerStatsFile, bytes) || bytes.size() < 8)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    broadcast = quillon::get_be32(p);
    action = quillon::get_be32(p + 4);
}

std::optional<std::string> get_trigger_entry_from_file(const std::string& word, int encoding)
{
    QUILLON_DEBUG("trigname:[%s], enc_type:%d", word.c_str(), encoding);
    const struct {
        const char* path;
        bool broadcast;
    } lists[] = {{kTriggerCtrlList, false}, {kTriggerBroadcastList, true}};
    for (const auto& list : lists) {
        std::string content;
        if (!quillon::read_file(list.path, content))
            return std::nullopt;
        for (const auto& r : parse_list_records(content)) {
            const auto f = record_fields(r);
            const std::size_t trigger_at = list.broadcast ? 2 : 1;
            if (f.size() < (list.broadcast ? 7u : 4u))
                continue;
            const int digit = encoding_digit(f[0]);
            if (digit != encoding && encoding <= 2)
                continue;
            if (!starts_with_ignoring_case(f[trigger_at], word))
                continue;
            if (!list.broadcast)
                return f[2] + std::string(kSep) + f[3] + std::string(kSep) + std::to_string(digit < 0 ? 0 : digit);
            int priority = leading_int(f[1]);
            if (priority < 1 || priority > 3 || f[1].size() != 1)
                priority = 2;
            std::string entry = "TRIGGERSMS" + std::string(kSep) + std::to_string(digit < 0 ? 0 : digit) +
                                std::string(kSep) + std::to_string(priority) + std::string(kSep);
            for (std::size_t i = 3; i < 7; ++i)
                entry += f[i] + std::string(kSep);
            return entry;
        }
    }
    return std::nullopt;
}

int authenticate_sender_bcast_trg(const std::string& authenticate, const std::string& senders,
                                  const std::string& sender)
{
    if (authenticate == "NO")
        return 0;
    if (authenticate != "YES")
        return 7;
    const std::string reduced = reduce_number(sender);
    if (reduced.empty())
        return 7;
    const auto items = list_items(senders);
    for (std::size_t i = 1; i < items.size(); i += 2)
        if (reduce_number(items[i]) == reduced)
            return 0;
    return 7;
}

MessageAction run_message_action(const std::string& record, Origin origin)
{
    ActionObject obj = getactionobject(record, origin);
    if (obj.action != kActionSetClock && obj.action != kActionNone && obj.action != kActionApiResult)
        count_trigger(obj.action);
    MessageAction result;
    result.action = obj.action;
    run_action(obj, result, origin);
    return result;
}

int api_ProcessTrigs(const std::string& request)
{
    // A request may be 99999 bytes long; its start is enough to tell it.
    QUILLON_DEBUG("message:[%.200s]", request.c_str());
    constexpr std::string_view kPrefix = "send-sms ";
    if (!request.starts_with(kPrefix))
        return 0;
    const std::string_view rest = std::string_view(request).substr(kPrefix.size());
    int mode = 0;
    if (rest.starts_with("api2 "))
        mode = 2;
    else if (rest.starts_with("api3 "))
        mode = 3;
    else
        return 0;
    std::string path(rest.substr(5));
    path = path.substr(0, path.find_first_of("\r\n"));

    const NameAttributes attributes = read_name_attributes(path, true);
    // Only a request file where requesters write them is read and deleted
    // (request_file.h); one anywhere else is left alone and its message
    // reports an error.
    const TakenRequest taken = take_request_file(path, kApiRequestReadLimit);
    if (taken.outcome == RequestFileOutcome::refused) {
        refused_request_note(path, taken.outcome);
        set_api_status(attributes.message_id, kApiError);
        return 1;
    }
    if (taken.outcome == RequestFileOutcome::taken) {
        const std::string& text = taken.content;
        const auto parsed = parse_text_request(text);
        if (parsed) {
            auto& context = api_context();
            context.message_id = attributes.message_id;
            context.modem_index = attributes.modem_index;
            context.user = parsed->user;
            const int encoding = parsed->encoding < 0 || parsed->encoding > 9 ? 0 : parsed->encoding;
            std::string trigger_record(1 + kSenderField, '\0');
            trigger_record[0] = static_cast<char>('0' + encoding);
            trigger_record[1] = static_cast<char>('0' + mode);
            const std::string trigger_text = parsed->text.substr(0, parsed->text.find('\0'));
            trigger_record += trigger_text.substr(0, kTriggerTextLimit);
            trigger_record.push_back('\0');
            const MessageAction action = run_message_action(trigger_record, Origin::send_interface);
            if (mode == 2) {
                if (action.action == kActionNone) {
                    set_api_status(attributes.message_id, kApiBroadcastError);
                } else if (action.no_recipients) {
                    set_api_status(attributes.message_id, kApiBroadcastError);
                } else if (!action.queued && !action.job_path.empty()) {
                    set_api_status(attributes.message_id, kApiInProgress);
                }
            } else {
                set_api_status(attributes.message_id,
                               action.action == kActionNone ? kApiInvalidActionTrigger : kApiDone);
            }
            context = ApiContext{};
        }
    }
    return 1;
}

} // namespace dispatchd
