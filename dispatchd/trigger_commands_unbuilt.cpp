// Stand-in answers for the trigger-list commands while the trigger store is
// not in the build: every change and count is refused with "ERROR".
#include "trigger_commands.h"

namespace dispatchd {

std::string count_records(const std::string&) { return "ERROR"; }
std::string trigger_cmd_add(TriggerList, std::string_view) { return "ERROR"; }
std::string trigger_cmd_add_senders(const std::vector<NamePair>&) { return "ERROR"; }
std::string trigger_cmd_delete(TriggerList, std::string_view) { return "ERROR"; }
std::string trigger_cmd_remove_senders(const std::vector<NamePair>&) { return "ERROR"; }
// The parser puts "ERROR: " in front of this.
std::string trigger_cmd_edit(TriggerList, std::string_view) { return "ERROR"; }

} // namespace dispatchd
