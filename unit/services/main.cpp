// unit-services: the configuration service and the outbox store of the
// unit, one select loop over their three sockets. Started in the sandbox
// with --services; ends on SIGTERM.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/select.h>

#include "config_service.h"
#include "files.h"
#include "outbox_store.h"
#include "signal_handlers.h"
#include "sockets.h"
#include "unit_paths.h"

namespace {

volatile sig_atomic_t stop_flag = 0;

void on_terminate(int)
{
    stop_flag = 1;
}

constexpr std::size_t kMaxRequest = 1024;

} // namespace

int main()
{
    quillon::install_signal_handler(SIGTERM, on_terminate, 0);
    quillon::install_signal_handler(SIGINT, on_terminate, 0);
    // The stop signals are let in only while the loop waits: one that came
    // between the flag test and the wait would otherwise go unseen until
    // the next datagram, and the sandbox would have to kill the service.
    sigset_t stop_signals, waiting_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigprocmask(SIG_BLOCK, &stop_signals, &waiting_mask);
    sigdelset(&waiting_mask, SIGTERM);
    sigdelset(&waiting_mask, SIGINT);

    if (!unit_services::outbox_open())
        return 1;
    quillon::UdpDatagram config;
    quillon::UnixDatagram outbox_add, outbox_display;
    // The sockets the waiting sandbox looks for come last, once we can serve.
    if (!config.open(quillon::kConfigServicePort) || !outbox_add.open(quillon::kOutboxStoreSocket) ||
        !outbox_display.open(quillon::kOutboxPageSocket) || !quillon::open_socket_to_all(quillon::kOutboxPageSocket)) {
        std::fputs("unit-services: cannot bind its sockets\n", stderr);
        return 1;
    }

    char buffer[kMaxRequest + 1];
    while (!stop_flag) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(config.fd(), &readable);
        FD_SET(outbox_add.fd(), &readable);
        FD_SET(outbox_display.fd(), &readable);
        const int highest = std::max({config.fd(), outbox_add.fd(), outbox_display.fd()});
        if (::pselect(highest + 1, &readable, nullptr, nullptr, nullptr, &waiting_mask) <= 0)
            continue;

        if (FD_ISSET(config.fd(), &readable)) {
            sockaddr_in from{};
            const ssize_t n = config.receive(buffer, kMaxRequest, &from);
            if (n >= 0) {
                const auto reply = unit_services::handle_config_request(std::string_view(buffer, n));
                if (reply)
                    config.send_to(from, reply->substr(0, 1023));
            }
        }
        if (FD_ISSET(outbox_add.fd(), &readable)) {
            const ssize_t n = outbox_add.receive(buffer, kMaxRequest);
            if (n > 0)
                unit_services::outbox_add(std::string_view(buffer, n));
        }
        if (FD_ISSET(outbox_display.fd(), &readable)) {
            std::string from;
            const ssize_t n = outbox_display.receive(buffer, kMaxRequest, &from);
            if (n > 0 && unit_services::outbox_clear(std::string_view(buffer, n))) {
                // The Clear of the sent page: nothing to answer.
            } else if (n > 0) {
                const auto reply = unit_services::outbox_display(std::string_view(buffer, n));
                if (reply && !from.empty())
                    outbox_display.send_to(from, reply->substr(0, 99));
            }
        }
    }
    unit_services::outbox_close();
    return 0;
}
