// Calls of the application interfaces, whole: method and address (path,
// message id and query) on the first line, the Authorization header on the
// second, Accept on the third, the body after them. Two accounts exist
// ("admin"/"admin-pass", "alice"/"alice-pass"), and a stand-in for
// dispatchd's request port takes every request file at once, so sends,
// triggers and Kannel-style sends run to their end; a stand-in for vaultd's
// polling channel answers the inbox calls with the body as its one payload.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "api.h"
#include "credentials.h"
#include "files.h"
#include "sockets.h"
#include "unit_paths.h"

namespace {

// Answers every request datagram and removes the request file it names, as
// dispatchd does once it has queued it.
void stand_in_dispatchd(quillon::UdpDatagram* socket)
{
    std::string buffer(8192, '\0');
    for (;;) {
        sockaddr_in from{};
        const ssize_t n = socket->receive(buffer.data(), buffer.size(), &from);
        if (n <= 6)
            continue;
        const std::string request(buffer.data(), static_cast<std::size_t>(n));
        const auto path = request.rfind(' ');
        if (path != std::string::npos)
            ::unlink(request.c_str() + path + 1);
        socket->send_to(from, "SUCCESS");
    }
}

std::mutex payload_lock;
std::string vaultd_payload;

void stand_in_vaultd(quillon::UnixDatagram* socket)
{
    std::string buffer(8192, '\0');
    for (;;) {
        if (socket->receive(buffer.data(), buffer.size()) < 0)
            continue;
        std::string payload;
        {
            const std::lock_guard lock(payload_lock);
            payload = vaultd_payload;
        }
        // Status 1: the last payload of the answer.
        socket->send_to(quillon::kRecvApiReplySocket, std::string("\0\0\0\1\0\0\0\0", 8));
        socket->send_to(quillon::kRecvApiReplySocket, payload);
    }
}

bool set_up()
{
    if (!quillon::make_directories("/var/config") || !quillon::make_directories("/var/tmp") ||
        !webgate::set_admin_password("admin-pass") || !webgate::set_sms_user_password("alice", "alice-pass"))
        return false;
    static quillon::UdpDatagram socket;
    if (!socket.open(quillon::kAdminPort))
        return false;
    std::thread(stand_in_dispatchd, &socket).detach();
    static quillon::UnixDatagram channel;
    if (!quillon::make_directories("/var/run") || !channel.open(quillon::kRecvApiSocket))
        return false;
    std::thread(stand_in_vaultd, &channel).detach();
    return true;
}

std::string_view next_line(std::string_view& rest)
{
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = set_up();
    if (!ready)
        __builtin_trap();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    webgate::ApiRequest request;
    const std::string_view first = next_line(rest);
    const auto space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    const std::string_view uri = space == std::string_view::npos ? std::string_view{} : first.substr(space + 1);
    const auto question = uri.find('?');
    request.path = std::string(uri.substr(0, question));
    if (question != std::string_view::npos)
        request.query = std::string(uri.substr(question + 1));
    request.authorization = std::string(next_line(rest));
    request.accept = std::string(next_line(rest));
    request.content_type = "application/json";
    request.body = std::string(rest);
    request.content_length = request.body.size();
    {
        const std::lock_guard lock(payload_lock);
        vaultd_payload = request.body;
    }

    const webgate::ApiResponse response = webgate::handle_api_request(request);
    if (response.status < 200 || response.status > 599)
        __builtin_trap();
    // An answer repeats at most what it was given, escaped (six bytes for a
    // control character), besides its own texts.
    if (response.body.size() > 6 * size + 4096)
        __builtin_trap();
    return 0;
}
