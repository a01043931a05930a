// The delivery client's main loop, requests and retry timer. Owns the
// request socket and the pipe through which timer expiries reach the loop:
// the signal handler only writes one byte to it.

#include "main_client.h"

#include "clock.h"
#include "courier_log.h"
#include "parsing.h"
#include "paths.h"
#include "post_kinds.h"
#include "rate_limit.h"
#include "server_settings.h"
#include "signal_handlers.h"
#include "sockets.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace courier {

namespace {

// Requests are text datagrams of at most 511 bytes; longer ones are cut.
constexpr std::size_t kMaxRequest = 511;
constexpr std::size_t kReceiveSize = 512;
// The first "req_sms_data" waits this long after start.
constexpr double kStartDelay = 5;
// A start-up timeout below this is raised to it.
constexpr int kMinStartInterval = 30;

// Timer expiries reach the loop through this pipe: 'T' for one to act on,
// 'B' for one that came while a post was running and so sends nothing.
int g_timer_pipe[2] = {-1, -1};

// Lines about requests ignored or refused: a flood of garbage costs a count.
quillon::RateLimitedLog& rejected_log()
{
    static quillon::RateLimitedLog log;
    return log;
}
quillon::RateLimitedLog& refused_log()
{
    static quillon::RateLimitedLog log;
    return log;
}

quillon::UniqueFd& request_socket()
{
    static quillon::UniqueFd fd;
    return fd;
}

extern "C" void on_sigterm(int)
{
    ::unlink(kPostBodyFile);
    ::_exit(1);
}

extern "C" void sig_alarm(int)
{
    int saved = errno;
    char c = g_busy ? 'B' : 'T';
    if (g_timer_pipe[1] >= 0)
        (void)::write(g_timer_pipe[1], &c, 1);
    errno = saved;
}

void install_sigterm_handler()
{
    quillon::install_signal_handler(SIGTERM, on_sigterm, 0);
    // A peer closing early must fail the send, not end the process.
    quillon::ignore_signal(SIGPIPE);
}

void startRealtimer(int interval)
{
    quillon::install_signal_handler(SIGALRM, sig_alarm, 0);
    COURIER_DEBUG("Setting timer. Time interval: %d", interval);
    // The timer is periodic, so an expiry needs no re-arming.
    quillon::set_interval_timer(interval > 0 ? interval : 0, interval > 0 ? interval : 0);
}

void stopRealtimer() { quillon::set_interval_timer(0, 0); }

void send_req_sms_data()
{
    sendmessagetovaultd("req_sms_data " + std::to_string(courier_state().retry_interval));
}

// A negative interval means no timer.
int interval_value(const char* text)
{
    int v = decimal_value(text);
    return v < 0 ? 0 : v;
}

void read_start_settings()
{
    CourierState& state = courier_state();
    std::string value;
    if (read_server_setting(kHttpServerConf, "timeout", value)) {
        state.retry_interval = decimal_value(value.c_str());
        if (state.retry_interval < kMinStartInterval)
            state.retry_interval = kMinStartInterval;
    }
    if (read_server_setting(kHttpServerConf, "protocol", value))
        state.protocol = decimal_value(value.c_str());
    if (read_server_setting(kHttpServerConf, "status", value)) {
        if (value != "enable")
            std::raise(SIGTERM);
        state.enabled = true;
    }
}

void open_request_socket()
{
    quillon::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        std::fputs("Cannot open socket \n", stderr);
        std::raise(SIGTERM);
    }
    sockaddr_un address{};
    socklen_t length = 0;
    quillon::unix_address(kCourierSocket, address, length);
    ::unlink(kCourierSocket);
    // Only root's programs (vaultd, dispatchd) may command a post: the file
    // admits no one else, and each datagram's sender is checked as well.
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
    ::umask(old_mask);
    if (bound != 0 || ::chmod(kCourierSocket, 0600) != 0 || !quillon::pass_credentials(fd.get())) {
        std::fputs("Cannot bind port\n", stderr);
        std::raise(SIGTERM);
    }
    request_socket() = std::move(fd);
}

void set_timer_request()
{
    stopRealtimer();
    char* value = quillon::next_field(nullptr, "^|^");
    if (value == nullptr)
        return;
    courier_state().retry_interval = interval_value(value);
    send_req_sms_data();
    if (courier_state().retry_interval > 0)
        startRealtimer(courier_state().retry_interval);
}

void post_request(const std::string& sender)
{
    char* kind_text = quillon::next_field(nullptr, " ");
    if (kind_text == nullptr)
        return;
    int kind = decimal_value(kind_text);
    char* data_field = quillon::next_field(nullptr, "]|[");
    if (data_field == nullptr)
        return;
    std::string data(data_field);
    switch (kind) {
    case 1:
        if (courier_state().retry_interval != 0)
            append_record_to_post_file(data);
        else
            sms_per_modem(1, data);
        break;
    case 2: send_messages_to_httpserver(data, 1); break;
    case 3:
        // A batch post ends in a report that makes the inbox service delete
        // the messages as delivered, so only the inbox service may ask for one.
        if (sender == kVaultdSocket)
            send_nonpolling_to_server(data);
        else
            QUILLON_LIMITED_LOG(rejected_log(), COURIER_DEBUG, "Ignoring a batch post from [%s]", sender.c_str());
        break;
    default: QUILLON_LIMITED_LOG(rejected_log(), COURIER_DEBUG, "Ignoring post kind %d", kind); break;
    }
}

void set_sms_request()
{
    char* modem = quillon::next_field(nullptr, " ");
    char* key_field = modem == nullptr ? nullptr : quillon::next_field(nullptr, " ");
    char* value_field = key_field == nullptr ? nullptr : quillon::next_field(nullptr, "^|^");
    if (value_field == nullptr)
        return;
    // Only the settings of modem slot 1 are used.
    if (decimal_value(modem) != 1)
        return;
    std::string key(key_field);
    std::string value(value_field);
    CourierState& state = courier_state();
    ServerSettings& s = state.slot1;
    if (key == "hostname") {
        s.hostname = setting_text(value.c_str());
    } else if (key == "port") {
        s.port = decimal_value(value.c_str());
    } else if (key == "default_page") {
        s.default_page = value == "]NULL[" ? std::string() : value;
    } else if (key == "authentication") {
        s.authentication = decimal_value(value.c_str());
    } else if (key == "username") {
        s.username = setting_text(value.c_str());
    } else if (key == "password") {
        s.password = setting_text(value.c_str());
    } else if (key == "send_enc") {
        s.send_enc = decimal_value(value.c_str());
    } else if (key == "protocol") {
        state.protocol = decimal_value(value.c_str());
    } else if (key == "status") {
        stopRealtimer();
        if (value == "enable") {
            state.enabled = true;
        } else if (state.enabled) {
            state.enabled = false;
            std::raise(SIGTERM);
        }
    } else {
        QUILLON_LIMITED_LOG(rejected_log(), COURIER_DEBUG, "Ignoring set-sms key [%s]", key.c_str());
    }
}

void drain_timer_pipe()
{
    char fired[64];
    ssize_t n;
    while ((n = ::read(g_timer_pipe[0], fired, sizeof fired)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            COURIER_DEBUG("Non-Polling Interval Timer Fired.");
            if (fired[i] == 'T')
                send_req_sms_data();
        }
    }
}

void receive_request()
{
    char buffer[kReceiveSize + 1];
    quillon::DatagramSender sender;
    const ssize_t n = quillon::receive_with_sender(request_socket().get(), buffer, kReceiveSize, sender);
    if (n <= 0) {
        QUILLON_LIMITED_LOG(rejected_log(), COURIER_DEBUG, "n==-1 || n==0");
        return;
    }
    if (!quillon::sent_by_root(sender)) {
        QUILLON_LIMITED_LOG(refused_log(), COURIER_DEBUG, "Refused a request from uid %d",
                            sender.known ? static_cast<int>(sender.uid) : -1);
        return;
    }
    std::size_t length = static_cast<std::size_t>(n) < kMaxRequest ? static_cast<std::size_t>(n) : kMaxRequest;
    buffer[length] = '\0';
    dispatch_request(buffer, sender.path);
}

[[noreturn]] void start_waiting_on_socket()
{
    open_courier_log();
    quillon::pause_seconds(kStartDelay);
    send_req_sms_data();
    if (courier_state().retry_interval != 0)
        startRealtimer(courier_state().retry_interval);
    const int sock = request_socket().get();
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock, &set);
        FD_SET(g_timer_pipe[0], &set);
        int n = quillon::select_for(std::max(sock, g_timer_pipe[0]) + 1, &set, nullptr, nullptr, -1);
        if (n < 0)
            continue;
        if (FD_ISSET(g_timer_pipe[0], &set))
            drain_timer_pipe();
        if (FD_ISSET(sock, &set))
            receive_request();
    }
}

} // namespace

bool sendmessagetovaultd(const std::string& text)
{
    COURIER_DEBUG("Courier sending message to vaultd: %s", text.c_str());
    sockaddr_un address{};
    socklen_t length = 0;
    quillon::unix_address(kVaultdSocket, address, length);
    ssize_t n;
    do {
        n = ::sendto(request_socket().get(), text.c_str(), text.size() + 1, 0, reinterpret_cast<sockaddr*>(&address),
                     length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        COURIER_DEBUG("Error sending message to vaultd.");
        return false;
    }
    return true;
}

void dispatch_request(char* text, const std::string& sender)
{
    char* command = quillon::next_field(text, " ");
    if (command == nullptr)
        return;
    if (std::strcmp(command, "set-sms-timer") == 0)
        set_timer_request();
    else if (std::strcmp(command, "post-sms-modem") == 0)
        post_request(sender);
    else if (std::strcmp(command, "set-sms") == 0)
        set_sms_request();
    else
        QUILLON_LIMITED_LOG(rejected_log(), COURIER_DEBUG, "Ignoring request [%s]", command);
}

int courier_main()
{
    install_sigterm_handler();
    if (::pipe2(g_timer_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::raise(SIGTERM);
    }
    read_start_settings();
    open_request_socket();
    load_server_settings(courier_state().slot1);
    start_waiting_on_socket();
}

} // namespace courier
