// Scaled time for the whole system: one seam for sleeping, waiting on
// descriptors and interval timers, so tests can run the real pacing faster.
#include "clock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/time.h>

namespace quillon {

namespace {

// Accepts only a finite number of at least 1 that takes up the whole text: "10" gives 10, while
// "0.5", "10x" and "inf" give 1. Time can thus be sped up but never slowed down.
double read_scale()
{
    const char* text = std::getenv("UNIT_TIME_SCALE");
    if (text == nullptr || *text == '\0')
        return 1.0;
    char* end = nullptr;
    double n = std::strtod(text, &end);
    // Written as !(n >= 1.0) so that NaN, which fails every comparison, is refused too.
    if (end == text || *end != '\0' || !(n >= 1.0) || !std::isfinite(n))
        return 1.0;
    return n;
}

// Splits into whole seconds and truncated microseconds: 2.5 becomes 2 s and 500000 us. Negative
// input counts as zero.
timeval to_timeval(double real_seconds)
{
    if (real_seconds < 0)
        real_seconds = 0;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(real_seconds);
    tv.tv_usec = static_cast<suseconds_t>((real_seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    // A non-zero duration never rounds down to "disarm" or "poll".
    if (tv.tv_sec == 0 && tv.tv_usec == 0 && real_seconds > 0)
        tv.tv_usec = 1;
    return tv;
}

double real_seconds_for(double system_seconds) { return system_seconds / time_scale(); }

double timespec_seconds(const timespec& ts) { return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9; }

} // namespace

double time_scale()
{
    // Initialised on the first call, so changing the environment variable afterwards has no
    // effect.
    static const double scale = read_scale();
    return scale;
}

void pause_seconds(double seconds, bool interruptible)
{
    if (seconds <= 0)
        return;
    // With a scale of 10, a pause of 30 system seconds sleeps 3 real ones.
    double real = real_seconds_for(seconds);
    timespec want{};
    want.tv_sec = static_cast<time_t>(real);
    want.tv_nsec = static_cast<long>((real - static_cast<double>(want.tv_sec)) * 1e9);
    timespec left{};
    // On a signal nanosleep stores the unslept time in `left`; sleeping on with that keeps the
    // total length instead of starting over.
    while (nanosleep(&want, &left) == -1 && errno == EINTR) {
        if (interruptible)
            return;
        want = left;
    }
}

int select_for(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, double seconds)
{
    // A null time-out makes select block without limit, whereas zero seconds makes it poll once
    // and return.
    if (seconds < 0)
        return select(nfds, readfds, writefds, exceptfds, nullptr);
    timeval tv = to_timeval(real_seconds_for(seconds));
    return select(nfds, readfds, writefds, exceptfds, &tv);
}

// `fd` must lie between 0 and FD_SETSIZE - 1, the range an fd_set can hold. End of file also
// counts as readable.
int wait_readable(int fd, double seconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int n = select_for(fd + 1, &set, nullptr, nullptr, seconds);
    if (n < 0)
        return -1;
    return n > 0 ? 1 : 0;
}

// The zeroed structure stands for "off": a `first` of 0 leaves it_value zero, which disarms the
// timer whatever `interval` is.
int set_interval_timer(double first, double interval)
{
    itimerval it{};
    if (first > 0)
        it.it_value = to_timeval(real_seconds_for(first));
    if (interval > 0)
        it.it_interval = to_timeval(real_seconds_for(interval));
    return setitimer(ITIMER_REAL, &it, nullptr);
}

double monotonic_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Multiplying undoes the division in real_seconds_for, so 3 real seconds at scale 10 measure
    // as 30, comparable with the durations passed to pause_seconds.
    return timespec_seconds(ts) * time_scale();
}

// A `then` in the future gives a negative result; nothing is clamped here.
double seconds_since(std::time_t then)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (timespec_seconds(now) - static_cast<double>(then)) * time_scale();
}

double file_age_seconds(const char* path)
{
    struct stat st{};
    if (path == nullptr || stat(path, &st) != 0)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double age = (timespec_seconds(now) - timespec_seconds(st.st_mtim)) * time_scale();
    // A modification time ahead of the clock counts as age 0, which keeps negative values for the
    // failure case alone.
    return age < 0 ? 0 : age;
}

} // namespace quillon
