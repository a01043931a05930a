// Stand-ins for incoming processing while it is not in the build: no
// message leads to an action and no request is taken as a trigger request.
#include "messageprocessor.h"

namespace dispatchd {

MessageAction run_message_action(const std::string&, Origin) { return {}; }
int api_ProcessTrigs(const std::string&) { return 0; }

} // namespace dispatchd
