// Failed log-ins, counted per remote address in the web front's own
// directory: each failure is answered late, and an address with too many
// recent failures is refused at once without a password check, so a flood
// neither guesses passwords nor ties up the unit with hashing.
#pragma once

#include <ctime>
#include <string_view>

namespace webgate {

inline constexpr const char* kFailureFile = "/var/run/webgate/failures";
inline constexpr int kFailureWindowSeconds = 10 * 60;
inline constexpr int kMaxFailures = 10;

// True when the address may try a log-in now.
bool login_allowed(std::string_view address, std::time_t now);

// Counts one failure of the address.
void record_login_failure(std::string_view address, std::time_t now);

// A successful log-in forgets the address's failures.
void forget_login_failures(std::string_view address);

} // namespace webgate
