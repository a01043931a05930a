// The failure counts: lines of address, count and the time of the first
// failure of the current window, rewritten under the session store's lock.
#include "login_guard.h"

#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <vector>

#include "files.h"
#include "session_store.h"
#include "unique_fd.h"

namespace webgate {

namespace {

// Keeps one failure record per address in a small text file, because each request runs in its own
// process. Every public function takes the lock first and holds it until it returns, so that a
// load and the save after it form one step. Expired records are dropped on loading and leave the
// file at the next save.
struct FailureCount {
    std::string address;
    int count = 0;
    long long since = 0;
};

std::vector<FailureCount> load_counts(std::time_t now)
{
    std::vector<FailureCount> counts;
    std::string content;
    if (!quillon::read_file(kFailureFile, content))
        return counts;
    std::istringstream in(content);
    FailureCount c;
    // Reading stops at the first line that does not fit. Fields are split at white space, so an
    // address must be one non-empty word, which address_key provides.
    while (in >> c.address >> c.count >> c.since) {
        // The window runs from the first failure and later ones do not extend it: a record since
        // 1000 still counts at 1600 and is gone at 1601.
        if (now - c.since <= kFailureWindowSeconds)
            counts.push_back(c);
    }
    return counts;
}

void save_counts(const std::vector<FailureCount>& counts)
{
    std::string content;
    for (const auto& c : counts)
        content += c.address + ' ' + std::to_string(c.count) + ' ' + std::to_string(c.since) + '\n';
    quillon::replace_file(kFailureFile, content, 0600);
}

std::string address_key(std::string_view address)
{
    std::string key;
    for (const char c : address.substr(0, 64)) {
        if (c > ' ' && c < 127)
            key.push_back(c);
    }
    // An empty key would shift the fields of its line, so such addresses share "-".
    return key.empty() ? "-" : key;
}

quillon::UniqueFd lock_counts()
{
    // The lock lasts as long as this descriptor is open, so callers keep the result in a local
    // until they are done.
    quillon::UniqueFd fd(::open(kSessionLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.valid())
        ::flock(fd.get(), LOCK_EX);
    return fd;
}

} // namespace

bool login_allowed(std::string_view address, std::time_t now)
{
    const auto lock = lock_counts();
    const std::string key = address_key(address);
    for (const auto& c : load_counts(now)) {
        // The tenth failure brings the count to 10, and from then on the address is refused.
        if (c.address == key)
            return c.count < kMaxFailures;
    }
    return true;
}

void record_login_failure(std::string_view address, std::time_t now)
{
    const auto lock = lock_counts();
    const std::string key = address_key(address);
    auto counts = load_counts(now);
    bool found = false;
    for (auto& c : counts) {
        if (c.address == key) {
            ++c.count;
            found = true;
        }
    }
    if (!found)
        counts.push_back({key, 1, static_cast<long long>(now)});
    save_counts(counts);
}

void forget_login_failures(std::string_view address)
{
    const auto lock = lock_counts();
    const std::string key = address_key(address);
    auto counts = load_counts(std::time(nullptr));
    std::erase_if(counts, [&key](const FailureCount& c) { return c.address == key; });
    save_counts(counts);
}

} // namespace webgate
