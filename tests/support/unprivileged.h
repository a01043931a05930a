// Running part of a test as an unprivileged user of the unit (uid 65534,
// "nobody"), the way any local process would reach the daemons, and making
// the unit's /var full.
//
// As root the unit can switch to any uid. A unit built in a user namespace
// for an ordinary user maps only root, so there the switch is impossible and
// the tests that need it are skipped (can_become says why).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace unit_test {

inline constexpr uid_t kNobody = 65534;

// Whether a child of this process can become `uid`; `why` says why not.
bool can_become(uid_t uid, std::string* why = nullptr);

// Starts `work` in a child that has become `uid` (its primary group the
// same number, no supplementary groups); the child exits with what `work`
// returns. The child's pid, or -1 when it could not become `uid`.
pid_t start_as(uid_t uid, const std::function<int()>& work);

// start_as, then waits: the child's exit status, or none.
std::optional<int> run_as(uid_t uid, const std::function<int()>& work);

// While it lives, /var has no free space left: its tmpfs is shrunk to what
// it holds now and the little that remains is filled. Going out of scope
// (or release) frees the space and gives /var its size back.
class FullVar {
public:
    FullVar();
    ~FullVar();
    FullVar(const FullVar&) = delete;
    FullVar& operator=(const FullVar&) = delete;

    // False (with the reason) when /var could not be made full.
    bool ok(std::string* why = nullptr) const;
    void release();

private:
    bool full_ = false;
    unsigned long long size_kib_ = 0;
    std::string why_;
};

} // namespace unit_test
