// The page tags of the trigger pages.
#pragma once

#include "tag_table.h"

namespace pagesmith {

// Declares the handlers behind the page tags, which share one signature: a handler gets the tag's
// words by const reference and returns nothing, so a caller learns of no failure from it.
void tag_auth_list_broadcast(const TagWords& words);
void tag_sms_trigger_list(const TagWords& words);
void tag_edit_broadcast_trigger(const TagWords& words);
void tag_auth_users_list(const TagWords& words);
void tag_pre_conf_sms(const TagWords& words);
void tag_edit_pre_conf_sms(const TagWords& words);
void tag_action_triggers_list(const TagWords& words);
void tag_pop_up_pre_conf_sms(const TagWords& words);
void tag_pop_auth_list(const TagWords& words);
void tag_edit_action_trigger(const TagWords& words);

} // namespace pagesmith
