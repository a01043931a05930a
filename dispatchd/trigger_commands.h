// The trigger-list commands of the administration protocol: broadcast
// triggers, action triggers, pre-configured messages and authorised senders.
//
// Parse_Cgi takes the command word, the sub-keyword and the list word; the
// record text handed here is everything after the list word and its space,
// and the trigger store parses and converts its fields.
//
// Defined in trigger_commands.cpp on the trigger store (trigger_lists.h),
// except the two list-word functions below, which belong to the parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Parse_Cgi.h"
#include "trigger_lists.h"

namespace dispatchd {

enum class TriggerList { broadcast, action, preconf, senders };

// The list words and list files (trigger_list_names.cpp, part of the parser).
// The list word of a command ("sms", "ctrl_data", "preconf_sms",
// "auth-list"); false for any other word.
bool trigger_list_from_word(std::string_view word, TriggerList& list);
// The list file that "get-sms trigger" replies with.
const char* trigger_list_path(TriggerList list);

// The reply text of each result of the trigger store.
std::string_view trigger_reply(TriggerResult result);

// The number of records of a list file in decimal, or "ERROR".
std::string count_records(const std::string& path);

// "add-sms trigger sms ..." and "add-sms trigger preconf_sms ...".
std::string trigger_cmd_add(TriggerList list, std::string_view record_text);
// "add-sms trigger auth-list" pairs: "SUCCESS" when every sender is listed
// (a duplicate included), otherwise the wording of the last refusal.
std::string trigger_cmd_add_senders(const std::vector<NamePair>& senders);
// "del-sms trigger sms <position>" and "del-sms trigger preconf_sms <position>".
std::string trigger_cmd_delete(TriggerList list, std::string_view record_text);
// "del-sms trigger auth-list" pairs.
std::string trigger_cmd_remove_senders(const std::vector<NamePair>& senders);
// "edit-sms trigger sms|ctrl_data|preconf_sms ...": the store's result text;
// the parser replies "ERROR: " followed by it.
std::string trigger_cmd_edit(TriggerList list, std::string_view record_text);

} // namespace dispatchd
