// The event loop: waits at most 2 seconds on the three receiving endpoints,
// acts on the signal flags, and per pass serves one message from modemd, up
// to 25 framed requests on port 20205 (each answered to its sender) and one
// load-balancing datagram, so that a flood of web requests never starves
// modemd's messages for more than one pass.
#include "event_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <vector>

#include "Parse_Cgi.h"
#include "book_commands.h"
#include "clock.h"
#include "courier_supervision.h"
#include "files.h"
#include "inbox_spool.h"
#include "job_handover.h"
#include "load_balancing.h"
#include "rate_limit.h"
#include "messageprocessor.h"
#include "paths.h"
#include "process.h"
#include "request_framing.h"
#include "server_state.h"
#include "signals.h"
#include "smsg_record.h"
#include "supervision.h"
#include "wire.h"

#include "debug.h"

namespace dispatchd {

namespace {

constexpr int kRequestsPerPass = 25;
// Stray datagrams count too, so that garbage cannot hold the loop either.
constexpr int kDatagramsPerPass = 2 * kRequestsPerPass;
// route_admin_request cuts a longer reply to this many bytes: a reply of 700 bytes loses its last
// 101.
constexpr std::size_t kReplyLimit = 599;
// The receive buffer is one byte larger and zero-filled, so even a message of exactly 511 bytes
// ends in a zero byte for strlen.
constexpr std::size_t kModemMessageLimit = 511;
constexpr std::size_t kLbMessageLimit = 64;
// Debug lines that every pass or every stray datagram would write: a few
// per window, then a count, so that garbage cannot fill "/var".
constexpr int kPassLinesPerWindow = 10;
constexpr double kLogWindow = 60;

// The text from its fifth character on ("SMSGapi 7 0" -> "api 7 0").
std::string from_fifth(std::string_view text)
{
    // The size test matters because substr(4) throws on a text shorter than four characters; such
    // a text gives an empty string instead.
    return std::string(text.size() > 4 ? text.substr(4) : std::string_view{});
}

void append_trace(const char* line)
{
    // Opened and closed for each line, so a line is handed to the system before the step it
    // announces begins. A file that cannot be opened just loses the line.
    FILE* f = std::fopen(kSaveTraceFile, "a");
    if (f == nullptr)
        return;
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
}

void save_on_request()
{
    append_trace("save_flag==1");
    // The save runs through the same dispatcher as a command from port 20205, but its reply is
    // discarded.
    dispatch_admin_command("save-address-book ^|^");
    append_trace("after strcpy,parse");
    save_flag = 0;
    quillon::remove_file(kSaveFlagFile);
}

void start_time_client()
{
    quillon::SpawnOptions options;
    options.output = "/dev/null";
    // The child is not waited for here; reap_helper_children runs at the start of each pass of the
    // loop.
    watch_helper_child(quillon::start_program({kTimeClient}, options));
}

std::string route_send_request(const std::string& request)
{
    // The triggers see the request first. When they take it, the answer is "OK" and the job
    // hand-over never hears of it.
    if (api_ProcessTrigs(request))
        return "OK";
    return job_handover().send_request(request);
}

// The device path after the request word and its space.
std::string device_of(std::string_view request, std::string_view word)
{
    // The request must begin with the word, which route_admin_request has tested; substr would
    // throw on a shorter one. Just one space is dropped: "DialoutRequest /dev/x" gives "/dev/x".
    std::string_view rest = request.substr(word.size());
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return std::string(rest);
}

// False when the pass ends here.
bool serve_modem_socket()
{
    char buffer[kModemMessageLimit + 1] = {};
    quillon::DatagramSender sender;
    const ssize_t n =
        quillon::receive_with_sender(endpoints().modem.fd(), buffer, kModemMessageLimit, sender, MSG_DONTWAIT);
    // The sender is checked before the content is looked at. A refused message returns true, so it
    // does not cost the other ports their turn in this pass.
    if (n >= 0 && !quillon::sent_by_root(sender)) {
        static quillon::RateLimitedLog refused;
        QUILLON_LIMITED_LOG(refused, QUILLON_DEBUG, "refused a message from uid %d on the modem socket",
                            sender.known ? static_cast<int>(sender.uid) : -1);
        return true;
    }
    // An empty datagram from root, or a receive error other than the three transient ones, counts
    // as modemd asking for a job and ends the pass.
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        job_handover().modem_asks_for_job();
        return false;
    }
    return route_modem_message(std::string_view(buffer, std::strlen(buffer)));
}

// False when a request ends the loop.
bool serve_admin_port(RequestFramer& framer)
{
    // Used for the log line alone; it stays 0 if the ioctl fails.
    int waiting = 0;
    ::ioctl(endpoints().admin.fd(), FIONREAD, &waiting);
    static quillon::RateLimitedLog pass_lines(kPassLinesPerWindow, kLogWindow);
    long held = 0;
    if (pass_lines.allow(held)) {
        if (held > 0)
            std::fprintf(stderr, "debug: %ld passes not logged\n", held);
        std::fprintf(stderr, "FIONREAD - n - %d\n", waiting);
    }

    // The extra byte makes an overlong datagram arrive as limit + 1 bytes, not cut to a length
    // that looks permitted.
    static std::vector<char> buffer(kMaxRequestLength + 1);
    int requests = 0;
    // Either bound ends the loop: 50 datagrams that complete no request stop it with `requests`
    // still 0. What remains in the socket waits for the next pass.
    for (int datagrams = 0; requests < kRequestsPerPass && datagrams < kDatagramsPerPass; ++datagrams) {
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t n = ::recvfrom(endpoints().admin.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            // An interrupted receive still uses up one of the datagram turns. Other errors,
            // including an empty socket, end the loop.
            if (errno == EINTR)
                continue;
            break;
        }
        RequestFramer::Request request;
        const auto outcome =
            framer.feed(from, std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                        quillon::monotonic_seconds(), request);
        if (outcome == RequestFramer::Outcome::dropped) {
            // Answered as an empty command, so that its sender is not left
            // waiting for a reply that never comes.
            static quillon::RateLimitedLog dropped_lines(kPassLinesPerWindow, kLogWindow);
            if (dropped_lines.allow(held))
                QUILLON_DEBUG("answered a datagram of %zd bytes that is no request length (%ld more not logged)", n,
                              held);
            endpoints().admin.send_to(from, kInvalidString);
            continue;
        }
        if (outcome != RequestFramer::Outcome::request)
            continue;
        ++requests;
        bool fatal = false;
        const std::string reply = route_admin_request(request.text, fatal);
        // Sent before `fatal` is looked at, so the request that ends the loop is still answered.
        endpoints().admin.send_to(request.from, reply);
        if (fatal)
            return false;
    }
    return true;
}

void serve_lb_port()
{
    char buffer[kLbMessageLimit + 1] = {};
    const ssize_t n = ::recv(endpoints().lb_handler.fd(), buffer, kLbMessageLimit, MSG_DONTWAIT);
    if (n < 0) {
        // Copied at once, since the calls made for logging may change errno.
        const int error = errno;
        QUILLON_SYSLOG_DEBUG("recvfrom lb: n:%d, errno:%d, err:[%s]", static_cast<int>(n), error, std::strerror(error));
        return;
    }
    handle_lb_message(std::string(buffer, std::strlen(buffer)));
}

} // namespace

std::string route_admin_request(const std::string& request, bool& fatal)
{
    fatal = false;
    std::string reply;
    // Requests are told apart by prefix and the first match wins; whatever matches none goes to
    // the command dispatcher.
    if (request.starts_with("send-sms")) {
        reply = route_send_request(request);
    } else if (request.starts_with("CSVFILE")) {
        // The import must come first, because the next two steps empty the upload and remove the
        // column map. They run whatever the import came to, and the reply stays empty.
        import_address_book_csv(kCsvUpload);
        quillon::truncate_file(kCsvUpload);
        quillon::remove_file(kCsvFormatFile);
    } else if (request.starts_with("CSVEXPORT")) {
        reply = export_address_book_csv(fatal);
    } else if (request.starts_with("DialoutRequest")) {
        fatal = !dialout_request(device_of(request, "DialoutRequest"));
    } else if (request.starts_with("DialoutRelease")) {
        fatal = !dialout_release(device_of(request, "DialoutRelease"));
    } else {
        reply = dispatch_admin_command(request);
    }
    // Without this test, resize would pad shorter replies with zero bytes.
    if (reply.size() > kReplyLimit)
        reply.resize(kReplyLimit);
    return reply;
}

bool route_modem_message(std::string_view text)
{
    auto& state = server_state();
    if (text.starts_with(quillon::kNextJobRequest)) {
        job_handover().modem_asks_for_job();
        return true;
    }
    MessageAction action;
    // Tested before the SMS prefix, so a text that matched both would run as an API result and not
    // enter the inbox spool.
    if (text.starts_with(quillon::kApiResultPrefix)) {
        action = run_message_action(from_fifth(text), Origin::modem);
    } else if (text.starts_with(quillon::kSmsgPrefix)) {
        // The record goes to the spool before its action runs, so handing it to vaultd does not
        // depend on how the action ends.
        forward_sms_to_vaultd(text);
        const SmsgRecord record = split_smsg_record(text);
        if (!state.clock_set) {
            state.last_sms_date = record.date;
            state.last_sms_time = record.time;
        }
        action = run_message_action(processor_record(record), Origin::modem);
    } else {
        action = run_message_action(from_fifth(text), Origin::modem);
    }
    // A broadcast that modemd was not told about ends the pass.
    return !(action.action == kActionBroadcast && action.notice_failed);
}

LoopEnd start_waiting_on_select()
{
    // Lives outside the loop, so the framing state lasts from one pass to the next.
    RequestFramer framer;
    auto& ep = endpoints();
    for (;;) {
        reap_helper_children();
        courier_supervise();
        if (terminate_flag)
            return LoopEnd::terminate;
        if (time_sync_flag) {
            // Cleared before the start, so a signal that arrives meanwhile causes another run.
            time_sync_flag = 0;
            start_time_client();
        }

        fd_set readable;
        // select overwrites the set with the ready descriptors, so it is rebuilt on each pass.
        FD_ZERO(&readable);
        FD_SET(ep.modem.fd(), &readable);
        FD_SET(ep.lb_handler.fd(), &readable);
        FD_SET(ep.admin.fd(), &readable);
        FD_SET(ep.inbox.fd(), &readable);
        const int highest = std::max({ep.modem.fd(), ep.lb_handler.fd(), ep.admin.fd(), ep.inbox.fd()});
        const int ready = quillon::select_for(highest + 1, &readable, nullptr, nullptr, 2.0);

        if (save_flag) {
            save_on_request();
            // The select result is dropped, but unread datagrams stay queued and the next select
            // reports them again.
            continue;
        }
        if (modemd_mon_flag) {
            modemd_mon_flag = 0;
            check_modemd();
        }
        // Placed before the test of `ready`, so records without a receipt are retried on idle
        // passes too.
        inbox_spool_retry();
        // Covers the time-out and also an error, after which the contents of `readable` mean
        // nothing.
        if (ready <= 0)
            continue;
        // Receipts are read before the modem socket, whose false result skips the rest of the
        // pass.
        if (FD_ISSET(ep.inbox.fd(), &readable))
            serve_inbox_receipts();
        static quillon::RateLimitedLog pass_lines(kPassLinesPerWindow, kLogWindow);
        long held = 0;
        if (pass_lines.allow(held)) {
            if (held > 0)
                syslog(LOG_DEBUG, "debug: %ld passes not logged", held);
            syslog(LOG_DEBUG, "debug Above FDSET readfd:%d", ep.modem.fd());
        }

        if (FD_ISSET(ep.modem.fd(), &readable) && !serve_modem_socket())
            continue;
        if (FD_ISSET(ep.admin.fd(), &readable) && !serve_admin_port(framer))
            return LoopEnd::fatal;
        if (FD_ISSET(ep.lb_handler.fd(), &readable))
            serve_lb_port();
    }
}

} // namespace dispatchd
