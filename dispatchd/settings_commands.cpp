// The settings commands: the international-dialing restriction that every
// modem enforces, a modem's signal-strength command, a modem reset,
// cancelling waiting jobs, and courier's timer and on/off switch. Each
// command rewrites its settings file and tells the component that acts on
// it.
//
// Modem commands wait their 2 seconds before they go out (through the
// clock), so an eight-modem unit takes about 16 seconds to be told a new
// digit limit; the loop serves nothing else meanwhile, as on the unit.
#include "settings_commands.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Parse_Cgi.h"
#include "clock.h"
#include "cm/cli_common_api.h"
#include "courier_supervision.h"
#include "debug.h"
#include "files.h"
#include "job_file.h"
#include "paths.h"
#include "process.h"
#include "server_state.h"
#include "sockets.h"
#include "modem_commands.h"

namespace dispatchd {

namespace {


// The lines of a text file, without their line feeds.
std::vector<std::string> lines_of(const std::string& content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

// The text after "key=" on the first line that contains `word`; none when
// no line does.
std::optional<std::string> value_on_line_with(const std::vector<std::string>& lines, std::string_view word,
                                              std::string_view key)
{
    for (const std::string& line : lines) {
        if (line.find(word) == std::string::npos)
            continue;
        const std::size_t at = line.find(key);
        return at == std::string::npos ? std::string{} : line.substr(at + key.size());
    }
    return std::nullopt;
}

void tell_every_modem_the_digit_limit()
{
    const quillon::ModemCommand command{quillon::ModemCommandKind::international_dialing, {},
                                        server_state().max_digits};
    for (int modem = 1; modem <= server_state().modem_count; ++modem)
        send_modem_command(command, modem);
}

} // namespace

std::string settings_get_international_dialing(std::optional<std::string> setting)
{
    if (!setting)
        return std::string(kSuccess);
    std::string content;
    if (*setting != "dialing" && *setting != "max-digits")
        return std::string(kSuccess);
    if (!quillon::read_file(kInternationalDialing, content))
        return std::string(kSuccess);
    const auto lines = lines_of(content);
    if (*setting == "dialing") {
        const auto value = value_on_line_with(lines, "int-dialing", "int-dialing=");
        if (value) {
            if (*value == "enable") {
                reply_text().set("checked");
            } else {
                reply_text().set("");
                server_state().max_digits = 0;
            }
        }
    } else {
        const auto value = value_on_line_with(lines, "max-digits", "max-digits=");
        if (value)
            reply_text().set(std::to_string(std::atoi(value->c_str())));
    }
    return std::string(kSuccess);
}

std::string settings_set_international_dialing(std::optional<std::string> setting, std::optional<std::string> value)
{
    if (!setting || !value)
        return std::string(kSuccess);
    const bool dialing = *setting == "dialing";
    if (!dialing && *setting != "max-digits")
        return std::string(kSuccess);
    std::string content;
    if (!quillon::read_file(kInternationalDialing, content))
        return std::string(kSuccess);

    auto& state = server_state();
    std::string rewritten;
    if (dialing) {
        const std::string v = first_line(*value);
        const bool disable = v == "disable";
        for (const std::string& line : lines_of(content)) {
            if (line.find("int-dialing") != std::string::npos)
                rewritten += "int-dialing=" + v + "\n";
            else if (disable)
                rewritten += "max-digits=0\n";
            else
                rewritten += line + "\n";
        }
        if (disable)
            state.max_digits = 0;
    } else {
        const int digits = std::atoi(value->c_str());
        for (const std::string& line : lines_of(content)) {
            if (line.find("max-digits") != std::string::npos)
                rewritten += "max-digits=" + std::to_string(digits) + "\n";
            else
                rewritten += line + "\n";
        }
        state.max_digits = digits;
    }
    // Replaced through a temporary file beside it, so modemd never reads
    // half a file.
    if (!quillon::replace_file(kInternationalDialing, rewritten))
        return std::string(kSuccess);
    tell_every_modem_the_digit_limit();
    return std::string(kSuccess);
}

std::string settings_set_signal_strength_command(const std::string& command, int modem_number)
{
    char text[160];
    std::snprintf(text, sizeof text, "set signal_strength_cmd %d %s", modem_number, command.c_str());
    send_to_config_service(text);
    send_modem_command({quillon::ModemCommandKind::signal_strength, command, 0}, modem_number);
    return std::string(kSuccess);
}

std::string settings_reset_modem(int modem_number)
{
    send_modem_command({quillon::ModemCommandKind::reset_modem, {}, 0}, modem_number);
    return std::string(kSuccess);
}

std::string settings_cancel_jobs(int priority)
{
    return cancel_jobs(priority);
}

std::string settings_set_courier_timer(const std::string& seconds)
{
    sendmessagetocourier("set-sms-timer  " + seconds + "^|^");
    set_config_value(kHttpServerConf, "timeout", seconds);
    return std::string(kSuccess);
}

std::string settings_set_courier_status(const std::string& status)
{
    char current[40] = {};
    if (quillon::cli_get_value(kHttpServerConf, "status", current, sizeof current) != 1)
        current[0] = '\0';
    set_config_value(kHttpServerConf, "status", status);
    const std::string was = current;
    if (status == "disable" && was == "enable") {
        send_control_to_vaultd(kInboxDeliverySwitchType, 0);
        courier_stop();
    } else if (status == "enable" && was == "disable") {
        send_control_to_vaultd(kInboxDeliverySwitchType, 1);
        quillon::pause_seconds(2);
        courier_start();
    }
    return std::string(kSuccess);
}

int set_config_value(const std::string& path, const std::string& key, const std::string& value)
{
    // The common key=value writer: 255 characters a line, a temporary file
    // beside the target renamed over it, and a file that exists but cannot
    // be read is never replaced by a single line.
    return quillon::cli_set_value(path.c_str(), key.c_str(), first_line(value).c_str()) == 1 ? 0 : -1;
}

int sendmessagetocourier(const std::string& text)
{
    quillon::UnixDatagram socket;
    if (!socket.open())
        return -1;
    std::string datagram = text;
    datagram.push_back('\0');
    socket.send_to(kCourierSocket, datagram);
    QUILLON_DEBUG("After Sending Message");
    return 0;
}

int send_to_config_service(const std::string& text)
{
    quillon::UdpDatagram socket;
    if (!socket.open())
        return -1;
    std::string datagram = text;
    datagram.push_back('\0');
    return socket.send_to(kConfigServicePort, datagram) == static_cast<ssize_t>(datagram.size()) ? 0 : -1;
}

} // namespace dispatchd
