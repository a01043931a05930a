// One exchange at a time on a fixed path that every page shares: the reply
// socket of the inbox and sent pages, dispatchd's response file of the list
// pages. Two pages that ask at the same moment would otherwise take each
// other's answers. The lock is a file beside the shared path, held with
// flock for the whole exchange and released when its holder goes away
// (also when the page ends abruptly).
#pragma once

#include <string>

#include "unique_fd.h"

namespace pagesmith {

class ExchangeLock {
public:
    // Waits up to `wait` system seconds for "<shared_path>.lock". When the
    // lock file cannot be made at all, the exchange goes ahead unguarded
    // rather than not at all.
    ExchangeLock(const std::string& shared_path, double wait);
    // False when another page held the lock for the whole wait.
    bool held() const { return held_; }

private:
    quillon::UniqueFd fd_; // closing it releases the lock
    bool held_ = true;
};

} // namespace pagesmith
