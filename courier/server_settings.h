// The delivery client's settings and run state: the retry interval, the
// protocol, the enabled and busy flags, and the server settings of modem
// slot 1, which every post uses. Read once at start; only the "set-sms" and
// "set-sms-timer" requests change them afterwards.
#pragma once

#include <csignal>
#include <string>

namespace courier {

// Text settings are cut to this many characters.
inline constexpr std::size_t kMaxSettingText = 99;

struct ServerSettings {
    std::string hostname;
    int port = 80;
    std::string default_page;
    int send_enc = 0;
    int authentication = 0;
    std::string username;
    std::string password;
};

struct CourierState {
    int retry_interval = 0; // seconds; 0: no retry timer
    int protocol = 1;       // 1 HTTP, 0 TCP, anything else posts nothing
    bool enabled = false;
    ServerSettings slot1;
};

CourierState& courier_state();

// True while a kind-2 or kind-3 post runs; the timer handler reads it.
extern volatile std::sig_atomic_t g_busy;

// Reads one key of a server configuration file: the first line that begins
// with the key, the text after its first "=" up to the end of the line (lines
// count up to 255 characters). False when the file, the key or a value is
// missing.
bool read_server_setting(const char* path, const char* key, std::string& value);

// Loads the settings of modem slot 1 from "/var/config/http_server_conf_1",
// with the defaults for missing keys.
void load_server_settings(ServerSettings& settings);

// Decimal conversion as the system's peers expect it: leading spaces and a
// sign allowed, digits up to the first other character, nothing numeric is 0;
// clamped to the int range.
int decimal_value(const char* text);

// Cuts a text setting to its limit.
std::string setting_text(const char* text);

} // namespace courier
