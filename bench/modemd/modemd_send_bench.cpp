// modemd sending one job of many single-part SMS through the modem
// simulator, the driver playing dispatchd (shared memory, pid table, its
// socket, the job file and its notification).
//
// Prints the CPU time that modemd (and, for comparison, the simulator)
// spends per SMS, and the wall time per SMS against the floor that the
// fixed pauses of sending impose: per message 1 second after the command,
// 1 before reading the prompt, 1 after the text, 1 before reading the
// answer, 1 before reading what the modem said after the part, and the main
// loop's 1-second wait before the next recipient. The first recipient goes
// out in the pass the notification wakes, and the pass after the last one
// waits its second before it finds the end of the job: a job of N
// recipients takes at least 6 N seconds. Asserts nothing.
//
// The clock starts only once modemd is idle in its loop: the start-up goes
// on after the first "P_JB" (the readiness report re-runs the init strings,
// the stored messages are read, the signal strength is queried), and none
// of that belongs to the job. The simulator answers the text at once, so
// the figure is modemd's own pacing, not the simulated network's.
//
//   UNIT_TIME_SCALE=10 unit-sandbox -- modemd_send_bench MODEMSIM [RECIPIENTS]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/select.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "modemsim_client.h"
#include "process.h"
#include "send_bench.h"
#include "sockets.h"
#include "unit_paths.h"

namespace {

constexpr const char* job_path = "/tmp/benchJob-0-2";
constexpr const char* kProgram = "modemd_send_bench";

// Waits until modemd has finished its start-up: the simulator has been
// asked for the signal strength (the last exchange of the start-up) and the
// line has been quiet for a few system seconds since.
bool wait_until_idle(const modemsim::Client& client, double real_seconds)
{
    const double quiet_real = 3 / quillon::time_scale();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
    std::size_t seen = 0;
    auto last_change = std::chrono::steady_clock::now();
    int quiet_polls = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> log = client.command_log();
        bool queried = false;
        for (const std::string& command : log)
            queried = queried || command.find("AT+CSQ") != std::string::npos;
        const auto now = std::chrono::steady_clock::now();
        if (log.size() != seen) {
            seen = log.size();
            last_change = now;
            quiet_polls = 0;
        } else {
            ++quiet_polls;
        }
        if (queried && quiet_polls >= 2 && std::chrono::duration<double>(now - last_change).count() >= quiet_real)
            return true;
        quillon::pause_seconds(0.5);
    }
    return false;
}

bool wait_for_pjb(const quillon::UnixDatagram& socket, double real_seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket.fd(), &readable);
        timeval wait{0, 200000};
        if (select(socket.fd() + 1, &readable, nullptr, nullptr, &wait) <= 0)
            continue;
        const ssize_t n = socket.receive(buffer, sizeof buffer - 1);
        if (n >= 4 && std::memcmp(buffer, "P_JB", 4) == 0)
            return true;
    }
    return false;
}

std::string job_file(int recipients, const std::string& text)
{
    std::string bytes(12, '\0');
    auto* header = reinterpret_cast<unsigned char*>(bytes.data());
    quillon::put_be32(header, static_cast<std::uint32_t>(recipients));
    quillon::put_be32(header + 4, 0);
    quillon::put_be32(header + 8, static_cast<std::uint32_t>(text.size()));
    bytes += text;
    for (int i = 0; i < recipients; ++i) {
        char number[50] = {};
        std::snprintf(number, sizeof number, "+1555%07d", i);
        bytes.append(number, sizeof number);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    bench::SendArguments arguments;
    if (!bench::read_send_arguments(kProgram, argc, argv, arguments))
        return 1;
    const int recipients = arguments.recipients;

    // dispatchd's part: the segments, a zeroed pid table, its socket.
    const int hp_id = shmget(12, 18, IPC_CREAT | 0777);
    const int ready_id = shmget(99, 1, IPC_CREAT | 0666);
    if (hp_id < 0 || ready_id < 0)
        return bench::fail(kProgram, "cannot create the shared memory");
    auto* hp = static_cast<unsigned char*>(shmat(hp_id, nullptr, 0));
    std::memset(hp, 0, 18);
    if (!quillon::write_file("/var/run/modemd_pid_file", std::string(152, '\0')))
        return bench::fail(kProgram, "cannot write the pid table");
    quillon::UnixDatagram dispatchd;
    if (!dispatchd.open("/var/run/UNIXSOCKET"))
        return bench::fail(kProgram, "cannot bind dispatchd's socket");

    modemsim::Simulator simulator;
    if (!simulator.start(arguments.simulator, "/dev/ttyS0", "/var/run/modemsim.ctl", {"--send-delay", "0"}))
        return bench::fail(kProgram, "the simulator did not come up");
    quillon::SpawnOptions options;
    options.output = "/var/run/modemd_bench.out";
    options.null_input = true;
    const pid_t modemd = quillon::start_program({"/bin/modemd", "/dev/ttyS0"}, options);
    if (modemd < 0)
        return bench::fail(kProgram, "cannot start /bin/modemd");
    if (!wait_for_pjb(dispatchd, 120))
        return bench::fail(kProgram, "modemd did not become ready");
    const modemsim::Client client;
    if (!wait_until_idle(client, 120))
        return bench::fail(kProgram, "modemd did not finish its start-up");

    const std::string text = "Benchmark message: the gateway sends one single-part SMS to each recipient.";
    if (!quillon::write_file(job_path, job_file(recipients, text)))
        return bench::fail(kProgram, "cannot write the job file");

    const bench::ProcessCpu modemd_before = bench::process_cpu(modemd);
    const bench::ProcessCpu simulator_before = bench::process_cpu(simulator.pid());
    const auto started = std::chrono::steady_clock::now();
    std::string notification(job_path);
    notification.resize(100, '\0');
    quillon::UdpDatagram sender;
    // modemd takes commands only from the privileged port dispatchd sends from.
    if (!sender.open(quillon::kModemdCommandSourcePort) ||
        sender.send_to(quillon::kModemdCommandPort, notification) < 0)
        return bench::fail(kProgram, "cannot notify modemd");
    const double scale = quillon::time_scale();
    if (!wait_for_pjb(dispatchd, 60 + recipients * 12 / scale))
        return bench::fail(kProgram, "the job did not end");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bench::ProcessCpu modemd_after = bench::process_cpu(modemd);
    const bench::ProcessCpu simulator_after = bench::process_cpu(simulator.pid());

    const std::size_t at_network = client.sent().size();

    const double per = 1000.0 / recipients;
    const double modemd_user = (modemd_after.user - modemd_before.user) * per;
    const double modemd_system = (modemd_after.system - modemd_before.system) * per;
    const double sim_cpu = (simulator_after.user + simulator_after.system - simulator_before.user -
                            simulator_before.system) *
                           per;
    const double wall_ms = wall * per;
    const double system_seconds = wall / recipients * scale;

    std::printf("modemd send job: %d recipients, %zu SMS at the network, time scale %g\n", recipients, at_network,
                scale);
    std::printf("modemd CPU per SMS:     %.3f ms (user %.3f, system %.3f; target below 1 ms)\n",
                modemd_user + modemd_system, modemd_user, modemd_system);
    std::printf("simulator CPU per SMS:  %.3f ms\n", sim_cpu);
    bench::print_wall_per_sms(wall_ms, system_seconds);

    kill(modemd, SIGTERM);
    waitpid(modemd, nullptr, 0);
    simulator.stop();
    shmdt(hp);
    shmctl(hp_id, IPC_RMID, nullptr);
    shmctl(ready_id, IPC_RMID, nullptr);
    return 0;
}
