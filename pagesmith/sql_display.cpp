// The display exchange with vaultd and the outbox store, and the result files
// they answer with.
#include "sql_display.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byteorder.h"
#include "clock.h"
#include "exchange_lock.h"
#include "files.h"
#include "sms_page_support.h"
#include "sockets.h"

namespace pagesmith {

namespace {

// Talks to a service over a pair of UNIX datagram sockets and turns its answer into records for a
// page. The text from sql_display_request goes to parse_display_reply, whose path is meant for
// ResultFile::open; the bytes that read returns are cut up by result_records, and each record by
// record_fields. ResultFile keeps the descriptors of the directory and the file between calls, so
// open has to succeed before read or remove does anything. The parsing functions hold no state.
constexpr std::size_t kMaxReply = 100;
constexpr std::string_view kSeparator = "^|^";
constexpr std::size_t kMaxResultFile = 1 << 20;

// A lock waiter gives up when the holder has had its whole reply wait and
// more: a page stuck elsewhere must not hold up every later one for good.
constexpr double kLockWait = kDisplayReplyWait + 5.0;

} // namespace

std::optional<std::string> sql_display_request(
    const std::string& reply_path, const std::string& request_path, std::string_view text)
{
    // Held from binding the reply path to removing it again.
    ExchangeLock lock(reply_path, kLockWait);
    // Nothing is printed here, and the reply path is left alone because another page may be bound
    // to it.
    if (!lock.held())
        return std::nullopt;

    quillon::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        emit("Socket creation error");
        return std::nullopt;
    }
    sockaddr_un address{};
    socklen_t length = 0;
    if (!quillon::unix_address(reply_path, address, length)) {
        emit("Socket bind error");
        return std::nullopt;
    }
    ::unlink(reply_path.c_str());
    // bind fails on a name that already exists, even a leftover socket no process has open, hence
    // the unlink just before it.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        emit("Socket bind error");
        return std::nullopt;
    }

    // From here on a failed send, a timeout or a failed receive just leaves this empty and falls
    // through, so the bound path is still removed at the end.
    std::optional<std::string> reply;
    sockaddr_un to{};
    socklen_t to_length = 0;
    std::string request(text);
    request.push_back('\0');
    if (quillon::unix_address(request_path, to, to_length) &&
        ::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), to_length) >= 0 &&
        quillon::wait_readable(fd.get(), kDisplayReplyWait) > 0) {
        // One recv takes one datagram; bytes beyond the buffer are dropped by the kernel, not kept
        // for a later call.
        char buffer[kMaxReply];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n >= 0) {
            const std::string_view received(buffer, static_cast<std::size_t>(n));
            reply = std::string(received.substr(0, received.find('\0')));
        }
    }
    // Removed while still locked: the next page binds its own.
    ::unlink(reply_path.c_str());
    return reply;
}

std::optional<DisplayReply> parse_display_reply(std::string_view reply)
{
    std::size_t digits = 0;
    while (digits < reply.size() && reply[digits] >= '0' && reply[digits] <= '9')
        ++digits;
    // Nine digits at most keep the value inside a 32-bit long, so stol cannot throw. "12
    // /var/tmp/x" gives count 12 and that path, "12" gives an empty path, and "12x" is refused.
    if (digits == 0 || digits > 9 || (digits < reply.size() && reply[digits] != ' '))
        return std::nullopt;
    DisplayReply parsed;
    parsed.count = std::stol(std::string(reply.substr(0, digits)));
    if (digits < reply.size())
        parsed.path = std::string(reply.substr(digits + 1));
    return parsed;
}

bool ResultFile::open(const std::string& path)
{
    constexpr std::string_view dir = "/var/tmp/";
    if (path.compare(0, dir.size(), dir) != 0)
        return false;
    const std::string name = path.substr(dir.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;

    // Each step refuses a symbolic link, so the file is the one the path names.
    constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    quillon::UniqueFd var(::open("/var", kDirFlags));
    if (!var)
        return false;
    quillon::UniqueFd tmp(::openat(var.get(), "tmp", kDirFlags));
    if (!tmp)
        return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test then
    // turns such a file away.
    quillon::UniqueFd file(::openat(tmp.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st { };
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Members change only after every check has passed, so a failed call leaves them as they were.
    dir_ = std::move(tmp);
    file_ = std::move(file);
    name_ = name;
    return true;
}

bool ResultFile::read(std::string& content) const
{
    content.clear();
    if (!file_)
        return false;
    return quillon::read_to_end(file_.get(), content, kMaxResultFile);
}

void ResultFile::remove() const
{
    if (!file_)
        return;
    struct stat opened {
    }, named{};
    if (::fstat(file_.get(), &opened) != 0 || ::fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // Device and inode together identify a file. The name is looked up without following links, so
    // a symbolic link put in its place does not match.
    if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(dir_.get(), name_.c_str(), 0);
}

std::vector<std::string> result_records(std::string_view bytes)
{
    std::vector<std::string> records;
    std::size_t at = 0;
    // The position never passes the end, so this unsigned subtraction cannot wrap. One to three
    // leftover bytes end the loop.
    while (bytes.size() - at >= 4) {
        const std::int32_t length = quillon::get_be32s(reinterpret_cast<const unsigned char*>(bytes.data() + at));
        at += 4;
        // The sign is tested first, since a negative length would become huge in the cast.
        if (length <= 0 || static_cast<std::size_t>(length) > bytes.size() - at)
            break;
        records.emplace_back(bytes.substr(at, static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length);
    }
    return records;
}

std::vector<std::string> record_fields(std::string_view body, std::size_t count, std::size_t free_field)
{
    if (body.size() >= kSeparator.size() && body.substr(body.size() - kSeparator.size()) == kSeparator)
        body.remove_suffix(kSeparator.size());
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t end = body.find(kSeparator, at);
        if (end == std::string_view::npos) {
            pieces.emplace_back(body.substr(at));
            break;
        }
        pieces.emplace_back(body.substr(at, end - at));
        at = end + kSeparator.size();
    }
    // A text holding the separator: the fields after it are counted from the end.
    if (pieces.size() > count && free_field < count) {
        // With count 3 and free_field 1, "a^|^b^|^c^|^d" splits into four pieces, so extra is 1:
        // piece 1 becomes "b^|^c", piece 2 is erased, and a, "b^|^c", d remain.
        const std::size_t extra = pieces.size() - count;
        for (std::size_t i = 1; i <= extra; ++i) {
            pieces[free_field] += kSeparator;
            pieces[free_field] += pieces[free_field + i];
        }
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(free_field + 1),
            pieces.begin() + static_cast<std::ptrdiff_t>(free_field + 1 + extra));
    }
    // Pads a short record with empty strings, so callers can index every field below count.
    pieces.resize(count);
    return pieces;
}

} // namespace pagesmith
