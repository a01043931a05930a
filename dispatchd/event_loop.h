// The event loop of dispatchd: one select over the modem socket, the
// administration port and the load-balancing port, the signal flags, and
// the routing of every message to the unit that handles it.
#pragma once

#include <string>
#include <string_view>

namespace dispatchd {

enum class LoopEnd {
    fatal,     // a condition that ends the process with status 0
    terminate, // SIGTERM: status 1
};

LoopEnd start_waiting_on_select();

// One request of port 20205 (after framing) and its reply text (at most 599
// characters). `fatal` is set when the loop must end.
std::string route_admin_request(const std::string& request, bool& fatal);

// One message from modemd; false when the pass ends here.
bool route_modem_message(std::string_view text);

} // namespace dispatchd
