// The shared state of the server core and the messages sent from its
// endpoints.
#include "server_state.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"

namespace dispatchd {

ServerState& server_state()
{
    static ServerState state;
    return state;
}

Endpoints& endpoints()
{
    static Endpoints all;
    return all;
}

std::string zero_filled(std::string_view text, std::size_t size)
{
    std::string out(size, '\0');
    if (size > 0)
        std::memcpy(out.data(), text.data(), std::min(text.size(), size - 1));
    return out;
}

namespace {

std::vector<pid_t>& helper_children()
{
    static std::vector<pid_t> children;
    return children;
}

} // namespace

bool open_modemd_command_sender()
{
    return endpoints().modemd_cmd.open(kModemdCommandSourcePort);
}

ssize_t send_modemd_datagram(std::string_view bytes)
{
    return endpoints().modemd_cmd.send_to(kModemCommandPort, bytes);
}

ssize_t send_job_notification(std::string_view path)
{
    return send_modemd_datagram(zero_filled(path, 100));
}

ssize_t send_api_job_notification(std::string_view path)
{
    std::string text = "api ";
    text += path;
    text.push_back('\0');
    return send_modemd_datagram(text);
}

ssize_t send_broadcast_notification(int modem_index, std::string_view path)
{
    std::string text = "ISABROADCASTTRIGGER " + std::to_string(modem_index) + " ";
    text += path;
    return send_modemd_datagram(zero_filled(text, 120));
}

ssize_t send_api_broadcast_notification(std::string_view path)
{
    std::string text = "api ";
    text += path;
    return send_modemd_datagram(zero_filled(text, 120));
}

bool send_control_to_vaultd(std::uint32_t type, std::uint32_t value)
{
    unsigned char header[8];
    quillon::put_be32(header, type);
    quillon::put_be32(header + 4, value);
    return endpoints().inbox.send_to(kInboxSocket, {reinterpret_cast<char*>(header), sizeof header}) ==
           static_cast<ssize_t>(sizeof header);
}

bool send_sms_to_vaultd(std::string_view record)
{
    std::string with_terminator(record);
    with_terminator.push_back('\0');
    if (!send_control_to_vaultd(kInboxRecordType, static_cast<std::uint32_t>(with_terminator.size())))
        return false;
    return endpoints().inbox.send_to(kInboxSocket, with_terminator) ==
           static_cast<ssize_t>(with_terminator.size());
}

ssize_t send_to_outbox_store(std::string_view text)
{
    std::string with_terminator(text);
    with_terminator.push_back('\0');
    return endpoints().outbox.send_to(kOutboxStoreSocket, with_terminator);
}

ssize_t send_to_lb_peer(std::string_view text)
{
    return endpoints().lb_peer.send_to(kLoadBalancePeerPort, text);
}

void watch_helper_child(pid_t pid)
{
    if (pid > 0)
        helper_children().push_back(pid);
}

void reap_helper_children()
{
    auto& children = helper_children();
    for (auto it = children.begin(); it != children.end();) {
        const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = children.erase(it);
        else
            ++it;
    }
}

void cancel_time_sync_timer()
{
    quillon::set_interval_timer(0, 0);
}

} // namespace dispatchd
