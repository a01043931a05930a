// UNIX-domain and UDP datagram endpoints.
#include "sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

bool unix_address(const std::string& path, sockaddr_un& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // One byte must remain for the terminator, which the memset above has already supplied.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The length counts the family field, the path and its terminator: with sun_path at offset 2,
    // a 19-byte path gives 22.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

sockaddr_in loopback_address(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The new descriptor stays in a local until bind succeeds, so each early return closes it and
// leaves the endpoint closed with an empty path.
bool UnixDatagram::open(const std::string& path)
{
    close();
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    if (!path.empty()) {
        sockaddr_un address{};
        socklen_t length = 0;
        // The path is checked before the unlink, so one that does not fit removes nothing.
        if (!unix_address(path, address, length))
            return false;
        ::unlink(path.c_str());
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
            return false;
    }
    fd_ = std::move(fd);
    path_ = path;
    return true;
}

bool UnixDatagram::open_private(const std::string& path, mode_t mode)
{
    // The socket file is made with no access for others at all, then given
    // its mode: no moment in which another user could reach it.
    const mode_t old_mask = ::umask(0077);
    // The result is kept rather than returned at once, so that the old mask is put back after a
    // failed open too.
    const bool bound = open(path);
    ::umask(old_mask);
    if (!bound)
        return false;
    // chmod works on the path, so an empty path fails here even though open accepts it. The close
    // drops the descriptor but leaves the socket file, which the next open at that path replaces.
    if (::chmod(path.c_str(), mode) != 0 || !pass_credentials(fd_.get())) {
        close();
        return false;
    }
    return true;
}

bool pass_credentials(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

ssize_t receive_with_sender(int fd, void* buffer, size_t size, DatagramSender& sender, int flags)
{
    // Clearing first means that a failed receive, or a datagram without credentials, cannot leave
    // the previous sender's identity behind for sent_by_root.
    sender = {};
    sockaddr_un address{};
    iovec io{buffer, size};
    // Room for one credentials message, aligned because the kernel and the CMSG macros treat the
    // bytes as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    ssize_t n;
    do {
        // recvmsg changes the header's length fields, so it is filled in anew for each attempt.
        message = {};
        message.msg_name = &address;
        message.msg_namelen = sizeof address;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        n = ::recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            // Copied out with memcpy, as CMSG_DATA need not be aligned for a ucred.
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            sender.known = true;
            sender.pid = credentials.pid;
            sender.uid = credentials.uid;
            sender.gid = credentials.gid;
        }
    }
    const size_t path_offset = offsetof(sockaddr_un, sun_path);
    // An unbound sender yields no name bytes, so the path stays empty; strnlen keeps the read
    // within the length the kernel reported.
    if (message.msg_namelen > path_offset)
        sender.path.assign(address.sun_path, strnlen(address.sun_path, message.msg_namelen - path_offset));
    return n;
}

// Leaves the socket file on disk; open removes it before binding to that path again.
void UnixDatagram::close()
{
    fd_.reset();
    path_.clear();
}

ssize_t UnixDatagram::send_to(const std::string& path, std::string_view data, int flags) const
{
    sockaddr_un address{};
    socklen_t length = 0;
    // A closed endpoint and a path that does not fit both give EINVAL, so errno does not tell them
    // apart.
    if (!fd_ || !unix_address(path, address, length)) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(fd_.get(), data.data(), data.size(), flags, reinterpret_cast<sockaddr*>(&address), length);
    } while (n < 0 && errno == EINTR);
    return n;
}

// A datagram longer than `size` is cut and its rest is lost; a result of 0 is an empty datagram,
// not an end of stream. `from` is changed only on success.
ssize_t UnixDatagram::receive(void* buffer, size_t size, std::string* from) const
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    ssize_t n;
    do {
        n = ::recvfrom(fd_.get(), buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && from != nullptr) {
        // A returned length of 22 less the offset 2 allows 20 bytes, and strnlen stops at the
        // terminator after 19. The comparison keeps the unsigned subtraction from wrapping when no
        // name came back.
        size_t path_length = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        from->assign(address.sun_path, strnlen(address.sun_path, path_length));
    }
    return n;
}

bool UdpDatagram::open(std::uint16_t port)
{
    close();
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    // With port 0 bind is skipped, and the kernel picks a local port at the first send.
    if (port != 0) {
        sockaddr_in address = loopback_address(port);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
    }
    fd_ = std::move(fd);
    return true;
}

void UdpDatagram::close() { fd_.reset(); }

ssize_t UdpDatagram::send_to(std::uint16_t port, std::string_view data) const
{
    return send_to(loopback_address(port), data);
}

ssize_t UdpDatagram::send_to(const sockaddr_in& to, std::string_view data) const
{
    if (!fd_) {
        // Set by hand because no system call is made; callers read errno as after a failed sendto.
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(fd_.get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t UdpDatagram::receive(void* buffer, size_t size, sockaddr_in* from) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ssize_t n;
    do {
        n = ::recvfrom(fd_.get(), buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    } while (n < 0 && errno == EINTR);
    // The whole address is handed out so that a reply can go straight back through send_to.
    if (n >= 0 && from != nullptr)
        *from = address;
    return n;
}

} // namespace quillon
