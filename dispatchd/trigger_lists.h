// The trigger store: broadcast triggers, the five action triggers,
// pre-configured messages and authorised senders, each a file of
// length-prefixed records under "/var/config" that is read on every use and
// replaced whole (a temporary file moved over it), so a page reading a list
// sees either the old or the new file.
//
// The address book and the groups call triggers_replace_sender and
// lists_replace_group whenever an entry or a group changes, so that the
// authorised senders and the group fields follow.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dispatchd {

inline constexpr int kMaxBroadcastTriggers = 100;
inline constexpr int kMaxPreconfMessages = 100;
inline constexpr int kMaxAuthorisedSenders = 20;

inline constexpr std::string_view kNullList = "[null]]|[";

// What a list operation came to; the command layer words it
// (trigger_reply in trigger_commands.h).
enum class TriggerResult {
    success,
    // The list could not be read or written, a position names no record,
    // or a list is at its limit.
    failed,
    trigger_exists,        // a broadcast trigger of that text (ignoring case)
    action_trigger_exists, // another action trigger has that text
    preconf_exists,        // a pre-configured message of that text
    sender_exists,         // that sender is authorised already
    senders_full,          // 20 authorised senders already
};

// The records of a list file's content, each the bytes after its count.
// A count of 0, text that is no number, or a record cut short ends the list.
std::vector<std::string> parse_list_records(std::string_view content);
// The "^|^"-terminated fields of one record (its leading "^|^" skipped);
// text after the last separator is no field.
std::vector<std::string> record_fields(std::string_view record);
// The items of a list field, each terminated by "]|[".
std::vector<std::string> list_items(std::string_view field);
// A record with its count: the count, "^|^", then every field and "^|^".
std::string make_record(const std::vector<std::string>& fields);
// The digit after "=" of an encoding field ("enc=2" -> 2), -1 when none.
int encoding_digit(std::string_view field);

// The texts of the commands in the stored form of encoding `digit`: 0 and 1
// unchanged; 2 a ";"-list of hexadecimal numbers, 3 a ";"-list of decimal
// numbers, 4 and above text with "&#<decimal>;" references, each unit
// written as four lower-case hexadecimal digits. None for a number that is
// no number or no UTF-16 code unit.
std::optional<std::string> convert_trigger_text(int digit, std::string_view text);

// The number of records of a list file; none when it cannot be read.
std::optional<std::size_t> list_record_count(const std::string& path);

// The list operations. Each reads the list file and, when it changes,
// replaces it whole.
TriggerResult trigger_add(const std::string& trigger_text, const std::vector<std::string>& fields);
TriggerResult trigger_edit(int position, const std::string& trigger_text, const std::vector<std::string>& fields);
TriggerResult trigger_delete(int position);
TriggerResult action_trigger_edit(const std::string& encoding, const std::string& label, const std::string& text,
                                  const std::string& authenticate);
TriggerResult preconf_add(const std::string& encoding, const std::string& text, const std::string& groups);
TriggerResult preconf_edit(int position, const std::string& encoding, const std::string& text,
                           const std::string& groups);
TriggerResult preconf_delete(int position);
TriggerResult auth_add(const std::string& name, const std::string& number);
TriggerResult auth_remove(const std::string& name, const std::string& number);

// The action code of a label of the action-trigger page; any other text is
// its own code.
std::string action_code_of_label(const std::string& label);

// Every broadcast trigger's sender list: the pair `pair` (name "]|[" number
// "]|[") is dropped (`remove`) or replaced by `replacement`; the
// authenticate field is recomputed ("YES" exactly when a sender is left).
// 0, or -1 when the list could not be read or rewritten.
int triggers_replace_sender(std::string_view pair, std::optional<std::string_view> replacement, bool remove);
// Every broadcast trigger's and pre-configured message's group field: the
// group `name` is dropped (`remove`) or renamed. 0 or -1.
int lists_replace_group(std::string_view name, std::optional<std::string_view> new_name, bool remove);

// What the address book tells the store: the entry old_name/old_number
// became new_name/new_number (both empty: it was deleted). An authorised
// sender follows the entry, and so do the broadcast triggers' sender items.
// 0, or -1 when a list could not be rewritten.
int triggers_replace_sender(std::string_view old_name, std::string_view old_number, std::string_view new_name,
                            std::string_view new_number);
// The group old_name is now new_name (empty: it was deleted). 0 or -1.
int lists_replace_group(std::string_view old_name, std::string_view new_name);

} // namespace dispatchd
