// The framed administration client for dispatchd on UDP 127.0.0.1:20205:
// a 6-byte datagram with the request's length in decimal (zero-padded),
// then the request itself, and one reply datagram back to the same socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sockets.h"
#include "waiting.h"

namespace unit_test {

inline constexpr std::uint16_t kAdminPort = 20205;

// The 6-byte length datagram for a request of `length` bytes.
std::string length_datagram(std::size_t length);

// One client socket; every request goes out from it and its reply comes back
// to it, so a test can also send stray or half pairs from the same sender.
class AdminClient {
public:
    AdminClient();
    bool valid() const { return socket_.valid(); }

    // Sends the framed request and waits for its reply.
    std::optional<std::string> request(std::string_view text, double timeout = kWaitSeconds) const;

    // The two halves, for tests of the framing itself.
    bool send_raw(std::string_view datagram) const;
    bool send_framed(std::string_view text) const;
    std::optional<std::string> receive(double timeout = kWaitSeconds) const;

    const quillon::UdpDatagram& socket() const { return socket_; }

private:
    quillon::UdpDatagram socket_;
};

// A request from a fresh client socket.
std::optional<std::string> admin_request(std::string_view text, double timeout = kWaitSeconds);

// Waits until dispatchd answers on its port (a request that every unit
// answers the same way, with or without its stores).
bool wait_for_admin_port(double timeout = kWaitSeconds);

} // namespace unit_test
