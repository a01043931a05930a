// The shared state of the server core and the messages sent from its
// endpoints.
#include "server_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"

namespace dispatchd {

// Keeps one server state, one set of endpoints and a private list of helper children, each built
// on first use and handed out by reference. The senders all go through the shared endpoints. A
// helper leaves the list either when the poll here collects it or when another reaper reports its
// pid, and its entry is erased before its handler runs.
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

namespace {

struct HelperChild {
    pid_t pid;
    HelperEndHandler on_end;
};

std::vector<HelperChild>& helper_children()
{
    static std::vector<HelperChild> children;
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

ssize_t send_job_notice(quillon::JobNoticeKind kind, std::string_view path, int modem_index)
{
    return send_modemd_datagram(quillon::encode_job_notice(kind, path, modem_index));
}

bool send_control_to_vaultd(std::uint32_t type, std::uint32_t value)
{
    const std::string header = quillon::encode_inbox_header({type, value});
    return endpoints().inbox.send_to(kInboxSocket, header) == static_cast<ssize_t>(header.size());
}

ssize_t send_to_outbox_store(std::string_view text)
{
    std::string with_terminator(text);
    // The terminator counts in the result: a 5-character text sent whole returns 6.
    with_terminator.push_back('\0');
    return endpoints().outbox.send_to(kOutboxStoreSocket, with_terminator);
}

ssize_t send_to_lb_peer(std::string_view text)
{
    return endpoints().lb_peer.send_to(kLoadBalancePeerPort, text);
}

void watch_helper_child(pid_t pid, HelperEndHandler on_end)
{
    // A failed fork's -1 must stay out: waitpid(-1) would collect any child, including a modemd.
    if (pid > 0)
        helper_children().push_back({pid, on_end});
}

void reap_helper_children()
{
    auto& children = helper_children();
    for (std::size_t i = 0; i < children.size();) {
        const HelperChild child = children[i];
        int status = 0;
        const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
        // ECHILD means the child is no longer ours to wait for; `status` is then still 0.
        if (r == child.pid || (r < 0 && errno == ECHILD)) {
            // `i` stays put because the next entry moves into this slot. The copy above outlives
            // the erase, so the handler may add helpers.
            children.erase(children.begin() + static_cast<long>(i));
            if (child.on_end != nullptr)
                child.on_end(child.pid, status);
        } else {
            ++i;
        }
    }
}

void helper_child_reaped(pid_t pid, int status)
{
    auto& children = helper_children();
    const auto it = std::find_if(children.begin(), children.end(), [pid](const HelperChild& c) { return c.pid == pid; });
    // A pid not on the list, such as a modemd's, is ignored.
    if (it == children.end())
        return;
    const HelperChild child = *it;
    children.erase(it);
    if (child.on_end != nullptr)
        child.on_end(child.pid, status);
}

void cancel_time_sync_timer()
{
    quillon::set_interval_timer(0, 0);
}

} // namespace dispatchd
