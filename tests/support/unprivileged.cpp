// Unprivileged children and a full /var for tests.
#include "unprivileged.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unit_test {

namespace {

// Runs test code under another uid in forked children, so the test process keeps its own identity,
// and fills /var by shrinking its tmpfs and writing a file until nothing fits. Each switch is
// first tried in a throwaway child. FullVar remembers the old size so that release can restore it.
constexpr const char* kFillFile = "/var/.unit-fill";

bool become(uid_t uid)
{
    // The uid goes last: once root is given up, the groups could no longer be changed.
    return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(uid) == 0;
}

bool remount_var(unsigned long long size_kib)
{
    const std::string options = "size=" + std::to_string(size_kib) + "k";
    return ::mount("unit-var", "/var", "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

} // namespace

bool can_become(uid_t uid, std::string* why)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(become(uid) ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (why != nullptr)
            *why = "this unit cannot switch to uid " + std::to_string(uid) +
                   " (a user namespace that maps only root)";
        return false;
    }
    return true;
}

pid_t start_as(uid_t uid, const std::function<int()>& work)
{
    // Probing first turns a refused switch into -1 here, before `work` has a child to run in.
    if (!can_become(uid))
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become(uid))
            ::_exit(126);
        ::_exit(work());
    }
    return pid;
}

std::optional<int> run_as(uid_t uid, const std::function<int()>& work)
{
    const pid_t pid = start_as(uid, work);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

FullVar::FullVar()
{
    struct statvfs st {};
    if (::statvfs("/var", &st) != 0) {
        why_ = std::string("statvfs /var: ") + std::strerror(errno);
        return;
    }
    const unsigned long long block = st.f_frsize;
    // Kept for release: 4096 blocks of 4096 bytes give 16384 KiB.
    size_kib_ = st.f_blocks * block / 1024;
    const unsigned long long used_kib = (st.f_blocks - st.f_bfree) * block / 1024;
    // The 256 KiB of slack leave little to fill: with 1000 KiB in use the size becomes 1256 KiB.
    if (!remount_var(used_kib + 256)) {
        why_ = std::string("cannot shrink /var: ") + std::strerror(errno);
        return;
    }
    const int fd = ::open(kFillFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        why_ = std::string("cannot fill /var: ") + std::strerror(errno);
        // The shrink has already happened, so it is undone; the reason is built first because
        // release may change errno.
        release();
        return;
    }
    static const char zeros[4096] = {};
    while (::write(fd, zeros, sizeof zeros) > 0) {
    }
    while (::write(fd, zeros, 1) > 0) {
    }
    ::close(fd);
    full_ = true;
}

FullVar::~FullVar() { release(); }

bool FullVar::ok(std::string* why) const
{
    if (why != nullptr)
        *why = why_;
    return full_;
}

void FullVar::release()
{
    ::unlink(kFillFile);
    // Zero means no size was read or it was already restored, so the destructor may follow an
    // explicit release.
    if (size_kib_ > 0)
        remount_var(size_kib_);
    size_kib_ = 0;
    full_ = false;
}

} // namespace unit_test
