// The page tags of the system, network and log pages.
#pragma once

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

} // namespace pagesmith
