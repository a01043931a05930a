// The page tags of the trigger pages. Not written yet: until they are, each
// of these tags prints nothing.
#include "trigger_pages.h"

namespace pagesmith {

void tag_auth_list_broadcast(const TagWords&) {}
void tag_sms_trigger_list(const TagWords&) {}
void tag_edit_broadcast_trigger(const TagWords&) {}
void tag_auth_users_list(const TagWords&) {}
void tag_pre_conf_sms(const TagWords&) {}
void tag_edit_pre_conf_sms(const TagWords&) {}
void tag_action_triggers_list(const TagWords&) {}
void tag_pop_up_pre_conf_sms(const TagWords&) {}
void tag_pop_auth_list(const TagWords&) {}
void tag_edit_action_trigger(const TagWords&) {}

} // namespace pagesmith
