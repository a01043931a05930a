// Datagram exchanges for tests, over the common library's endpoints.
#include "datagrams.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace unit_test {

namespace {

// Waits in real seconds (not the unit's scaled ones, see waiting.h).
bool readable_within(int fd, double timeout)
{
    using namespace std::chrono;
    // The deadline is fixed once, so a wait interrupted by a signal resumes with the time left
    // instead of starting over.
    const auto deadline = steady_clock::now() + duration<double>(timeout);
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // A negative time-out would make poll() wait forever, so a passed deadline becomes 0: one
        // last look that still finds a datagram already queued.
        int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// One datagram on a Unix or UDP endpoint, with its sender's address.
template <typename Socket, typename From>
std::optional<std::string> receive_within(const Socket& socket, double timeout, From* from)
{
    // The validity check comes first, so a socket that failed to open gives no datagram at once
    // instead of waiting out the time.
    if (!socket.valid() || !readable_within(socket.fd(), timeout))
        return std::nullopt;
    std::vector<char> buffer(kMaxDatagram);
    ssize_t n = socket.receive(buffer.data(), buffer.size(), from);
    if (n < 0)
        return std::nullopt;
    // An empty datagram (n == 0) is a valid result here: an empty string, distinct from the
    // nullopt of a time-out or error.
    return std::string(buffer.data(), static_cast<size_t>(n));
}

} // namespace

std::optional<std::string> receive_datagram(int fd, double timeout, size_t max_size)
{
    if (!readable_within(fd, timeout))
        return std::nullopt;
    // recv() cuts a datagram longer than `max_size` to that size and the rest is lost, so a small
    // limit yields only the beginning.
    std::vector<char> buffer(max_size);
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

bool udp_send(std::uint16_t port, std::string_view data)
{
    quillon::UdpDatagram socket;
    // True means that the whole datagram was handed to the kernel, not that a program received it.
    return socket.open() && socket.send_to(port, data) == static_cast<ssize_t>(data.size());
}

bool udp_send_from(std::uint16_t source_port, std::uint16_t port, std::string_view data)
{
    quillon::UdpDatagram socket;
    return socket.open(source_port) && socket.send_to(port, data) == static_cast<ssize_t>(data.size());
}

std::optional<std::string> udp_exchange(std::uint16_t port, std::string_view request, double timeout)
{
    quillon::UdpDatagram socket;
    if (!socket.open() || socket.send_to(port, request) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    // The reply is awaited on the socket that sent the request, because the peer answers to that
    // socket's port.
    return receive_datagram(socket.fd(), timeout);
}

bool unix_send(const std::string& path, std::string_view data)
{
    quillon::UnixDatagram socket;
    return socket.open() && socket.send_to(path, data) == static_cast<ssize_t>(data.size());
}

std::optional<std::string> unix_exchange(const std::string& to, std::string_view request,
                                         const std::string& reply_path, double timeout)
{
    // The reply path is bound before the request goes out, so even an immediate reply finds it.
    // The listener's destructor removes the path again on return.
    UnixListener listener(reply_path);
    if (!listener.valid() ||
        listener.socket().send_to(to, request) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    return listener.receive(timeout);
}

UnixListener::UnixListener(const std::string& path) : path_(path)
{
    // The constructor reports no failure itself; callers find out through valid().
    socket_.open(path);
}

UnixListener::~UnixListener()
{
    // Only a path that this object bound is removed. After a failed open the file there may belong
    // to another socket.
    if (socket_.valid())
        unlink(path_.c_str());
}

std::optional<std::string> UnixListener::receive(double timeout, std::string* from) const
{
    return receive_within(socket_, timeout, from);
}

bool UnixListener::reply(const std::string& to, std::string_view data) const
{
    return socket_.send_to(to, data) == static_cast<ssize_t>(data.size());
}

UdpListener::UdpListener(std::uint16_t port)
{
    socket_.open(port);
}

std::optional<std::string> UdpListener::receive(double timeout, sockaddr_in* from) const
{
    return receive_within(socket_, timeout, from);
}

bool UdpListener::reply(const sockaddr_in& to, std::string_view data) const
{
    return socket_.send_to(to, data) == static_cast<ssize_t>(data.size());
}

} // namespace unit_test
