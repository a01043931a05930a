// Start-up of dispatchd in its fixed order: the marker file, the system log,
// the handlers, the device list, `modem_ready`, the cleanup of leftover
// modem and time processes, the pid table, the storage, the address book,
// the digit limit, the job database, `hp_jobexist`, the endpoints, modemd
// and the time-server timer; then the event loop, and the way out.
//
// Each failure ends the process with its fixed status: 0 for shared memory,
// the pid table and the endpoints, 1 for the job database.
#include "startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <syslog.h>

#include "book_commands.h"
#include "clock.h"
#include "event_loop.h"
#include "files.h"
#include "inbox_spool.h"
#include "job_file.h"
#include "job_handover.h"
#include "paths.h"
#include "process.h"
#include "server_state.h"
#include "shared_memory.h"
#include "signals.h"
#include "supervision.h"

#include "debug.h"

namespace dispatchd {

namespace {

// Room for a burst of requests from the pages and the send interface.
constexpr int kAdminReceiveBuffer = 1 << 20;

bool bind_unix_socket(quillon::UnixDatagram& socket, const char* path)
{
    if (socket.open(path))
        return true;
    std::fputs("bind fails in dispatchd\n", stderr);
    return false;
}

// The SIGTERM way out, also taken when `hp_jobexist` cannot be made.
[[noreturn]] void terminate_process()
{
    close_job_database();
    detach_modem_ready();
    detach_hp_jobexist();
    std::exit(1);
}

bool create_endpoints()
{
    auto& ep = endpoints();
    if (!bind_unix_socket(ep.outbox, kOutboxSenderSocket))
        return false;
    // vaultd's receipts come back here: only root may make us forget a message.
    if (!ep.inbox.open_private(kInboxSenderSocket)) {
        std::fputs("bind fails in dispatchd\n", stderr);
        return false;
    }
    if (!ep.lb_handler.open(kLoadBalancePort))
        return false;
    if (!ep.lb_peer.open())
        return false;
    if (!ep.admin.open(kAdminPort))
        return false;
    // Only modemd (root) may report received messages and ask for jobs: a
    // forged "SMSG" record would fire triggers in an authorised sender's name.
    if (!ep.modem.open_private(kModemSocket)) {
        std::fputs("bind fails in dispatchd\n", stderr);
        return false;
    }
    ::setsockopt(ep.admin.fd(), SOL_SOCKET, SO_RCVBUF, &kAdminReceiveBuffer, sizeof kAdminReceiveBuffer);
    QUILLON_DEBUG("sql_sockfd:%d, inboxsql_sockfd:%d, lb_handler_fd:%d, lb_fd:%d, gui_handler_fd:%d, readfd:%d",
                  ep.outbox.fd(), ep.inbox.fd(), ep.lb_handler.fd(), ep.lb_peer.fd(), ep.admin.fd(), ep.modem.fd());
    return true;
}

void close_endpoints()
{
    auto& ep = endpoints();
    ep.modemd_cmd.close();
    ep.lb_peer.close();
    ep.outbox.close();
    ep.inbox.close();
    ep.lb_handler.close();
    ep.admin.close();
    ep.modem.close();
}

} // namespace

void init_storage()
{
    const std::string archive = std::string(kVarDir) + kAddressBookArchive;
    if (quillon::file_exists(archive)) {
        quillon::SpawnOptions options;
        options.output = "/dev/null";
        quillon::run_program({"tar", "-x", "-v", "-f", archive, "-C", kVarDir}, options);
        quillon::remove_file(archive);
    }
    quillon::make_directories(kAddressBookDir);
    quillon::touch_file(kAddressBookFile);
    quillon::truncate_file(kInitAddressBookMarker);
    quillon::make_directories(kJobsDir);
    if (!quillon::file_exists(kSmsStatsFile))
        quillon::write_file(kSmsStatsFile, std::string(24, '\0')); // six 32-bit counters
    if (!quillon::file_exists(kTriggerStatsFile))
        quillon::write_file(kTriggerStatsFile, std::string(8, '\0'));
}

int read_max_digits()
{
    FILE* f = std::fopen(kInternationalDialing, "r");
    if (f == nullptr)
        return 0;
    char line[256];
    bool disabled = false;
    bool found = false;
    int digits = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strstr(line, "int-dialing=disable") != nullptr)
            disabled = true;
        else if (!found && std::strstr(line, "max-digits") != nullptr) {
            found = true;
            if (std::sscanf(line, "max-digits=%d", &digits) != 1)
                digits = 0;
        }
    }
    std::fclose(f);
    return disabled ? 0 : digits;
}

int run_dispatchd()
{
    auto& state = server_state();

    quillon::touch_file(kInitAddressBookMarker);
    openlog("modem", 0, LOG_LOCAL0);
    install_signal_handlers();

    state.modem_count = 1;
    write_device_list(state.modem_count);

    if (!create_modem_ready(static_cast<std::size_t>(state.modem_count)))
        return 0;

    // Modem and time processes of an earlier run would hold the line.
    quillon::signal_processes_named("modemd", SIGKILL);
    quillon::signal_processes_named("msntp", SIGKILL);

    if (!quillon::write_file(kPidTable, std::string(kPidTableSize, '\0')))
        return 0;

    init_storage();
    book_load_at_startup();
    state.max_digits = read_max_digits();

    if (!init_sqlite())
        return 1;

    if (!create_hp_jobexist())
        terminate_process();
    count_high_priority_jobs();
    // Jobs wait in the queue until modemd asks for its first one.
    job_handover().reset(true);

    if (!create_endpoints())
        return 0;
    if (!open_modemd_command_sender())
        return 0;
    inbox_spool_load();

    state.modem_enabled[0] = read_modem_enabled(0);
    spawn_modemd_for_modem(kModemDevice);

    // The clock is set from a time server one second after start-up.
    quillon::set_interval_timer(1, 0);

    QUILLON_DEBUG("Before modemd_mon");
    install_child_handler();
    // A modemd that ended before the handler was in place is found by the
    // first pass of the loop.
    modemd_mon_flag = 1;
    const LoopEnd end = start_waiting_on_select();

    if (end == LoopEnd::terminate)
        terminate_process();

    close_endpoints();
    close_job_database();
    detach_hp_jobexist();
    if (!detach_modem_ready())
        return 0;
    return 0;
}

} // namespace dispatchd
