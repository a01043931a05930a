// Start-up and the main loop of the modem process. The loop wakes at least
// once a second, looks at the serial line and the command port, and does at
// most one recipient of one job per pass, so commands and modem output are
// seen between recipients. Signal handlers never act here directly: the
// timer only counts a tick, the statistics handler writes its file with
// async-signal-safe calls, SIGTERM and SIGSEGV end the process.

#include "process_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <syslog.h>
#include <unistd.h>

#include "activity_log.h"
#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "rate_limit.h"
#include "model.h"
#include "modem_status.h"
#include "modemd_log.h"
#include "receive_cmt_sms.h"
#include "receive_stored_sms.h"
#include "received_spool.h"
#include "send_queue.h"
#include "send_sms.h"
#include "shared_segment.h"
#include "signal_handlers.h"
#include "sockets.h"
#include "utilities.h"

namespace modemd {

namespace {

// Every datagram on the command port is logged, whoever sent it: a flood
// of them must cost a count, not a line each.
quillon::RateLimitedLog command_port_log;

quillon::UnixDatagram dispatchd_socket;
quillon::UdpDatagram command_socket;
int commfd = -1;
bool pjb_sent = false;
quillon::SharedSegment hp_jobexist_segment;
quillon::SharedSegment modem_ready_segment;
const unsigned char* hp_jobexist = nullptr;
volatile char* modem_ready = nullptr;
int modem_count = 1;

// The descriptors the handlers close on the way out.
volatile sig_atomic_t dispatchd_fd_for_exit = -1;

// Only async-signal-safe calls from here on.
void write_stderr(const char* text) { quillon::write_all(STDERR_FILENO, text, std::strlen(text)); }

[[noreturn]] void end_process()
{
    if (modem_ready != nullptr)
        *modem_ready = '0';
    if (dispatchd_fd_for_exit >= 0)
        close(dispatchd_fd_for_exit);
    // The segments are detached by the exit itself.
    write_stderr("process_loop.cpp: sig_term: calling exit(0)\n");
    _exit(0);
}

void install(int signal, void (*handler)(int)) { quillon::install_signal_handler(signal, handler, SA_RESTART); }

void attach_sharedmemory()
{
    switch (hp_jobexist_segment.attach(hp_jobexist_key, hp_jobexist_size, 0, true)) {
    case quillon::SharedSegment::Result::no_segment:
        MODEMD_DIAG("calling exit(1) because shm_fd is -1");
        std::exit(1);
    case quillon::SharedSegment::Result::attach_failed:
        MODEMD_DIAG("calling exit(0) because hp_jobexist is -1");
        std::exit(0);
    case quillon::SharedSegment::Result::attached:
        break;
    }
    hp_jobexist = hp_jobexist_segment.data();
}

bool attach_modem_ready(int modem_index)
{
    if (modem_ready_segment.attach(modem_ready_key, static_cast<std::size_t>(modem_count), 0666) !=
        quillon::SharedSegment::Result::attached)
        return false;
    modem_ready = reinterpret_cast<volatile char*>(modem_ready_segment.data()) + modem_index;
    attach_modem_ready_byte(modem_ready);
    return true;
}

void run_main_loop(ModemSession& session);

} // namespace

int start_unix_domain(const char* path)
{
    if (!dispatchd_socket.open()) {
        MODEMD_DIAG("Cannot open AF_UNIX Socket");
        return -1;
    }
    MODEMD_DIAG("cliAddr_domain.sun_path:[%s]", path);
    dispatchd_fd_for_exit = dispatchd_socket.fd();
    return dispatchd_socket.fd();
}

int opencommfd()
{
    if (!command_socket.open(command_port)) {
        MODEMD_DIAG("bind fails");
        return -1;
    }
    const int flags = fcntl(command_socket.fd(), F_GETFL);
    if (flags >= 0)
        fcntl(command_socket.fd(), F_SETFL, flags | O_NONBLOCK);
    return command_socket.fd();
}

int sendmessagetodispatchd(std::string_view text)
{
    MODEMD_DEBUG("sms_msg_buf:[%.*s]", static_cast<int>(text.size()), text.data());
    if (dispatchd_socket.send_to(dispatchd_socket_path, text) < 0) {
        MODEMD_DEBUG("sendto failed");
        return -1;
    }
    return 0;
}

void handle_command(ModemSession& session, const std::string& text)
{
    const quillon::ModemCommand command = quillon::decode_modem_command(text);
    switch (command.kind) {
    case quillon::ModemCommandKind::signal_strength:
        if (!set_signal_query_command(command.text))
            MODEMD_DIAG("signal strength command refused (empty, over %zu characters or without \"+\"): [%s]",
                        signal_query_limit, command.text.c_str());
        break;
    case quillon::ModemCommandKind::reset_modem:
        MODEMD_DIAG("calling resetmodem(ttyfd:%d) because commbuf:[%s] matched RESET_MODEM:[%s]", session.line.fd,
                    text.c_str(), "reset_modem");
        resetmodem(session, default_reset_command);
        break;
    case quillon::ModemCommandKind::international_dialing:
        session.status.max_digits = command.number;
        break;
    case quillon::ModemCommandKind::job: {
        // A path dispatchd did not write cannot be a job of ours; cutting it
        // would name another file (which the job walk deletes at its end).
        if (command.text.size() > quillon::kJobNoticeTextLimit) {
            MODEMD_DIAG("job path over %zu characters refused: [%.120s...]", quillon::kJobNoticeTextLimit, command.text.c_str());
            break;
        }
        sendquenode node;
        clear_sendquenode(node);
        node.filename = command.text;
        add_to_send_queue(node);
        add_to_jobs_file(command.text.c_str());
        break;
    }
    case quillon::ModemCommandKind::ignored:
        break;
    }
}

void handle_unsolicited(ModemSession& session, const char* text)
{
    read_all_sms_from_buffer(session, text);
    CMGR_read_all_CMTI(session, text);
    update_sim_status(session, text);
    if (find_report(text, "+CDS:") != nullptr)
        MODEMD_DIAG("Send Status Report Received:[%s]", text);
}

void install_unsolicited_handler(ModemSession& session)
{
    session.set_unsolicited_handler([&session](const char* text) { handle_unsolicited(session, text); });
}

bool command_sender_allowed(const sockaddr_in& from)
{
    return from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
           ntohs(from.sin_port) == quillon::kModemdCommandSourcePort;
}

void put_in_send_queue(ModemSession& session)
{
    char commbuf[command_datagram_limit + 1] = {};
    sockaddr_in from{};
    const ssize_t n = command_socket.receive(commbuf, command_datagram_limit, &from);
    if (n < 0)
        return;
    if (!command_sender_allowed(from)) {
        static quillon::RateLimitedLog refused_lines(10, 60);
        long held = 0;
        if (refused_lines.allow(held))
            MODEMD_DIAG("refused a datagram from port %u: commands come only from dispatchd (%ld more not logged)",
                        static_cast<unsigned>(ntohs(from.sin_port)), held);
        return;
    }
    if (n == 0)
        return;
    commbuf[n] = '\0';
    QUILLON_LIMITED_LOG(command_port_log, MODEMD_DIAG, "commbuf:[%s]", commbuf);
    // Datagrams may be zero-filled to a fixed size: the text ends at the first zero byte.
    handle_command(session, std::string(commbuf));
}

bool hp_job_waiting(const ModemSession& session)
{
    if (hp_jobexist == nullptr)
        return false;
    return quillon::get_be16(hp_jobexist + 2 * session.modem_index) == 1;
}

void request_next_job(ModemSession& session)
{
    if (hp_job_waiting(session)) {
        sendmessagetodispatchd(quillon::kNextJobRequest);
        return;
    }
    if (preempted_job_held()) {
        requeue_preempted_job(session);
        return;
    }
    sendmessagetodispatchd(quillon::kNextJobRequest);
}

void request_first_job(ModemSession& session)
{
    if (pjb_sent)
        return;
    request_next_job(session);
    pjb_sent = true;
}

bool pjb_already_sent() { return pjb_sent; }

std::string pid_record(const std::string& device, unsigned pid)
{
    // The path field stays terminated: a longer path is cut to 15 characters.
    return quillon::encode_pid_record({device, static_cast<std::uint16_t>(pid), 0});
}

void write_pid_file(const ModemSession& session)
{
    // The table is dispatchd's: it must exist already, it is only updated here.
    const int fd = open(pid_table_path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::string record = pid_record(session.line.device, static_cast<unsigned>(getpid()));
    MODEMD_DEBUG("device name:[%s]", session.line.device.c_str());
    MODEMD_DEBUG("modemd pid:%d", static_cast<int>(getpid()));
    if (pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
        MODEMD_DIAG("cannot write the pid table");
    close(fd);
}

void sig_term(int) { end_process(); }

void sig_segv(int)
{
    write_stderr("process_loop.cpp: sig_segv: segment violation\n");
    end_process();
}

int modemd_main(int argc, char** argv)
{
    // The process's one session with its modem: every routine below is
    // handed it, none keeps a copy.
    ModemSession session;
    install_unsolicited_handler(session);

    // 1. The device path is the last argument.
    session.status.last_disable_time = wall_clock_seconds();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEVICE\n", argc > 0 ? argv[0] : "modemd");
        return 1;
    }
    session.line.device = argv[argc - 1];
    set_tty_name(session.line.device);
    std::fprintf(stderr, "debug: %s: %s: starting on %s, tty:[%s]\n", MODEMD_SOURCE, __func__,
                 session.line.device.c_str(), session.line.device.c_str());
    session.modem_index = quillon::get_modem_index();

    // 2. - 4.
    attach_sharedmemory();
    clear_job_state(session);
    if (start_unix_domain(dispatchd_socket_path) < 0) {
        MODEMD_DIAG("Cannot open Unix Domain Socket");
        return 1;
    }

    // 5. - 7.
    quillon::open_program_log("modem", LOG_LOCAL0);
    prepare_stats_file(session.modem_index);
    read_stats_file(session.modem_index);
    read_international_dialing(session);
    install_stats_handler();
    install(SIGTERM, sig_term);
    install(SIGSEGV, sig_segv);
    install(SIGPIPE, SIG_IGN);

    // 8.
    modem_count = 1;
    write_pid_file(session);
    MODEMD_DEBUG("global_ttySX:[%s]  argv[%d]:[%s]", session.line.device.c_str(), argc - 1, argv[argc - 1]);

    // 9. The line: a modem that is not there yet (or a device that cannot
    // be opened) is tried again every few seconds rather than driven through
    // a descriptor that does not exist.
    session.line.settings.port_name = session.line.device.substr(0, port_name_limit);
    while ((session.line.fd = getserialfd(session.line.settings)) < 0) {
        MODEMD_DIAG("Cannot open the serial line %s; trying again in 5 seconds", session.line.device.c_str());
        quillon::pause_seconds(5);
    }
    commfd = opencommfd();

    // 10. - 11.
    cmti_queue_clear();
    set_reading_location(session, location_sim);
    if (!attach_modem_ready(session.modem_index))
        return 0;
    clear_received_sms_files();

    // 12. - 15.
    MODEMD_DIAG("Main startup. Calling resetmodem(ttyfd:%d)", session.line.fd);
    resetmodem(session, default_reset_command);
    update_signal_strength(session);
    start_sig_strength_Timer();
    send_timesettings_loopback(session);
    process_unfinished_jobs(session);
    if (session.status.allow_send && !pjb_sent)
        request_first_job(session);

    run_main_loop(session);
    return 0;
}

namespace {

void run_main_loop(ModemSession& session)
{
    const std::string reregister_file = std::string(reregister_path) + "." + std::to_string(session.modem_index);
    for (;;) {
        service_timer_ticks(session);

        fd_set readable;
        FD_ZERO(&readable);
        int highest = session.line.fd;
        FD_SET(session.line.fd, &readable);
        if (commfd >= 0) {
            FD_SET(commfd, &readable);
            highest = std::max(highest, commfd);
        }

        // Other software of the unit asks for a re-registration by creating
        // the file; deleting it tells whether it was there.
        if (unlink(reregister_file.c_str()) == 0) {
            MODEMD_DIAG("Re-register modem");
            MODEMD_DIAG("Calling resetmodem(ttyfd:%d)", session.line.fd);
            resetmodem(session, reregister_reset_command);
        }

        // The pass waits its one second, a timer tick in the middle or not:
        // an interrupted wait takes the tick's work and goes on for the time
        // left, so a tick never stretches the pause between two recipients.
        const fd_set watched = readable;
        const double wait_started = quillon::monotonic_seconds();
        int ready = 0;
        for (;;) {
            readable = watched;
            const double left = std::max(0.0, 1.0 - (quillon::monotonic_seconds() - wait_started));
            ready = quillon::select_for(highest + 1, &readable, nullptr, nullptr, left);
            if (ready >= 0 || errno != EINTR)
                break;
            service_timer_ticks(session);
        }
        if (ready < 0)
            continue;
        if (ready > 0 && FD_ISSET(session.line.fd, &readable)) {
            std::fprintf(stderr, "debug: %s: %s: FD_ISSET(ttyfd:%d), tty:[%s]\n", MODEMD_SOURCE, __func__,
                         session.line.fd, tty_name());
            receive_new_sms(session);
        }
        if (ready > 0 && commfd >= 0 && FD_ISSET(commfd, &readable)) {
            QUILLON_LIMITED_LOG(command_port_log, MODEMD_DIAG, "FD_ISSET(commfd:%d), tty:[%s] put_in_send_queue()",
                                commfd, tty_name());
            put_in_send_queue(session);
        }
        if (session.status.allow_send && pending_sms_held())
            send_pending_sms(session);
        service_timer_ticks(session);
        if (!send_queue_empty())
            send_new_sms(session);
        CMTI_process_queue(session);
        if (stored_messages_retry_due())
            session.status.check_stored_pending = true;
        if (session.status.check_stored_pending) {
            receive_new_sms(session);
            process_rec_unread(session);
            session.status.check_stored_pending = false;
        }
        if (!session.status.allow_send)
            check_allow_send_timeout(session);
    }
}

} // namespace

} // namespace modemd
