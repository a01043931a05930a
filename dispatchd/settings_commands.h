// The settings commands of the administration protocol: international
// dialing, a modem's signal-strength command, modem reset, cancelling
// waiting jobs, and the delivery client's timer and on/off switch.
//
// Parse_Cgi parses the fields; these functions change the settings files,
// tell the components and give the reply. The in-memory digit limit sent to
// the modems is `max_digits` of the server state.
#pragma once

#include <optional>
#include <string>

#include "unit_paths.h"

namespace dispatchd {

// "get-sms international-dialing dialing^|^" or "max-digits^|^"; `setting`
// is empty when no field was given.
std::string settings_get_international_dialing(std::optional<std::string> setting);
// "add-sms international-dialing name^|^value^|^"; either may be missing.
std::string settings_set_international_dialing(std::optional<std::string> setting, std::optional<std::string> value);
// "add-sms modem W1 W2 W3 M": W2 is the signal-strength command of modem M.
std::string settings_set_signal_strength_command(const std::string& command, int modem_number);
// "sms-modem-reset M".
std::string settings_reset_modem(int modem_number);
// "sms-jobs-cancel P": 0 for every priority.
std::string settings_cancel_jobs(int priority);
// "set-sms-http set-sms-timer S ".
std::string settings_set_courier_timer(const std::string& seconds);
// "set-sms-http set-sms-status enable|disable ".
std::string settings_set_courier_status(const std::string& status);

using quillon::kHttpServerConf;

// Sets `key` to `value` in a key=value file: the line "key=..." is replaced
// (or the line appended; a missing file is created with just that line).
// The value is kept to its first line. 0 written, -1 when it cannot be.
int set_config_value(const std::string& path, const std::string& key, const std::string& value);

// The text with its terminating zero byte to courier's socket
// "/var/run/UNIXSOCKETHTTP"; no reply is awaited. 0, or -1 without a socket.
int sendmessagetocourier(const std::string& text);

// The text with its terminating zero byte to the configuration service on
// UDP port 32000. 0, or -1 when it cannot be sent.
int send_to_config_service(const std::string& text);

} // namespace dispatchd
