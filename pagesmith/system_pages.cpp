// The page tags of the system, network and log pages. Not written yet: until they are, each
// of these tags prints nothing.
#include "system_pages.h"

namespace pagesmith {

void tag_networklist(const TagWords&) {}
void tag_servicelist(const TagWords&) {}
void tag_service_type_array(const TagWords&) {}
void tag_admin_networks(const TagWords&) {}
void tag_admin_emailid(const TagWords&) {}
void tag_interface(const TagWords&) {}
void tag_interfacelist(const TagWords&) {}
void tag_networklist_wointerface(const TagWords&) {}
void tag_confFileName(const TagWords&) {}
void tag_get_csv_file(const TagWords&) {}
void tag_get_csv_file_name(const TagWords&) {}
void tag_modelno(const TagWords&) {}
void tag_model_info(const TagWords&) {}
void tag_interface_info(const TagWords&) {}
void tag_product_info(const TagWords&) {}
void tag_system_info(const TagWords&) {}
void tag_admin_email_notify(const TagWords&) {}
void tag_logs(const TagWords&) {}
void tag_redirect(const TagWords&) {}
void tag_ip_redirect(const TagWords&) {}
void tag_http_access(const TagWords&) {}

} // namespace pagesmith
