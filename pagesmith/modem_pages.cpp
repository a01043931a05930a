// The page tags of the modem, statistics, user and selector pages. Not written yet: until they are, each
// of these tags prints nothing.
#include "modem_pages.h"

namespace pagesmith {

void tag_allowednetworks(const TagWords&) {}
void tag_international_dialing(const TagWords&) {}
void tag_sms_users(const TagWords&) {}
void tag_get_cellModem(const TagWords&) {}
void tag_get_adminModem(const TagWords&) {}
void tag_sms_stats(const TagWords&) {}
void tag_get_sms_stats(const TagWords&) {}
void tag_signal_display(const TagWords&) {}
void tag_totSentMsg(const TagWords&) {}
void tag_csv_format_file(const TagWords&) {}
void tag_csv_format_file_status(const TagWords&) {}
void tag_disp_smssend(const TagWords&) {}
void tag_disp_smsinbox(const TagWords&) {}
void tag_disp_smsoutbox(const TagWords&) {}
void tag_check_user_level(const TagWords&) {}
void tag_disp_homepage(const TagWords&) {}
void tag_disp_modem_index(const TagWords&) {}
void tag_disp_priority_options(const TagWords&) {}
void tag_disp_encoding_styles(const TagWords&) {}
void tag_lb_slave_config(const TagWords&) {}
void tag_existing_ips(const TagWords&) {}
void tag_lb_ldjob_stats(const TagWords&) {}
void tag_get_prod_variant(const TagWords&) {}
void tag_get_spec_prod_variant(const TagWords&) {}
void tag_display_recvapi_state(const TagWords&) {}

} // namespace pagesmith
