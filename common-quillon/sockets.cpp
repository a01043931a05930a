// UNIX-domain and UDP datagram endpoints.
#include "sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon {

bool unix_address(const std::string& path, sockaddr_un& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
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

bool UnixDatagram::open(const std::string& path)
{
    close();
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    if (!path.empty()) {
        sockaddr_un address{};
        socklen_t length = 0;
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

void UnixDatagram::close()
{
    fd_.reset();
    path_.clear();
}

ssize_t UnixDatagram::send_to(const std::string& path, std::string_view data) const
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!fd_ || !unix_address(path, address, length)) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(fd_.get(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), length);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t UnixDatagram::receive(void* buffer, size_t size, std::string* from) const
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    ssize_t n;
    do {
        n = ::recvfrom(fd_.get(), buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && from != nullptr) {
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
    if (n >= 0 && from != nullptr)
        *from = address;
    return n;
}

} // namespace quillon
