// What the benchmarks of sending share; see send_bench.h.
#include "send_bench.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace bench {

// Gives benchmarks a checked command line, process lookup and CPU times from /proc, and a polling
// wait on the monotonic clock. No state is kept between calls. CPU times are totals since the
// process started, so the cost of a stretch of work is the difference of two readings. A recipient
// count that is not a number becomes 0 in atoi and is refused.
bool read_send_arguments(const char* program, int argc, char** argv, SendArguments& arguments)
{
    if (argc < 2) {
        std::fprintf(stderr, "%s: usage: %s MODEMSIM [RECIPIENTS]\n", program, program);
        return false;
    }
    arguments.simulator = argv[1];
    arguments.recipients = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (arguments.recipients < 1) {
        fail(program, "the recipient count must be positive");
        return false;
    }
    return true;
}

int fail(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program, what);
    return 1;
}

// A process that has gone leaves the content empty, so no parenthesis is found and both times stay
// 0.
ProcessCpu process_cpu(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    ProcessCpu cpu;
    // The command name in parentheses may hold spaces: count from its end.
    const auto paren = content.rfind(')');
    if (paren == std::string::npos)
        return cpu;
    // Two characters are skipped, the parenthesis and the space after it, so the stream starts at
    // field 3.
    std::istringstream fields(content.substr(paren + 2));
    std::string field;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    long utime = 0;
    long stime = 0;
    fields >> utime >> stime;
    // The kernel counts these times in clock ticks: 250 ticks at 100 a second give 2.5 seconds.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    cpu.user = static_cast<double>(utime) / ticks;
    cpu.system = static_cast<double>(stime) / ticks;
    return cpu;
}

void print_wall_per_sms(double wall_ms, double system_seconds)
{
    std::printf("wall time per SMS:      %.3f ms = %.3f system seconds; floor of the fixed pauses %.0f (%+.1f%%)\n",
                wall_ms, system_seconds, kFloorSystemSeconds, (system_seconds / kFloorSystemSeconds - 1) * 100);
}

double real_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool wait_until(double real_seconds, const std::function<bool()>& ready)
{
    const double deadline = real_now() + real_seconds;
    // The condition is tested before the deadline, so it is asked at least once, even with a wait
    // of 0.
    while (!ready()) {
        if (real_now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

pid_t process_named(const std::string& name)
{
    pid_t found = -1;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        std::ifstream comm_file(std::string("/proc/") + entry->d_name + "/comm");
        std::string comm;
        // The kernel cuts comm to 15 characters, so a longer name never matches. A process that
        // ended after it was listed fails the read and is passed over.
        if (std::getline(comm_file, comm) && comm == name) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace bench
