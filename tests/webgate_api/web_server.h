// The unit's web server for the interface tests and benchmark: lighttpd
// with a minimal configuration of its own around the interfaces' fragment
// (unit/www/api.conf), on the loopback address of the unit.
#pragma once

#include <cstdint>
#include <string>

#include "programs.h"

namespace api_test {

inline constexpr std::uint16_t kWebPort = 8080;
inline constexpr const char* kWebServerLog = "/var/log/lighttpd.error.log";

// Starts lighttpd and waits until the interfaces answer; false when they do not.
bool start_web_server(unit_test::Program& server);

} // namespace api_test
