// Clients of dispatchd's request port and vaultd's polling channel. Each
// exchange uses a socket of its own, so a late reply to an abandoned
// exchange never reaches the next one.
#include "peers.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "byteorder.h"
#include "sockets.h"
#include "unique_fd.h"

namespace webgate {

namespace {

// Exchanges requests with two local daemons over datagram sockets, each call bounded by one
// deadline for its replies. dispatchd_request sends a length and then the request over UDP and
// takes the first reply, while recvapi_exchange holds a file lock around a fixed reply path and
// collects header and payload pairs until the last one. Both wait through readable_before, and
// both report failure as nullopt, so an empty reply stays distinct from none.
constexpr std::uint16_t kDispatchdPort = quillon::kAdminPort;
constexpr std::size_t kReplyLimit = 4096;
constexpr std::size_t kPayloadLimit = 65536;

// The monotonic clock keeps deadlines right when the system time is set during a wait.
double now_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits for `fd` until the real-time deadline; true when readable.
bool readable_before(int fd, double deadline)
{
    for (;;) {
        // Recomputed on each pass, so a wait interrupted by a signal goes on with the time left
        // and not with a fresh timeout.
        const double left = deadline - now_seconds();
        if (left <= 0)
            return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Splits the seconds for select: 2.5 becomes 2 s and 500000 us.
        timeval tv{static_cast<time_t>(left), static_cast<suseconds_t>((left - static_cast<double>(static_cast<time_t>(left))) * 1e6)};
        const int ready = ::select(fd + 1, &set, nullptr, nullptr, &tv);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

std::string length_datagram(std::size_t length)
{
    std::string datagram = std::to_string(length);
    // Pads with NUL bytes to the fixed size: 120 becomes "120" and three NULs. A UDP request is
    // shorter than 65536 bytes, so its length takes at most five digits.
    datagram.resize(6, '\0');
    return datagram;
}

std::optional<std::string> dispatchd_request(std::string_view request, double timeout)
{
    quillon::UdpDatagram socket;
    if (!socket.open())
        return std::nullopt;
    // The length has to go out first, as the receiver expects it ahead of the request.
    if (socket.send_to(kDispatchdPort, length_datagram(request.size())) < 0 ||
        socket.send_to(kDispatchdPort, request) < 0)
        return std::nullopt;
    const double deadline = now_seconds() + timeout;
    std::string reply(kReplyLimit, '\0');
    while (readable_before(socket.fd(), deadline)) {
        const ssize_t n = socket.receive(reply.data(), reply.size());
        if (n >= 0) {
            reply.resize(static_cast<std::size_t>(n));
            return reply;
        }
        // A datagram reported as readable can still be gone at the read, which gives EAGAIN; the
        // loop then waits on under the same deadline.
        if (errno != EINTR && errno != EAGAIN)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> recvapi_exchange(std::string_view request, double timeout)
{
    // Taken before the reply socket is opened, since that path is shared by all callers. Waiting
    // for the lock is not covered by the timeout, which starts only after the request is sent.
    quillon::UniqueFd lock(::open(kRecvApiLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0)
        return std::nullopt;
    quillon::UnixDatagram socket;
    if (!socket.open(kRecvApiReplySocket))
        return std::nullopt;
    // vaultd reads the request as a terminated text.
    std::string datagram(request);
    datagram.push_back('\0');
    if (socket.send_to(kRecvApiSocket, datagram) < 0) {
        ::unlink(kRecvApiReplySocket);
        return std::nullopt;
    }
    const double deadline = now_seconds() + timeout;
    std::vector<std::string> payloads;
    std::string buffer(kPayloadLimit, '\0');
    for (;;) {
        if (!readable_before(socket.fd(), deadline))
            break;
        const ssize_t h = socket.receive(buffer.data(), buffer.size());
        if (h != 8)
            break;
        // Read out now because the payload is received into the same buffer. Status 2 means that
        // another pair follows; any other value marks the last one.
        const std::int32_t status = quillon::get_be32s(reinterpret_cast<const unsigned char*>(buffer.data()));
        if (!readable_before(socket.fd(), deadline))
            break;
        const ssize_t n = socket.receive(buffer.data(), buffer.size());
        if (n < 0)
            break;
        payloads.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        if (status != 2) {
            ::unlink(kRecvApiReplySocket);
            return payloads;
        }
    }
    ::unlink(kRecvApiReplySocket);
    // Payloads already collected are dropped, so a caller never takes a partial answer for a whole
    // one.
    return std::nullopt;
}

} // namespace webgate
