// A budget for log lines that outside input can cause: a flood of garbage
// must cost a few lines and a count, never a line per datagram, or any local
// process could fill "/var" through the system log.
//
// Up to `burst` lines are let through in every window of `window` system
// seconds (clock module time); the rest are only counted, and the next line
// let through carries that count so the reader knows how many were dropped.
#pragma once

#include "clock.h"

namespace quillon {

class RateLimitedLog {
public:
    explicit RateLimitedLog(int burst = 10, double window = 60) : burst_(burst), window_(window) {}

    // True when a line may be written now. `suppressed` is set to the number
    // of lines held back since the last one let through (0 when none were),
    // so the caller can say so in that line.
    bool allow(long& suppressed) { return allow_at(monotonic_seconds(), suppressed); }

    // The same at a given time, for tests.
    bool allow_at(double now, long& suppressed)
    {
        suppressed = 0;
        if (!started_ || now - window_start_ >= window_ || now < window_start_) {
            started_ = true;
            window_start_ = now;
            used_ = 0;
        }
        if (used_ >= burst_) {
            ++held_back_;
            return false;
        }
        ++used_;
        suppressed = held_back_;
        held_back_ = 0;
        return true;
    }

    long held_back() const { return held_back_; }

private:
    int burst_;
    double window_;
    bool started_ = false;
    double window_start_ = 0;
    int used_ = 0;
    long held_back_ = 0;
};

} // namespace quillon

// Writes a line through LOG_MACRO (a program's own debug macro) when the
// limiter lets it through, preceded by the count of lines held back before it.
#define QUILLON_LIMITED_LOG(limiter, LOG_MACRO, fmt, ...)                               \
    do {                                                                                \
        long quillon_held_back_ = 0;                                                    \
        if ((limiter).allow(quillon_held_back_)) {                                      \
            if (quillon_held_back_ > 0)                                                 \
                LOG_MACRO("%ld similar lines suppressed", quillon_held_back_);          \
            LOG_MACRO(fmt __VA_OPT__(, ) __VA_ARGS__);                                   \
        }                                                                               \
    } while (0)
