// Round trips of one administration request over dispatchd's real socket,
// beside a minimal UDP echo server written in C, in the same run and on the
// same CPU: the driver pins itself to one CPU before it starts either server,
// so client and server share it (a round trip across CPUs of a virtual
// machine costs several times as much and would measure the hypervisor).
//
// Prints the median and 99th-percentile round trip and the requests per
// second one client achieves; asserts nothing. Run it in a unit:
//   ninja dispatchd_rtt_bench_run
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "sockets.h"

namespace {

constexpr const char* kRequest = "get-sms total-entries phone_book^|^";
constexpr std::uint16_t kAdminPort = 20205;
constexpr std::uint16_t kEchoPort = 20399;
constexpr int kWarmUp = 2000;
constexpr int kRounds = 20000;

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_us = 0;
    double p99_us = 0;
    double per_second = 0;
    int lost = 0;
};

bool wait_reply(int fd, char* buffer, std::size_t size)
{
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return ::recv(fd, buffer, size, 0) >= 0;
}

template <typename Exchange>
Figures measure(Exchange exchange)
{
    for (int i = 0; i < kWarmUp; ++i)
        exchange();
    std::vector<double> samples;
    samples.reserve(kRounds);
    Figures f;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        if (!exchange()) {
            ++f.lost;
            continue;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    f.median_us = samples[samples.size() / 2];
    f.p99_us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    f.per_second = samples.size() / elapsed;
    return f;
}

int pin_to_one_cpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set))
        ++cpu;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-28s median %8.1f us   p99 %8.1f us   %9.0f requests/s   lost %d\n", name, f.median_us, f.p99_us,
                f.per_second, f.lost);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dispatchd_rtt_bench ECHO_SERVER\n");
        return 2;
    }
    const int cpu = pin_to_one_cpu();
    std::printf("client and servers pinned to CPU %d\n", cpu);

    // Both servers inherit the driver's CPU.
    quillon::SpawnOptions quiet;
    quiet.output = "/dev/null";
    const pid_t echo = quillon::start_program({argv[1], std::to_string(kEchoPort)}, quiet);
    const pid_t dispatchd = quillon::start_program({"/bin/dispatchd"}, quiet);
    if (echo < 0 || dispatchd < 0) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }

    quillon::UdpDatagram client;
    client.open();
    char buffer[1024];
    const std::string request = kRequest;
    std::string length(6, '\0');
    std::memcpy(length.data(), std::to_string(request.size()).data(), std::to_string(request.size()).size());

    auto ask_dispatchd = [&] {
        client.send_to(kAdminPort, length);
        client.send_to(kAdminPort, request);
        return wait_reply(client.fd(), buffer, sizeof buffer);
    };
    auto ask_echo = [&] {
        client.send_to(kEchoPort, request);
        return wait_reply(client.fd(), buffer, sizeof buffer);
    };

    // dispatchd is ready once it answers.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i)
        ready = ask_dispatchd();
    if (!ready) {
        std::fprintf(stderr, "dispatchd does not answer on port %u\n", kAdminPort);
        return 1;
    }

    const Figures echo_figures = measure(ask_echo);
    const Figures dispatchd_figures = measure(ask_dispatchd);
    std::printf("request: \"%s\", %d round trips each after %d to warm up\n", kRequest, kRounds, kWarmUp);
    print("udp echo server (C)", echo_figures);
    print("dispatchd", dispatchd_figures);
    if (echo_figures.median_us > 0)
        std::printf("dispatchd median / echo median: %.2f\n", dispatchd_figures.median_us / echo_figures.median_us);

    kill(dispatchd, SIGTERM);
    kill(echo, SIGTERM);
    waitpid(dispatchd, nullptr, 0);
    waitpid(echo, nullptr, 0);
    return 0;
}
