// Request files are opened one directory at a time from "/" with O_NOFOLLOW,
// so a directory swapped for a symbolic link between two requests (or in the
// middle of one) makes the open fail instead of leading elsewhere; the file
// is then checked, removed and read through the descriptors of that walk.
#include "request_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "accounts.h"
#include "send_request.h"
#include "unique_fd.h"

namespace dispatchd {

namespace {

constexpr std::string_view kRequestDirs[] = {"/tmp/", "/var/tmp/"};

std::string_view pattern_prefix(std::string_view pattern)
{
    return pattern.substr(0, pattern.find('X'));
}

std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    path.remove_prefix(1);
    for (std::size_t at; (at = path.find('/')) != std::string_view::npos;) {
        parts.push_back(path.substr(0, at));
        path.remove_prefix(at + 1);
    }
    parts.push_back(path);
    return parts;
}

RequestFileOutcome failed_open(int error)
{
    // A link or a non-directory on the way is refused; a name that is not
    // there is simply unreadable, as for a file that never was written.
    return error == ENOENT ? RequestFileOutcome::unreadable : RequestFileOutcome::refused;
}

} // namespace

bool request_path_acceptable(std::string_view path)
{
    if (path.size() >= 4096 || path.find('\0') != std::string_view::npos)
        return false;
    bool inside = false;
    for (std::string_view dir : kRequestDirs)
        inside = inside || (path.starts_with(dir) && path.size() > dir.size());
    if (!inside)
        return false;
    for (std::string_view part : components(path))
        if (part.empty() || part == "." || part == "..")
            return false;
    for (const char* own : {kSendJobPattern, kBroadcastJobPattern})
        if (path.starts_with(pattern_prefix(own)))
            return false;
    return true;
}

TakenRequest take_request_file(const std::string& path, std::size_t limit)
{
    TakenRequest out;
    if (!request_path_acceptable(path))
        return out;
    const auto parts = components(path);
    quillon::UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; dir.valid() && i + 1 < parts.size(); ++i) {
        const std::string part(parts[i]);
        quillon::UniqueFd next(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            out.outcome = failed_open(errno);
            return out;
        }
        dir = std::move(next);
    }
    if (!dir.valid()) {
        out.outcome = RequestFileOutcome::unreadable;
        return out;
    }
    const std::string name(parts.back());
    // O_NONBLOCK: a FIFO put there must not hold the loop.
    quillon::UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        out.outcome = failed_open(errno);
        return out;
    }
    struct stat st {};
    // One link only: a hard link to somebody else's file is no request.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        !quillon::is_trusted_owner(st.st_uid))
        return out;

    // The name goes only while it still is the file we opened.
    struct stat named {};
    if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino)
        ::unlinkat(dir.get(), name.c_str(), 0);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    out.content = read_at_most(fd.get(), limit);
    out.size = st.st_size;
    out.outcome = RequestFileOutcome::taken;
    return out;
}

} // namespace dispatchd
