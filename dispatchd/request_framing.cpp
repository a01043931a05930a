// Pairing the length and request datagrams of port 20205 by sender.
#include "request_framing.h"

#include <algorithm>

namespace dispatchd {

namespace {

// Turns a stream of datagrams into requests by remembering, per sender address and port, the
// length that came first. RequestFramer::feed drops stale lengths, then takes the datagram as the
// request if its sender has a length held, and otherwise tries it as a length. The vector stays in
// arrival order with at most one entry per sender.
bool same_sender(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

std::optional<std::size_t> parse_length_datagram(std::string_view datagram)
{
    if (datagram.empty() || datagram.size() > 6)
        return std::nullopt;
    std::size_t i = 0;
    std::size_t length = 0;
    // Six digits at most reach this loop, so the sum cannot overflow: "12" and four zero bytes
    // give 12, while "100000" is read whole and then refused as above 99999.
    while (i < datagram.size() && datagram[i] >= '0' && datagram[i] <= '9')
        length = length * 10 + static_cast<std::size_t>(datagram[i++] - '0');
    if (i == 0)
        return std::nullopt;
    for (; i < datagram.size(); ++i)
        if (datagram[i] != '\0')
            return std::nullopt;
    if (length > kMaxRequestLength)
        return std::nullopt;
    return length;
}

RequestFramer::Outcome RequestFramer::feed(const sockaddr_in& from, std::string_view datagram, double now,
                                           Request& request)
{
    std::erase_if(pending_, [now](const Pending& p) { return now - p.since > kPendingLifetime; });

    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return same_sender(p.from, from); });
    if (it != pending_.end()) {
        std::string_view text = datagram.substr(0, it->length);
        // The request is read as a terminated text.
        text = text.substr(0, text.find('\0'));
        request.from = from;
        request.text.assign(text);
        pending_.erase(it);
        return Outcome::request;
    }

    const auto length = parse_length_datagram(datagram);
    if (!length)
        return Outcome::dropped;
    // New entries go to the back, so the front is the oldest.
    if (pending_.size() >= kMaxPending)
        pending_.erase(pending_.begin());
    pending_.push_back({from, *length, now});
    return Outcome::length_held;
}

} // namespace dispatchd
