// Stand-ins for the send path while it is not in the build: no request is
// packed, so the event loop answers "send-sms" with "ERROR".
#include "send_request.h"

namespace dispatchd {

int convert_send_request(const std::string&) { return 0; }
void send_job_to_modemd(const std::string&) {}

} // namespace dispatchd
