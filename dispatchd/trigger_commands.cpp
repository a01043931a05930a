// The trigger-list commands: takes the record text of "add-sms", "edit-sms"
// and "del-sms" "trigger" apart into its fields, converts the texts of
// encoded records to their stored form, and runs the trigger store.
#include "trigger_commands.h"

#include "trigger_lists.h"

namespace dispatchd {

namespace {

// Every "^|^"-terminated field of the record text.
std::vector<std::string> fields_of(std::string_view text)
{
    // The fields are copied into strings of their own, so callers can erase, move and overwrite
    // them without touching the command text.
    const auto fields = terminated_fields(text, kFieldSeparator);
    return {fields.begin(), fields.end()};
}

// The count a stored broadcast trigger has: the encoding is field 0, the trigger text field 2, the
// broadcast text field 3, and the sender list comes last, at 6.
constexpr std::size_t kBroadcastFieldCount = 7;

// A broadcast-trigger record as the pages send it, its trigger and broadcast
// texts converted; none when a field is missing or a text cannot be
// converted.
std::optional<std::vector<std::string>> broadcast_record(std::vector<std::string> fields)
{
    if (fields.size() < kBroadcastFieldCount)
        return std::nullopt;
    // Surplus fields are cut off, so what is stored has exactly the seven positions the trigger
    // store indexes.
    fields.resize(kBroadcastFieldCount);
    const int digit = encoding_digit(fields[0]);
    // Digits 0 and 1, and the -1 of a field without a digit, mean the texts are stored as they
    // came.
    if (digit > 1) {
        // Both texts use the one encoding of field 0. If either cannot be converted the whole
        // record is refused, so a half-converted one is not stored.
        for (std::size_t i : {std::size_t{2}, std::size_t{3}}) {
            auto converted = convert_trigger_text(digit, fields[i]);
            if (!converted)
                return std::nullopt;
            fields[i] = std::move(*converted);
        }
    }
    return fields;
}

// Takes the digit out of the encoding field and converts by it: "x=3" with "72;105" gives
// "00480069".
std::optional<std::string> converted(const std::string& encoding, const std::string& text)
{
    return convert_trigger_text(encoding_digit(encoding), text);
}

} // namespace

std::string_view trigger_reply(TriggerResult result)
{
    // Without a default case the compiler can warn when a new result has no reply text here.
    switch (result) {
    case TriggerResult::success:
        return kSuccess;
    case TriggerResult::failed:
        return kError;
    case TriggerResult::trigger_exists:
        return "ERROR:Broadcast Trigger Already Exists.";
    case TriggerResult::action_trigger_exists:
        return "ERROR:Action Trigger already exists.";
    case TriggerResult::preconf_exists:
        return "ERROR:Pre Configured message already exists.";
    case TriggerResult::sender_exists:
        return "Authenticate user already exists.";
    case TriggerResult::senders_full:
        return "ERROR:Authenticate users exceeded max limit 20.";
    }
    return kError;
}

// A readable list without records answers "0", which keeps it apart from the error reply for a
// list that cannot be read.
std::string count_records(const std::string& path)
{
    const auto count = list_record_count(path);
    return count ? std::to_string(*count) : std::string(kError);
}

std::string trigger_cmd_add(TriggerList list, std::string_view record_text)
{
    // A broadcast record is laid out as broadcast_record expects it; a pre-configured message is
    // encoding, text, groups.
    auto fields = fields_of(record_text);
    if (list == TriggerList::broadcast) {
        auto record = broadcast_record(std::move(fields));
        if (!record)
            return "ERROR";
        // Field 2 is passed after its conversion, because the store compares it with trigger texts
        // that are already in stored form.
        return std::string(trigger_reply(trigger_add((*record)[2], *record)));
    }
    if (list == TriggerList::preconf) {
        if (fields.size() < 3)
            return "ERROR";
        auto text = converted(fields[0], fields[1]);
        if (!text)
            return "ERROR";
        return std::string(trigger_reply(preconf_add(fields[0], *text, fields[2])));
    }
    // Action triggers and senders end here: the former can be edited but not added, the latter
    // arrive as pairs through trigger_cmd_add_senders.
    return "ERROR";
}

std::string trigger_cmd_add_senders(const std::vector<NamePair>& senders)
{
    // A duplicate is no failure; a sender refused by the limit, or a list
    // that cannot be written, is reported instead of a plain success.
    TriggerResult reply = TriggerResult::success;
    // A refusal does not stop the loop: later senders are still tried, and those already added
    // stay in the list.
    for (const auto& s : senders) {
        const TriggerResult result = auth_add(s.name, s.number);
        if (result != TriggerResult::success && result != TriggerResult::sender_exists)
            reply = result;
    }
    return std::string(trigger_reply(reply));
}

std::string trigger_cmd_delete(TriggerList list, std::string_view record_text)
{
    // Positions count from 1; the store answers with a failure when one is below 1 or past the
    // last record.
    const int position = leading_int(record_text);
    if (list == TriggerList::broadcast)
        return std::string(trigger_reply(trigger_delete(position)));
    if (list == TriggerList::preconf)
        return std::string(trigger_reply(preconf_delete(position)));
    return "ERROR";
}

std::string trigger_cmd_remove_senders(const std::vector<NamePair>& senders)
{
    for (const auto& s : senders) {
        auth_remove(s.name, s.number);
        // The sender is written as it stands inside a trigger's sender list, name and number each
        // closed by the item separator: "Ann" and "555" become "Ann]|[555]|[".
        triggers_replace_sender(s.name + "]|[" + s.number + "]|[", std::nullopt, true);
    }
    return "SUCCESS";
}

std::string trigger_cmd_edit(TriggerList list, std::string_view record_text)
{
    auto fields = fields_of(record_text);
    if (list == TriggerList::broadcast) {
        if (fields.empty())
            return "ERROR";
        const int position = leading_int(fields[0]);
        // With the position removed, the remaining fields have the same numbering as in an add, so
        // broadcast_record serves both commands.
        fields.erase(fields.begin());
        auto record = broadcast_record(std::move(fields));
        if (!record)
            return "ERROR";
        return std::string(trigger_reply(trigger_edit(position, (*record)[2], *record)));
    }
    // The fields are encoding, label, text and authentication; the label is turned into its action
    // code by the store.
    if (list == TriggerList::action) {
        if (fields.size() < 4)
            return "ERROR";
        auto text = converted(fields[0], fields[2]);
        if (!text)
            return "ERROR";
        return std::string(trigger_reply(action_trigger_edit(fields[0], fields[1], *text, fields[3])));
    }
    // The layout is that of an add with the position in front, so encoding, text and groups each
    // move up by one.
    if (list == TriggerList::preconf) {
        if (fields.size() < 4)
            return "ERROR";
        auto text = converted(fields[1], fields[2]);
        if (!text)
            return "ERROR";
        return std::string(trigger_reply(preconf_edit(leading_int(fields[0]), fields[1], *text, fields[3])));
    }
    return "ERROR";
}

} // namespace dispatchd
