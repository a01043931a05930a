// Supervision of the modem process: starting modemd, the device list, the
// enabled flag of a modem, the modem command ports, restarts and dial-out.
//
// supervision.cpp starts modemd and sends modem commands; the restart check
// and dial-out come with supervision_restart.cpp. Until that is in the build,
// supervision_unbuilt.cpp restarts nothing and refuses dial-out: remove it
// from dispatchd/CMakeLists.txt when the unit is added.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace dispatchd {

// Writes "/var/run/wirelessmodems" for the modem count (one device a line).
bool write_device_list(int modem_count);

// The `status` key of the modem's settings file reads "enable".
bool read_modem_enabled(int modem_index);

// Starts "/bin/modemd <device>"; the child's pid, or -1.
pid_t spawn_modemd_for_modem(const std::string& device);

// The command port of a modem number 1 to 8 (40411 for the eighth); 0
// outside that range.
std::uint16_t modem_command_port(int modem_number);

// Pauses 2 seconds, then sends the command in a zero-filled 100-byte
// datagram to the modem's port. "SUCCESS", or "ERROR" without a socket.
std::string send_modem_command(const std::string& command, int modem_number);

// The restart check after SIGCHLD.
void check_modemd();

// "DialoutRequest <device>" and "DialoutRelease <device>": false when the
// pid table cannot be opened (the event loop then ends).
bool dialout_request(const std::string& device);
bool dialout_release(const std::string& device);

} // namespace dispatchd
