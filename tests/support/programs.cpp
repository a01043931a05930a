// Child processes of a test, and the waits that go with starting them.
#include "programs.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "process.h"

namespace unit_test {

// Runs child processes and polls for conditions on them, with `wait_until` beneath every timed
// wait. A Program's `pid_` stays set after its child has ended, while `ended_` says that the
// status was collected. Reaping happens only in `running()`, and both `wait_exit` and `stop` go
// through it, so a child's status is collected once and then served from `status_`.
bool wait_until(const std::function<bool()>& ready, double timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        if (ready())
            return true;
        // The deadline is checked after the condition, so even a zero timeout tests it once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The source is left with pid -1, so its destructor finds nothing to stop and the child lives on
// under the new owner.
Program::Program(Program&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), ended_(other.ended_), status_(other.status_)
{
}

Program& Program::operator=(Program&& other) noexcept
{
    if (this != &other) {
        // The child owned so far is ended first; once `pid_` is overwritten nothing here could
        // stop or reap it.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        ended_ = other.ended_;
        status_ = other.status_;
    }
    return *this;
}

Program::~Program()
{
    stop();
}

bool Program::start(const std::vector<std::string>& argv, const std::string& output)
{
    stop();
    quillon::SpawnOptions options;
    options.output = output;
    pid_ = quillon::start_program(argv, options);
    ended_ = false;
    status_ = 0;
    return pid_ > 0;
}

bool Program::running()
{
    if (pid_ <= 0 || ended_)
        return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for. It counts as ended, with status 0, so
    // that waits do not run to their time-out.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        ended_ = true;
        status_ = status;
        return false;
    }
    return true;
}

bool Program::wait_exit(int* status, double timeout)
{
    if (pid_ <= 0)
        return false;
    if (!wait_until([this] { return !running(); }, timeout))
        return false;
    // `pid_` is kept, so a following `stop()` sends no signal and returns this same status.
    if (status)
        *status = status_;
    return true;
}

int Program::stop(int signal, double timeout)
{
    if (pid_ <= 0)
        return -1;
    // Asking `running()` first reaps a child that has already ended, whose pid must not be
    // signalled any more.
    if (running()) {
        kill(pid_, signal);
        if (!wait_until([this] { return !running(); }, timeout)) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, but the child must still be reaped, and this wait does
            // that.
            wait_until([this] { return !running(); }, kWaitSeconds);
        }
    }
    pid_ = -1;
    return status_;
}

std::string describe_status(int status)
{
    // The raw status packs several values: 768 reads as "exit 3", 9 as "signal 9".
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

bool wait_for_path(const std::string& path, double timeout)
{
    return wait_until([&] { return access(path.c_str(), F_OK) == 0; }, timeout);
}

bool udp_port_bound(std::uint16_t port)
{
    char wanted[8];
    // The kernel tables print ports as four upper-case hex digits, so 8080 is sought as ":1F90";
    // with the terminator that takes six of the eight bytes.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            // Only the end of the address field is compared, so a bind to any address counts, and
            // the longer IPv6 addresses match the same way.
            if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
    }
    return false;
}

bool wait_for_udp_port(std::uint16_t port, double timeout)
{
    return wait_until([&] { return udp_port_bound(port); }, timeout);
}

} // namespace unit_test
