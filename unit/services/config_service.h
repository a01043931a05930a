// The unit's configuration service on UDP 127.0.0.1:32000: it keeps the
// unit's settings as key=value lines in "/var/config/unit_settings",
// answers the pages' "get" queries from them, stores the settings it is
// sent, and files a modem's signal-strength command in that modem's
// settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace unit_services {

inline constexpr const char* kUnitSettings = "/var/config/unit_settings";

// One request (the datagram up to its first zero byte). The reply to send
// back, or none when the sender awaits nothing.
//   "get NAME [page arguments]"     -> the value of NAME (the vocabulary is
//                                      in unit/README.md), empty when unknown
//   "set signal_strength_cmd M CMD" -> key signal_strength_cmd of
//                                      "/var/config/mdm<M-1>_initstrings"; no reply
//   "set KEY VALUE"                 -> KEY=VALUE in the store; "SUCCESS"
//   anything else                   -> an empty reply
std::optional<std::string> handle_config_request(std::string_view request);

} // namespace unit_services
