// Whole-file reading and atomic replacement through a temporary file beside
// the target.
#include "files.h"

#include "unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// The one transfer loop: `step(at, left, done)` moves up to `left` bytes at
// `at` (the `done` bytes before it already moved) and returns what the
// system call returns. Zero bytes moved ends it as a failure: the end of
// the file for a read, a device that takes nothing for a write.
template <typename Byte, typename Step>
bool transfer_all(Byte* data, size_t size, Step step)
{
    // Short transfers are continued from where they stopped: if 4 of 10 bytes move, the next step
    // gets data + 4, 6 left and 4 done. A size of 0 succeeds without any system call.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(data + done, size - done, done);
        // A signal that arrives before anything moved is no failure, so the same step is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool write_all(int fd, const void* data, size_t size)
{
    return transfer_all(static_cast<const char*>(data), size,
                        [fd](const char* at, size_t left, size_t) { return ::write(fd, at, left); });
}

// Each step adds `done` to the offset because pwrite leaves the descriptor's own position alone;
// without it a continued write would land on the start again.
bool pwrite_all(int fd, const void* data, size_t size, off_t offset)
{
    return transfer_all(static_cast<const char*>(data), size, [fd, offset](const char* at, size_t left, size_t done) {
        return ::pwrite(fd, at, left, offset + static_cast<off_t>(done));
    });
}

bool send_all(int fd, const void* data, size_t size)
{
    // MSG_NOSIGNAL turns a closed peer into an ordinary EPIPE failure instead of a SIGPIPE, which
    // by default ends the process.
    return transfer_all(static_cast<const char*>(data), size,
                        [fd](const char* at, size_t left, size_t) { return ::send(fd, at, left, MSG_NOSIGNAL); });
}

// False also when the data ends before `size` bytes; the buffer may then be partly filled.
bool read_exact(int fd, void* buffer, size_t size)
{
    return transfer_all(static_cast<char*>(buffer), size,
                        [fd](char* at, size_t left, size_t) { return ::read(fd, at, left); });
}

bool pread_exact(int fd, void* buffer, size_t size, off_t offset)
{
    return transfer_all(static_cast<char*>(buffer), size, [fd, offset](char* at, size_t left, size_t done) {
        return ::pread(fd, at, left, offset + static_cast<off_t>(done));
    });
}

// Appends to `out` without clearing it, and on a read error leaves there what was already
// appended. Reaching `limit` is a success like reaching the end, so the result does not tell the
// two apart.
bool read_to_end(int fd, std::string& out, size_t limit)
{
    char buf[8192];
    size_t taken = 0;
    while (taken < limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // The last read may bring more than is wanted: with a limit of 10000, the second full read
        // keeps only 1808 of its 8192 bytes. The descriptor then stands past the last byte kept.
        const size_t keep = std::min(static_cast<size_t>(n), limit - taken);
        out.append(buf, keep);
        taken += keep;
    }
    return true;
}

bool read_file(const std::string& path, std::string& out)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    // Cleared only once the file is open, so a failed open leaves the caller's string as it was.
    out.clear();
    return read_to_end(fd.get(), out);
}

// The file goes in the target's directory because rename cannot cross file systems. On success the
// caller owns both the descriptor and the file, and must rename or unlink it; on failure
// `temp_path` is unchanged.
int create_temp_beside(const std::string& target, std::string& temp_path, mode_t mode)
{
    std::string::size_type slash = target.rfind('/');
    // "/var/config/api.conf" gives the directory "/var/config" and the template
    // "/var/config/.api.conf.XXXXXX"; "/x" keeps "/" as its directory, and a bare "x" uses ".".
    std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string templ = dir + (dir == "/" ? "" : "/") + "." + name + ".XXXXXX";
    // mkostemp replaces the six X characters in place, so `templ` holds the real name afterwards.
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::fchmod(fd, mode);
    temp_path = templ;
    return fd;
}

// The target is touched only by the rename, after the whole content is written; on any earlier
// failure it keeps its old content and the temporary file is removed.
bool replace_file(const std::string& path, std::string_view content, mode_t mode)
{
    std::string temp;
    UniqueFd fd(create_temp_beside(path, temp, mode));
    if (!fd)
        return false;
    bool ok = write_all(fd.get(), content.data(), content.size());
    fd.reset();
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

// Truncates and writes in place, so a reader can meet an empty or partial file; replace_file
// avoids that. `mode` counts only when the file is created, and the umask reduces it.
bool write_file(const std::string& path, std::string_view content, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    return fd && write_all(fd.get(), content.data(), content.size());
}

bool truncate_file(const std::string& path, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    return fd.valid();
}

// Gives the open file the user and group of whatever `path` names. If that user is already the
// effective user, nothing is changed, the group included.
bool give_to_owner_of(int fd, const std::string& path)
{
    struct stat owner {};
    if (::stat(path.c_str(), &owner) != 0)
        return false;
    if (owner.st_uid == ::geteuid())
        return true;
    return ::fchown(fd, owner.st_uid, owner.st_gid) == 0;
}

// On Linux, connecting to a Unix-domain socket needs write permission on its file, which this
// grants to every user.
bool open_socket_to_all(const std::string& path) { return ::chmod(path.c_str(), 0666) == 0; }

// Without O_TRUNC an existing file keeps its content, and as nothing is written its modification
// time stays as well.
bool touch_file(const std::string& path, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode));
    return fd.valid();
}

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool file_exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// lstat looks at the name itself, so a symbolic link is refused even when it points to a regular
// file.
bool is_regular_file(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove_file(const std::string& path)
{
    // A file that is already gone counts as removed, so repeated calls succeed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool make_directories(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    // Creates each leading part in turn: "/var/config/a" tries "/var", "/var/config", then the
    // whole path. Starting at 1 skips a leading slash, which would otherwise yield an empty first
    // part.
    for (std::string::size_type pos = 1;; ++pos) {
        pos = path.find('/', pos);
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            return true;
    }
}

} // namespace quillon
