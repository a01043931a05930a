// The configuration service: a key=value store of the unit's settings.
//
// Keys are plain words and values one line, so that nothing a page sends
// can add lines of its own to a settings file.
#include "config_service.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <vector>

#include "cm/cli_common_api.h"
#include "model.h"

namespace unit_services {

namespace {

// Answers the unit's "get" and "set" requests from settings files, which are its only state;
// nothing is remembered here between requests. handle_config_request peels words off the request
// with next_word, each call moving the rest forward, so the order of those calls is the grammar. A
// "get" tries the platform's own values first and the settings store second. A "set" goes to the
// store, except for the signal command, which goes to a modem's file. Keys and values are checked
// before they are written.
bool plain_key(std::string_view key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// An empty value passes. The limit of 200 bytes fits the 256-byte buffer of stored_value with its
// closing zero.
bool one_line(std::string_view value)
{
    return value.size() <= 200 && value.find_first_of("\r\n") == std::string_view::npos;
}

// Cuts the first word off `rest` and returns it as a view into the same text, which must therefore
// outlive it. Only spaces separate words. When nothing but spaces is left, both the result and
// `rest` are empty, which is how callers notice the end.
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
    // Just one space after the word is dropped; more are skipped by the next call.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

std::string stored_value(const char* path, const std::string& key)
{
    // A failed lookup gives an empty string, so callers can't tell a missing key from an empty
    // value.
    char value[256] = {};
    if (!quillon::cli_get_value(path, key.c_str(), value, sizeof value))
        return {};
    return value;
}

// The words of the first non-comment line of a platform file that begins
// with `first`.
std::vector<std::string> platform_line(const char* path, std::string_view first)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> words;
        std::string_view rest = line;
        for (auto w = next_word(rest); !w.empty(); w = next_word(rest))
            words.emplace_back(w);
        // The whole first word must match, so a line starting "#Port" is passed over when "Port"
        // is asked for. A file that can't be opened yields no lines and thus no words.
        if (!words.empty() && words[0] == first)
            return words;
    }
    return {};
}

std::string first_line_of(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// An index past the end gives an empty string, so callers need not check whether the line was
// found or how long it is.
std::string word_at(const std::vector<std::string>& words, std::size_t i)
{
    return i < words.size() ? words[i] : std::string();
}

// The modem number of a per-modem query (the first page argument), 1 by
// default; 0 when it is not a modem number.
int modem_number(std::string_view arguments)
{
    // `arguments` is a copy of the view, so the caller's own is not moved. The string gives strtol
    // the closing zero it needs.
    const std::string number(next_word(arguments));
    if (number.empty())
        return 1;
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    // "3" gives 3; "3x" stops at the x and gives 0, as does "9".
    return *end == '\0' && n >= 1 && n <= 8 ? static_cast<int>(n) : 0;
}

std::string modem_setting(std::string_view arguments, const char* key)
{
    const int modem = modem_number(arguments);
    if (modem == 0)
        return {};
    char path[64];
    // Modem 1 reads "mdm0_initstrings", modem 8 "mdm7_initstrings".
    std::snprintf(path, sizeof path, "/var/config/mdm%d_initstrings", modem - 1);
    return stored_value(path, key);
}

// Values the pages show that live in the platform's own files rather than
// in the settings store.
std::optional<std::string> platform_value(std::string_view name, std::string_view arguments)
{
    if (name == "lan_ip" || name == "lan_mask") {
        const auto w = platform_line("/var/config/interfaces", "eth1");
        // The words are the interface, its mode, the address and the mask. With a mode other than
        // "static" the answer is empty.
        return word_at(w, 1) == "static" ? word_at(w, name == "lan_ip" ? 2 : 3) : std::string();
    }
    if (name == "wan1_mode")
        return word_at(platform_line("/var/config/interfaces", "eth0"), 1);
    if (name == "http_port") {
        const std::string port = word_at(platform_line("/var/config/boa.conf", "Port"), 1);
        return port.empty() ? std::string("80") : port;
    }
    if (name == "model")
        return first_line_of("/var/run/model-no");
    if (name == "modem_count")
        return std::to_string(quillon::get_modem_count());
    if (name == "version")
        return std::string(quillon::get_version());
    if (name == "modem_status")
        return modem_setting(arguments, "status");
    if (name == "modem_sim_number")
        return modem_setting(arguments, "sim_number");
    if (name == "modem_signal_cmd")
        return modem_setting(arguments, "signal_strength_cmd");
    // Nothing means the name is not a platform value and the store may be asked; an empty string
    // means it is one but has no content, and ends the search.
    return std::nullopt;
}

std::string get_setting(std::string_view name, std::string_view arguments)
{
    if (!plain_key(name))
        return {};
    // Platform names win over a stored key of the same name.
    if (auto value = platform_value(name, arguments))
        return *value;
    return stored_value(kUnitSettings, std::string(name));
}

// "set signal_strength_cmd M CMD": modems are numbered from 1, files by index.
void set_signal_strength_command(std::string_view rest)
{
    const std::string number(next_word(rest));
    char* end = nullptr;
    const long modem = std::strtol(number.c_str(), &end, 10);
    // A bad number or command is dropped in silence, since this request has no reply.
    if (number.empty() || *end != '\0' || modem < 1 || modem > 8)
        return;
    // The command is a single word; what follows a space is ignored.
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
    if (verb == "get") {
        const std::string_view name = next_word(rest);
        return get_setting(name, rest);
    }
    if (verb == "set") {
        const std::string_view key = next_word(rest);
        // Taken out before the general case, which would file the key in the unit's store and send
        // a reply.
        if (key == "signal_strength_cmd") {
            set_signal_strength_command(rest);
            return std::nullopt;
        }
        // Only the spaces in front are dropped, so a value may hold spaces: "set title Front
        // desk" stores "Front  desk".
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
