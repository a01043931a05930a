// Waiting with a time-out in tests. Time-outs here are real seconds, not the
// unit's scaled ones: they bound how long a test waits for something that
// should happen at once, and sanitizer builds need the slack.
#pragma once

#include <functional>

namespace unit_test {

inline constexpr double kWaitSeconds = 10.0;

// Polls `ready` until it is true (true) or the time-out has passed (false).
bool wait_until(const std::function<bool()>& ready, double timeout = kWaitSeconds);

} // namespace unit_test
