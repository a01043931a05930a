// Administration commands for a modem process over UDP.
#include "modem_commands.h"

#include "clock.h"
#include "paths.h"
#include "server_state.h"
#include "sockets.h"

#include "debug.h"

namespace dispatchd {

std::uint16_t modem_command_port(int modem_number)
{
    if (modem_number < 1 || modem_number > kMaxModems)
        return 0;
    // The eighth modem listens on 40411, not 40410.
    if (modem_number == 8)
        return 40411;
    return static_cast<std::uint16_t>(kModemCommandPort + modem_number - 1);
}

std::string send_modem_command(const quillon::ModemCommand& command, int modem_number)
{
    quillon::pause_seconds(2);
    // Modem processes take commands only from the privileged port of
    // modemd_cmd_fd, so every command goes out through it.
    auto& sender = endpoints().modemd_cmd;
    if (!sender.valid() && !open_modemd_command_sender())
        return "ERROR";
    const std::uint16_t port = modem_command_port(modem_number);
    if (port == 0) {
        QUILLON_DEBUG("no command port for modem number %d", modem_number);
        return "SUCCESS";
    }
    sender.send_to(port, quillon::encode_modem_command(command));
    return "SUCCESS";
}

} // namespace dispatchd
