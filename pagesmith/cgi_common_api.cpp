// The pages' request clients: dispatchd's administration port, the
// session-checked settings client and the configuration service's queries.
// Each call opens its own socket, so several page runs never share replies,
// and waits for its one reply through the clock module with a time-out.
#include "cgi_common_api.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>

#include "clock.h"
#include "session_file.h"
#include "sockets.h"
#include "unique_fd.h"
#include "unit_paths.h"

#include "debug.h"

namespace pagesmith {

namespace {

// Replies are at most 1023 bytes (1024 with the terminator).
constexpr std::size_t kReplyLimit = 1023;
// A daemon that has not answered by then is taken as dead.
constexpr double kReplySeconds = 10.0;
constexpr std::size_t kConfigDatagram = 1024;
constexpr std::size_t kLengthDatagram = 6;
// The length datagram holds at most five digits.
constexpr std::size_t kMaxCommand = 99999;

constexpr std::array<std::string_view, 10> kDispatchdWords = {
    "get-sms", "add-sms", "del-sms", "send-sms", "edit-sms",
    "sms-modem-reset", "CSVFILE", "CSVEXPORT", "set-sms-http", "sms-jobs-cancel",
};

quillon::UniqueFd open_socket(bool bind_any)
{
    quillon::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        syslog(LOG_ERR, "Cannot open socket \n");
        return fd;
    }
    if (bind_any) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            syslog(LOG_ERR, "Cannot bind port\n");
            fd.reset();
        }
    }
    return fd;
}

bool send_datagram(int fd, std::uint16_t port, std::string_view data)
{
    const sockaddr_in to = quillon::loopback_address(port);
    ssize_t n;
    do {
        n = ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(data.size());
}

// The one reply from 127.0.0.1:`port`, up to its first zero byte; a datagram
// from anyone else on the loopback is not taken for it. None after the
// time-out.
std::optional<std::string> receive_reply(int fd, std::uint16_t port)
{
    const double deadline = quillon::monotonic_seconds() + kReplySeconds;
    char buffer[kReplyLimit + 1];
    for (;;) {
        const double left = deadline - quillon::monotonic_seconds();
        if (left <= 0 || quillon::wait_readable(fd, left) != 1)
            return std::nullopt;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, kReplyLimit, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (from.sin_port != htons(port) || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        const std::string_view reply(buffer, static_cast<std::size_t>(n));
        return std::string(reply.substr(0, reply.find('\0')));
    }
}

// The text zero-padded to one configuration-service datagram; a longer text
// is cut so the terminator still fits.
std::string config_datagram(std::string_view text)
{
    std::string datagram(text.substr(0, kConfigDatagram - 1));
    datagram.resize(kConfigDatagram, '\0');
    return datagram;
}

bool is_dispatchd_command(std::string_view command)
{
    for (std::string_view word : kDispatchdWords)
        if (command.substr(0, word.size()) == word)
            return true;
    return false;
}

// Spaces of page arguments travel as "*^*"; dispatchd reads the byte 0x80
// in their place.
std::string mark_spaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "*^*") == 0) {
            out += '\x80';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

std::optional<std::string> send_server_command(std::string_view command)
{
    quillon::UniqueFd fd = open_socket(true);
    if (!fd)
        return std::nullopt;
    command = command.substr(0, kMaxCommand);
    const std::string length = std::to_string(command.size());
    if (!send_datagram(fd.get(), quillon::kAdminPort, length) || !send_datagram(fd.get(), quillon::kAdminPort, command))
        return std::nullopt;
    return receive_reply(fd.get(), quillon::kAdminPort);
}

std::optional<std::string> cli_set_parameter(std::string_view command, int session_id)
{
    if (!quillon::find_session(session_id))
        return std::string("TIMEOUT");
    quillon::UniqueFd fd = open_socket(false);
    if (!fd)
        return std::nullopt;
    std::uint16_t port;
    if (is_dispatchd_command(command)) {
        const std::string text = mark_spaces(command.substr(0, kMaxCommand));
        std::string length = std::to_string(text.size());
        length.resize(kLengthDatagram, '\0');
        QUILLON_DEBUG("sendto dispatchd size_of_buffer:[%s]", length.c_str());
        QUILLON_DEBUG("sendto dispatchd buff:[%.*s]", static_cast<int>(text.size()), text.data());
        port = quillon::kAdminPort;
        if (!send_datagram(fd.get(), port, length) || !send_datagram(fd.get(), port, text))
            return std::nullopt;
    } else {
        const std::string datagram = config_datagram(command);
        QUILLON_DEBUG("sendto dispatchd buff:[%s]", datagram.c_str());
        port = quillon::kConfigServicePort;
        if (!send_datagram(fd.get(), port, datagram))
            return std::nullopt;
    }
    auto reply = receive_reply(fd.get(), port);
    QUILLON_DEBUG("recvfrom dispatchd n:%d, buff:[%s]", reply ? static_cast<int>(reply->size()) : -1,
                  reply ? reply->c_str() : "");
    return reply;
}

std::optional<std::string> config_query(std::string_view query)
{
    quillon::UniqueFd fd = open_socket(false);
    if (!fd)
        return std::nullopt;
    if (!send_datagram(fd.get(), quillon::kConfigServicePort, config_datagram(query)))
        return std::nullopt;
    return receive_reply(fd.get(), quillon::kConfigServicePort);
}

} // namespace pagesmith
