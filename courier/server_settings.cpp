// Server settings and the client's run state.
#include "server_settings.h"

#include "parsing.h"
#include "paths.h"
#include "unique_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace courier {

// Holds the client's single run state and busy flag, and fills the server settings from a file of
// key=value lines. load_server_settings asks read_server_setting for one key at a time, and each
// call opens the file anew. Texts and numbers then pass through setting_text and decimal_value,
// except the default page, which is kept uncut. The flag has a type that a signal handler may
// read.
volatile std::sig_atomic_t g_busy = 0;

CourierState& courier_state()
{
    static CourierState state;
    return state;
}

bool read_server_setting(const char* path, const char* key, std::string& value)
{
    quillon::UniqueFile file(std::fopen(path, "re"));
    if (!file)
        return false;
    std::size_t key_length = std::strlen(key);
    // 255 characters a line; the rest of a longer line is read as lines of
    // its own, which never begin with a key we look for in practice.
    char line[256];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        if (std::strncmp(line, key, key_length) != 0)
            continue;
        line[std::strcspn(line, "\r\n")] = '\0';
        const char* equals = std::strchr(line, '=');
        // The first matching line decides: an empty "port=" returns false even if a later line
        // holds a number, and the caller's value stays untouched.
        if (equals == nullptr || equals[1] == '\0')
            return false;
        value = equals + 1;
        return true;
    }
    return false;
}

int decimal_value(const char* text)
{
    if (text == nullptr)
        return 0;
    return static_cast<int>(std::clamp<long long>(quillon::leading_number(text), INT_MIN, INT_MAX));
}

std::string setting_text(const char* text)
{
    std::string s = text == nullptr ? std::string() : std::string(text);
    if (s.size() > kMaxSettingText)
        s.resize(kMaxSettingText);
    return s;
}

void load_server_settings(ServerSettings& settings)
{
    // Resetting first keeps a repeated load from holding on to old values: a port no longer in the
    // file goes back to 80.
    settings = ServerSettings{};
    std::string value;
    if (read_server_setting(kHttpServerConf1, "hostname", value))
        settings.hostname = setting_text(value.c_str());
    if (read_server_setting(kHttpServerConf1, "port", value))
        settings.port = decimal_value(value.c_str());
    if (read_server_setting(kHttpServerConf1, "default-page", value))
        settings.default_page = value;
    if (read_server_setting(kHttpServerConf1, "authentication", value))
        settings.authentication = decimal_value(value.c_str());
    if (read_server_setting(kHttpServerConf1, "username", value))
        settings.username = setting_text(value.c_str());
    if (read_server_setting(kHttpServerConf1, "password", value))
        settings.password = setting_text(value.c_str());
    if (read_server_setting(kHttpServerConf1, "send-enc", value))
        settings.send_enc = decimal_value(value.c_str());
}

} // namespace courier
