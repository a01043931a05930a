// The settings commands of the administration protocol: international
// dialing, a modem's signal-strength command, modem reset, cancelling
// waiting jobs, and the delivery client's timer and on/off switch.
//
// Parse_Cgi parses the fields; these functions change the settings files,
// tell the components and give the reply. Implemented by the settings unit
// (settings_commands.cpp); until it is in the build,
// settings_commands_unbuilt.cpp answers "ERROR": remove that file from
// dispatchd/CMakeLists.txt when the unit is added.
#pragma once

#include <optional>
#include <string>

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

} // namespace dispatchd
