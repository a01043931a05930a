// Whole-file reading and atomic replacement through a temporary file beside
// the target.
#include "files.h"

#include "unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

bool write_all(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_file(const std::string& path, std::string& out)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

int create_temp_beside(const std::string& target, std::string& temp_path, mode_t mode)
{
    std::string::size_type slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string templ = dir + (dir == "/" ? "" : "/") + "." + name + ".XXXXXX";
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::fchmod(fd, mode);
    temp_path = templ;
    return fd;
}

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

bool give_to_owner_of(int fd, const std::string& path)
{
    struct stat owner {};
    if (::stat(path.c_str(), &owner) != 0)
        return false;
    if (owner.st_uid == ::geteuid())
        return true;
    return ::fchown(fd, owner.st_uid, owner.st_gid) == 0;
}

bool open_socket_to_all(const std::string& path) { return ::chmod(path.c_str(), 0666) == 0; }

bool touch_file(const std::string& path, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode));
    return fd.valid();
}

bool file_exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove_file(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool make_directories(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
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
