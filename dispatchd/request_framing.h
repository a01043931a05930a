// Framing of the requests on UDP port 20205: a 6-byte datagram holding the
// request's length as decimal text padded with zero bytes, then the request
// of that length, from the same sender.
//
// The two datagrams are paired by sender address: a length datagram is held
// for its sender until that sender's next datagram, so a stray datagram from
// one program never shifts the pairs of another. Datagrams that are not a
// decimal length where one is expected are dropped.
#pragma once

#include <cstddef>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dispatchd {

inline constexpr std::size_t kMaxRequestLength = 99999;

// The announced length of a length datagram: 1 to 6 bytes, decimal digits
// followed only by zero bytes, at most 99999. None for anything else.
std::optional<std::size_t> parse_length_datagram(std::string_view datagram);

class RequestFramer {
public:
    struct Request {
        sockaddr_in from{};
        std::string text;
    };

    enum class Outcome { request, length_held, dropped };

    // One received datagram; `now` is the monotonic clock in system seconds.
    // A completed pair fills `request`: the text as far as it arrived, up to
    // its announced length and its first zero byte.
    Outcome feed(const sockaddr_in& from, std::string_view datagram, double now, Request& request);

    std::size_t held() const { return pending_.size(); }

    // A length whose request never comes is forgotten after this long, and
    // only so many senders are remembered at once (the oldest goes first).
    static constexpr double kPendingLifetime = 10.0;
    static constexpr std::size_t kMaxPending = 64;

private:
    struct Pending {
        sockaddr_in from{};
        std::size_t length = 0;
        double since = 0;
    };
    std::vector<Pending> pending_;
};

} // namespace dispatchd
