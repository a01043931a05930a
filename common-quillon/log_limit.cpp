// The window counter behind LogLimit.
#include "log_limit.h"

#include "clock.h"

namespace quillon {

// Counts lines in a window that opens with the first call after the old one ran out; the held-back
// count survives a new window until a line goes out.
bool LogLimit::allow(unsigned long& suppressed)
{
    suppressed = 0;
    const double now = monotonic_seconds();
    if (window_start_ < 0 || now - window_start_ >= window_) {
        window_start_ = now;
        used_ = 0;
    }
    if (used_ >= burst_) {
        ++held_;
        return false;
    }
    ++used_;
    suppressed = held_;
    held_ = 0;
    return true;
}

} // namespace quillon
