// The page tags, in the order the dispatcher tests them, each with its
// generator. Names compare exactly, except "lb_ldjob_stats", which matches as
// a prefix.
#include "tag_table.h"

#include "book_pages.h"
#include "inbox_pages.h"
#include "modem_pages.h"
#include "system_pages.h"
#include "trigger_pages.h"

namespace pagesmith {

// Supplies the list that ties each tag name to the function generating its output, together with a
// flag for matching by prefix. The vector is a local static: it is built on the first call, and
// later calls return a reference to the same object, which stays valid until the program ends its
// static objects. Since it is const, callers can search it but not add to it. The generators come
// from the included page modules, so a new tag needs its function declared in one of those headers
// and a row here.
const std::vector<TagEntry>& tag_table()
{
    // The name is the text matched against a tag and need not equal the function's name:
    // "ip-redirect" has a hyphen, which a C++ identifier cannot contain. Several names may share
    // one generator, as "phone_book_display", "phone_book_display_add" and
    // "phone_book_display_authusr" do. Exact comparison lets "phone_book" stand before
    // "phone_book_list" without catching it; with the flag set to true, the shorter name would
    // match the longer tags too. A prefix row therefore belongs after any exact row whose name
    // begins with the same text.
    static const std::vector<TagEntry> table = {
        {"networklist", tag_networklist, false},
        {"servicelist", tag_servicelist, false},
        {"service_type_array", tag_service_type_array, false},
        {"admin_networks", tag_admin_networks, false},
        {"admin_emailid", tag_admin_emailid, false},
        {"interface", tag_interface, false},
        {"interfacelist", tag_interfacelist, false},
        {"networklist_wointerface", tag_networklist_wointerface, false},
        {"confFileName", tag_confFileName, false},
        {"get_csv_file", tag_get_csv_file, false},
        {"get_csv_file_name", tag_get_csv_file_name, false},
        {"modelno", tag_modelno, false},
        {"model_info", tag_model_info, false},
        {"interface_info", tag_interface_info, false},
        {"product_info", tag_product_info, false},
        {"system_info", tag_system_info, false},
        {"admin_email_notify", tag_admin_email_notify, false},
        {"logs", tag_logs, false},
        {"redirect", tag_redirect, false},
        {"ip-redirect", tag_ip_redirect, false},
        {"http_access", tag_http_access, false},
        {"phone_book", tag_phone_book, false},
        {"allowednetworks", tag_allowednetworks, false},
        {"phone_book_name", tag_phone_book_name, false},
        {"international-dialing", tag_international_dialing, false},
        {"auth_list_broadcast", tag_auth_list_broadcast, false},
        {"phone_book_edit", tag_phone_book_edit, false},
        {"sms_users", tag_sms_users, false},
        {"group_list", tag_group_list, false},
        {"group", tag_group, false},
        {"phone_book_list", tag_phone_book_list, false},
        {"phone_book_display", tag_phone_book_display, false},
        {"phone_book_display_add", tag_phone_book_display, false},
        {"phone_book_display_authusr", tag_phone_book_display, false},
        {"sms_trigger_list", tag_sms_trigger_list, false},
        {"edit_broadcast_trigger", tag_edit_broadcast_trigger, false},
        {"group_display", tag_group_display, false},
        {"get_cellModem", tag_get_cellModem, false},
        {"get_adminModem", tag_get_adminModem, false},
        {"get_sms_inbox", tag_get_sms_inbox, false},
        {"get_sms_outbox", tag_get_sms_outbox, false},
        {"auth_users_list", tag_auth_users_list, false},
        {"pre_conf_sms", tag_pre_conf_sms, false},
        {"edit_pre_conf_sms", tag_edit_pre_conf_sms, false},
        {"action_triggers_list", tag_action_triggers_list, false},
        {"sms_stats", tag_sms_stats, false},
        {"get_sms_stats", tag_get_sms_stats, false},
        {"signal_display", tag_signal_display, false},
        {"totSentMsg", tag_totSentMsg, false},
        {"pop_up_pre_conf_sms", tag_pop_up_pre_conf_sms, false},
        {"csv_format_file", tag_csv_format_file, false},
        {"csv_format_file_status", tag_csv_format_file_status, false},
        {"disp_smssend", tag_disp_smssend, false},
        {"disp_smsinbox", tag_disp_smsinbox, false},
        {"disp_smsoutbox", tag_disp_smsoutbox, false},
        {"pop_auth_list", tag_pop_auth_list, false},
        {"check_user_level", tag_check_user_level, false},
        {"disp_homepage", tag_disp_homepage, false},
        {"disp_modem_index", tag_disp_modem_index, false},
        {"disp_priority_options", tag_disp_priority_options, false},
        {"disp_encoding_styles", tag_disp_encoding_styles, false},
        {"edit_action_trigger", tag_edit_action_trigger, false},
        {"lb_slave_config", tag_lb_slave_config, false},
        {"existing_ips", tag_existing_ips, false},
        {"lb_ldjob_stats", tag_lb_ldjob_stats, true},
        {"get_prod_variant", tag_get_prod_variant, false},
        {"get_spec_prod_variant", tag_get_spec_prod_variant, false},
        {"display_recvapi_state", tag_display_recvapi_state, false},
    };
    // Returning a reference avoids copying the rows on each lookup.
    return table;
}

} // namespace pagesmith
