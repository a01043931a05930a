// Stand-in answers for the settings commands while the settings unit is not
// in the build: every command is refused with "ERROR".
#include "settings_commands.h"

namespace dispatchd {

std::string settings_get_international_dialing(std::optional<std::string>) { return "ERROR"; }
std::string settings_set_international_dialing(std::optional<std::string>, std::optional<std::string>)
{
    return "ERROR";
}
std::string settings_set_signal_strength_command(const std::string&, int) { return "ERROR"; }
std::string settings_reset_modem(int) { return "ERROR"; }
std::string settings_cancel_jobs(int) { return "ERROR"; }
std::string settings_set_courier_timer(const std::string&) { return "ERROR"; }
std::string settings_set_courier_status(const std::string&) { return "ERROR"; }

} // namespace dispatchd
