// Stand-ins for the restart check and dial-out while they are not in the
// build: an ended modemd is not restarted and the modem is never lent.
#include "supervision.h"

namespace dispatchd {

void check_modemd() {}
// Dial-out is refused without touching the pid table; the loop goes on.
bool dialout_request(const std::string&) { return true; }
bool dialout_release(const std::string&) { return true; }

} // namespace dispatchd
