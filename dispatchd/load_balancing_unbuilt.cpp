// Stand-in for load balancing while it is not in the build: the messages of
// the load-balancing program are received and dropped.
#include "load_balancing.h"

namespace dispatchd {

void handle_lb_message(const std::string&) {}

} // namespace dispatchd
