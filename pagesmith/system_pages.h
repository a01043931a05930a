// The page tags of the system, network and log pages.
#pragma once

#include <string>

#include "tag_table.h"

namespace pagesmith {

void tag_networklist(const TagWords& words);
void tag_servicelist(const TagWords& words);
void tag_service_type_array(const TagWords& words);
void tag_admin_networks(const TagWords& words);
void tag_admin_emailid(const TagWords& words);
void tag_interface(const TagWords& words);
void tag_interfacelist(const TagWords& words);
void tag_networklist_wointerface(const TagWords& words);
void tag_confFileName(const TagWords& words);
void tag_get_csv_file(const TagWords& words);
void tag_get_csv_file_name(const TagWords& words);
void tag_modelno(const TagWords& words);
void tag_model_info(const TagWords& words);
void tag_interface_info(const TagWords& words);
void tag_product_info(const TagWords& words);
void tag_system_info(const TagWords& words);
void tag_admin_email_notify(const TagWords& words);
void tag_logs(const TagWords& words);
void tag_redirect(const TagWords& words);
void tag_ip_redirect(const TagWords& words);
void tag_http_access(const TagWords& words);

// The send interface's status log, written to `report_path` from the status
// records: the sent report (`failures` false) leaves out errors and refusals,
// the failure report keeps only them. False when the report could not be
// written.
bool build_api_status_report(bool failures, const std::string& report_path);

// The counter rows of the unit's interfaces, read from a file laid out as
// "/proc/net/dev".
void print_interface_rows(const std::string& dev_path);

} // namespace pagesmith
