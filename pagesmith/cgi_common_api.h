// The request clients of the pages: administration commands to dispatchd
// (UDP 127.0.0.1:20205), settings through the session-checked client, and
// the "get" queries of the configuration service (UDP 127.0.0.1:32000).
// Every exchange waits for its reply with a time-out, so a page never hangs
// on a dead daemon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagesmith {

// Sends the bare decimal length, then the command; the reply (at most 1023
// bytes), or nothing when no socket could be made or no reply came in time.
std::optional<std::string> send_server_command(std::string_view command);

// Sends a command for the session `session_id` (looked up in the session
// file): "TIMEOUT" without sending when the session does not exist; the
// dispatchd command words go to dispatchd with the 6-byte length, the rest
// to the configuration service. Nothing when no reply came.
std::optional<std::string> cli_set_parameter(std::string_view command, int session_id);

// One configuration-service query; its answer, or nothing.
std::optional<std::string> config_query(std::string_view query);

} // namespace pagesmith
