// The lock file beside a path that the pages share.
#include "exchange_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "clock.h"

namespace pagesmith {

namespace {

constexpr double kLockPoll = 0.005;

} // namespace

ExchangeLock::ExchangeLock(const std::string& shared_path, double wait)
{
    const std::string path = shared_path + ".lock";
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_)
        return;
    const double deadline = quillon::monotonic_seconds() + wait;
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        // Another holder shows up as EWOULDBLOCK and a signal as EINTR, and both are retried until
        // the deadline has passed; any other error gives up at once. The lock is tried before the
        // clock is checked, so a zero wait can still succeed.
        if ((errno != EWOULDBLOCK && errno != EINTR) || quillon::monotonic_seconds() > deadline) {
            held_ = false;
            return;
        }
        quillon::pause_seconds(kLockPoll);
    }
}

} // namespace pagesmith
