// Administration commands for a modem process, to the command port of the
// modem's number (the datagrams are wire.h's). They are not acknowledged; a
// modem process that is not running loses them.
#pragma once

#include <cstdint>
#include <string>

#include "wire.h"

namespace dispatchd {

// The command port of a modem number 1 to 8: 40403 to 40409, and 40411 for
// the eighth; 0 outside that range.
std::uint16_t modem_command_port(int modem_number);

// Pauses 2 seconds (a modem process just started or reset needs a moment
// before it reads), then sends the command to the modem's port from
// modemd_cmd_fd (opened here when it is not yet). "SUCCESS", also when the
// send fails or the number has no port; "ERROR" when no socket can be made.
std::string send_modem_command(const quillon::ModemCommand& command, int modem_number);

} // namespace dispatchd
