// What the benchmarks of sending share: their arguments, the CPU time a
// process has used, and the wall time per SMS set against the floor that the
// fixed pauses of sending impose.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace bench {

// Per message the modem side pauses 1 second after the command, 1 before
// reading the prompt, 1 after the text, 1 before reading the answer and 1
// before reading what the modem said after the part, and the main loop waits
// 1 second before the next recipient.
inline constexpr double kFloorSystemSeconds = 6;

// "PROGRAM MODEMSIM [RECIPIENTS]", 1000 recipients when none are given.
struct SendArguments {
    const char* simulator = nullptr;
    int recipients = 1000;
};

// Reads the arguments; on a fault prints it (with the usage) and gives false.
bool read_send_arguments(const char* program, int argc, char** argv, SendArguments& arguments);

// Prints "program: what" on the standard error and gives the exit status 1.
int fail(const char* program, const char* what);

// utime and stime of a process, in seconds; both 0 when it cannot be read.
struct ProcessCpu {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};
ProcessCpu process_cpu(pid_t pid);

// The first process of the unit whose command name is `name`, or -1.
pid_t process_named(const std::string& name);

// The wall time line: milliseconds per SMS, what that is in system seconds
// at the unit's time scale, and how far above the floor it lies.
void print_wall_per_sms(double wall_ms, double system_seconds);

// The monotonic clock in real seconds, whatever the unit's time scale.
double real_now();

// Polls `ready` every 20 ms until it holds (true) or `real_seconds` pass.
bool wait_until(double real_seconds, const std::function<bool()>& ready);

} // namespace bench
