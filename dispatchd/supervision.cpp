// Starting the modem process and sending it administration commands.
//
// Only the device list and the start are done here; the restart check and
// dial-out keep the pid table (supervision.h).
#include "supervision.h"

#include <cstdio>
#include <cstring>

#include "clock.h"
#include "files.h"
#include "parsing.h"
#include "paths.h"
#include "process.h"
#include "sockets.h"

namespace dispatchd {

bool write_device_list(int modem_count)
{
    quillon::remove_file(kDeviceList);
    std::string list;
    if (modem_count <= 1) {
        list = std::string(kModemDevice) + "\n";
    } else {
        for (int i = 0; i < modem_count && i < kMaxModems; ++i)
            list += std::string("/dev/ttyMU1") + static_cast<char>('a' + i) + "\n";
    }
    return quillon::write_file(kDeviceList, list);
}

bool read_modem_enabled(int modem_index)
{
    char path[64];
    std::snprintf(path, sizeof path, kModemSettingsPattern, modem_index);
    char value[64] = {};
    if (quillon::get_config_value(path, "status", value, sizeof value) != 0)
        return false;
    return std::strcmp(value, "enable") == 0;
}

pid_t spawn_modemd_for_modem(const std::string& device)
{
    std::fprintf(stderr, "debug: %s: %s(dev_name:[%s]\n", "supervision.c", __func__, device.c_str());
    quillon::SpawnOptions options;
    options.null_input = true;
    return quillon::start_program({kModemProgram, device}, options);
}

std::uint16_t modem_command_port(int modem_number)
{
    if (modem_number < 1 || modem_number > 8)
        return 0;
    // The eighth modem listens on 40411, not 40410.
    return modem_number == 8 ? 40411 : static_cast<std::uint16_t>(kModemCommandPort + modem_number - 1);
}

std::string send_modem_command(const std::string& command, int modem_number)
{
    // A modem process just started or reset needs a moment before it reads.
    quillon::pause_seconds(2);
    quillon::UdpDatagram socket;
    if (!socket.open())
        return "ERROR";
    const std::uint16_t port = modem_command_port(modem_number);
    if (port != 0) {
        std::string datagram(100, '\0');
        std::memcpy(datagram.data(), command.data(), std::min<std::size_t>(command.size(), 99));
        socket.send_to(port, datagram);
    }
    return "SUCCESS";
}

} // namespace dispatchd
