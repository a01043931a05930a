// Datagram helpers for tests: one-shot sends and request/reply exchanges over
// UDP on the loopback address and over UNIX-domain datagram sockets, each
// wait bounded by a time-out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sockets.h"
#include "waiting.h"

namespace unit_test {

inline constexpr size_t kMaxDatagram = 65536;

// Receives one datagram on `fd` within the time-out.
std::optional<std::string> receive_datagram(int fd, double timeout = kWaitSeconds,
                                            size_t max_size = kMaxDatagram);

// Sends one datagram to 127.0.0.1:`port` from a fresh unbound socket.
bool udp_send(std::uint16_t port, std::string_view data);

// The same from a socket bound to 127.0.0.1:`source_port`.
bool udp_send_from(std::uint16_t source_port, std::uint16_t port, std::string_view data);

// Sends `request` to 127.0.0.1:`port` and waits for one reply on the same socket.
std::optional<std::string> udp_exchange(std::uint16_t port, std::string_view request,
                                        double timeout = kWaitSeconds);

// Sends one datagram to the UNIX socket at `path` from a fresh unbound socket.
bool unix_send(const std::string& path, std::string_view data);

// Binds `reply_path`, sends `request` to `to` from it and waits for one
// reply there (peers that answer to the sender's address or to a fixed
// reply path both work).
std::optional<std::string> unix_exchange(const std::string& to, std::string_view request,
                                         const std::string& reply_path, double timeout = kWaitSeconds);

// A bound UNIX endpoint that a test listens on in place of a program
// (for example the socket a daemon sends its results to).
class UnixListener {
public:
    explicit UnixListener(const std::string& path);
    ~UnixListener();
    bool valid() const { return socket_.valid(); }
    // One datagram and, when asked, the path of its sender (to reply to).
    std::optional<std::string> receive(double timeout = kWaitSeconds, std::string* from = nullptr) const;
    bool reply(const std::string& to, std::string_view data) const;
    const quillon::UnixDatagram& socket() const { return socket_; }

private:
    quillon::UnixDatagram socket_;
    std::string path_;
};

// A bound UDP endpoint on 127.0.0.1:`port`, listening in place of a program.
class UdpListener {
public:
    explicit UdpListener(std::uint16_t port);
    bool valid() const { return socket_.valid(); }
    // One datagram and, when asked, its sender (to reply to).
    std::optional<std::string> receive(double timeout = kWaitSeconds, sockaddr_in* from = nullptr) const;
    bool reply(const sockaddr_in& to, std::string_view data) const;
    const quillon::UdpDatagram& socket() const { return socket_; }

private:
    quillon::UdpDatagram socket_;
};

} // namespace unit_test
