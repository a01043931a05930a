// The configuration service: a key=value store of the unit's settings.
//
// Keys are plain words and values one line, so that nothing a page sends
// can add lines of its own to a settings file.
#include "config_service.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "cm/cli_common_api.h"

namespace unit_services {

namespace {

bool plain_key(std::string_view key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

bool one_line(std::string_view value)
{
    return value.size() <= 200 && value.find_first_of("\r\n") == std::string_view::npos;
}

std::string_view next_word(std::string_view& rest)
{
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

std::string get_setting(std::string_view name)
{
    if (!plain_key(name))
        return {};
    char value[256] = {};
    if (!quillon::cli_get_value(kUnitSettings, std::string(name).c_str(), value, sizeof value))
        return {};
    return value;
}

// "set signal_strength_cmd M CMD": modems are numbered from 1, files by index.
void set_signal_strength_command(std::string_view rest)
{
    const std::string number(next_word(rest));
    char* end = nullptr;
    const long modem = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || modem < 1 || modem > 8)
        return;
    const std::string command(next_word(rest));
    if (command.empty() || !one_line(command))
        return;
    char path[64];
    std::snprintf(path, sizeof path, "/var/config/mdm%ld_initstrings", modem - 1);
    quillon::cli_set_value(path, "signal_strength_cmd", command.c_str());
}

} // namespace

std::optional<std::string> handle_config_request(std::string_view request)
{
    request = request.substr(0, request.find('\0'));
    std::string_view rest = request;
    const std::string_view verb = next_word(rest);
    if (verb == "get")
        return get_setting(next_word(rest));
    if (verb == "set") {
        const std::string_view key = next_word(rest);
        if (key == "signal_strength_cmd") {
            set_signal_strength_command(rest);
            return std::nullopt;
        }
        const auto start = rest.find_first_not_of(' ');
        const std::string_view value = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
        if (!plain_key(key) || !one_line(value))
            return std::string("ERROR");
        if (!quillon::cli_set_value(kUnitSettings, std::string(key).c_str(), std::string(value).c_str()))
            return std::string("ERROR");
        return std::string("SUCCESS");
    }
    return std::string();
}

} // namespace unit_services
