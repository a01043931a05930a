// Starting, stopping and restarting the delivery client. Its end is learnt
// from whoever reaps it (the helper-child reaper or the restart check of
// the modem process) through the handler registered with its pid.
#include "courier_supervision.h"

#include <algorithm>
#include <csignal>
#include <syslog.h>

#include "clock.h"
#include "cm/cli_common_api.h"
#include "paths.h"
#include "process.h"
#include "server_state.h"
#include "unit_paths.h"

#include "debug.h"

namespace dispatchd {

namespace {

constexpr const char* kCourierProgram = "/bin/courier";
constexpr double kFirstBackoff = 1;
constexpr double kLongestBackoff = 60;
// A client that ran this long was healthy: its next death starts the
// back-off from the beginning.
constexpr double kHealthyRun = 60;

struct Supervisor {
    pid_t pid = 0;
    double started_at = 0;
    double restart_at = -1; // monotonic time of the next start, -1 none
    double backoff = kFirstBackoff;
    // Switched on by the settings (or found on at start-up) and not off since:
    // the settings file alone could be stale when it cannot be written.
    bool wanted = false;
    bool checked_at_startup = false;
};

Supervisor& supervisor()
{
    static Supervisor s;
    return s;
}

bool delivery_on()
{
    char status[40] = {};
    return quillon::cli_get_value(quillon::kHttpServerConf, "status", status, sizeof status) == 1 &&
           std::string_view(status) == "enable";
}

void courier_ended(pid_t pid, int status)
{
    auto& s = supervisor();
    if (pid != s.pid)
        return;
    s.pid = 0;
    // Ended while delivery is still on: it died, it was not switched off.
    if (!s.wanted || !delivery_on())
        return;
    const double now = quillon::monotonic_seconds();
    if (now - s.started_at >= kHealthyRun)
        s.backoff = kFirstBackoff;
    s.restart_at = now + s.backoff;
    syslog(LOG_ERR, "courier (pid %d) ended with status 0x%x while delivery is on; restarting it in %g s",
           static_cast<int>(pid), status, s.backoff);
    s.backoff = std::min(s.backoff * 2, kLongestBackoff);
}

void start_now()
{
    auto& s = supervisor();
    s.restart_at = -1;
    quillon::SpawnOptions options;
    options.output = "/dev/null";
    const pid_t pid = quillon::start_program({kCourierProgram}, options);
    if (pid <= 0) {
        QUILLON_DEBUG("courier could not be started");
        s.restart_at = quillon::monotonic_seconds() + s.backoff;
        s.backoff = std::min(s.backoff * 2, kLongestBackoff);
        return;
    }
    s.pid = pid;
    s.started_at = quillon::monotonic_seconds();
    watch_helper_child(pid, courier_ended);
}

} // namespace

void courier_start()
{
    auto& s = supervisor();
    s.wanted = true;
    s.backoff = kFirstBackoff;
    if (s.pid == 0)
        start_now();
}

void courier_stop()
{
    auto& s = supervisor();
    s.wanted = false;
    s.restart_at = -1;
    s.backoff = kFirstBackoff;
    // Also a client started by the unit's start-up scripts.
    quillon::signal_processes_named("courier", SIGTERM);
}

void courier_supervise()
{
    auto& s = supervisor();
    if (!s.checked_at_startup) {
        s.checked_at_startup = true;
        // After a restart of dispatchd the client it had started is nobody's.
        if (delivery_on() && quillon::signal_processes_named("courier", 0) == 0) {
            s.wanted = true;
            start_now();
        }
        return;
    }
    if (s.pid != 0 || s.restart_at < 0 || quillon::monotonic_seconds() < s.restart_at)
        return;
    if (!s.wanted || !delivery_on()) {
        s.restart_at = -1;
        return;
    }
    syslog(LOG_INFO, "starting courier again");
    start_now();
}

pid_t courier_child() { return supervisor().pid; }

double courier_restart_in()
{
    const auto& s = supervisor();
    return s.restart_at < 0 ? -1 : std::max(0.0, s.restart_at - quillon::monotonic_seconds());
}

} // namespace dispatchd
