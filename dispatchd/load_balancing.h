// Load balancing with other units: messages of the local load-balancing
// program on port 20207 and the reports to it on port 20208.
//
// Implemented by load_balancing.cpp; until it is in the build,
// load_balancing_unbuilt.cpp ignores the messages: remove it from
// dispatchd/CMakeLists.txt when the unit is added.
#pragma once

#include <string>

namespace dispatchd {

void handle_lb_message(const std::string& datagram);

} // namespace dispatchd
