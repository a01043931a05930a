// The page tags of the modem, statistics, user and selector pages.
#pragma once

#include "tag_table.h"

namespace pagesmith {

void tag_allowednetworks(const TagWords& words);
void tag_international_dialing(const TagWords& words);
void tag_sms_users(const TagWords& words);
void tag_get_cellModem(const TagWords& words);
void tag_get_adminModem(const TagWords& words);
void tag_sms_stats(const TagWords& words);
void tag_get_sms_stats(const TagWords& words);
void tag_signal_display(const TagWords& words);
void tag_totSentMsg(const TagWords& words);
void tag_csv_format_file(const TagWords& words);
void tag_csv_format_file_status(const TagWords& words);
void tag_disp_smssend(const TagWords& words);
void tag_disp_smsinbox(const TagWords& words);
void tag_disp_smsoutbox(const TagWords& words);
void tag_check_user_level(const TagWords& words);
void tag_disp_homepage(const TagWords& words);
void tag_disp_modem_index(const TagWords& words);
void tag_disp_priority_options(const TagWords& words);
void tag_disp_encoding_styles(const TagWords& words);
void tag_lb_slave_config(const TagWords& words);
void tag_existing_ips(const TagWords& words);
void tag_lb_ldjob_stats(const TagWords& words);
void tag_get_prod_variant(const TagWords& words);
void tag_get_spec_prod_variant(const TagWords& words);
void tag_display_recvapi_state(const TagWords& words);

// The selectors of the trigger edit forms. `priority_selector`: the
// "Priority" row with the list "priorityopt", `priority` selected.
// `encoding_selector`: the "Encoding Type" row with the list "enctypes" and
// the help for the input form of `digit`; `form` is 0 for a broadcast
// trigger, 1 for an action trigger, 2 for a pre-configured message. A digit
// that is no encoding (above 6, or none) prints nothing.
void priority_selector(int priority);
void encoding_selector(int digit, int form);

} // namespace pagesmith
