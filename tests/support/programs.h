// Starting and stopping programs inside the unit for a test: a Program owns
// one child process and ends it (SIGTERM, then SIGKILL) when it goes away.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "waiting.h"

namespace unit_test {

class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    ~Program();

    // Starts argv[0] (a path such as "/bin/dispatchd", or a name looked up in
    // PATH) with standard input from /dev/null and its output appended to
    // `output` (empty: the test's own). False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& output = {});

    pid_t pid() const { return pid_; }

    // True while the process has not ended (an ended one is reaped here).
    bool running();

    // Waits for the process to end by itself; true with its raw wait status.
    bool wait_exit(int* status, double timeout = kWaitSeconds);

    // Sends `signal`, waits up to `timeout` for the end, then SIGKILL. Gives
    // the raw wait status, or -1 when nothing was running.
    int stop(int signal = SIGTERM, double timeout = kWaitSeconds);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// "exit 0", "exit 3", "signal 6": a raw wait status for test messages.
std::string describe_status(int status);

// Waits until a file, directory or socket exists at `path`.
bool wait_for_path(const std::string& path, double timeout = kWaitSeconds);

// Waits until some process of the unit has bound UDP `port`.
bool wait_for_udp_port(std::uint16_t port, double timeout = kWaitSeconds);

// True when some process of the unit has bound UDP `port` (from /proc/net/udp).
bool udp_port_bound(std::uint16_t port);

} // namespace unit_test
