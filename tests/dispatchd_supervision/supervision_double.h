// What the modemd test double of this directory leaves behind, and the
// process checks the supervision tests share.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace supervision_test {

inline constexpr const char* kStarts = "/var/run/supervision_double.starts";
inline constexpr const char* kCommands = "/var/run/supervision_double.commands";
inline constexpr const char* kEnds = "/var/run/supervision_double.ends";
inline constexpr const char* kExitAtOnce = "/var/run/supervision_double.exit";
inline constexpr const char* kIgnoreTerm = "/var/run/supervision_double.ignore_term";
inline constexpr const char* kPidTable = "/var/run/modemd_pid_file";

struct Start {
    pid_t pid = 0;
    std::string arguments;
};

// The lines of a record file of the double (empty when missing).
std::vector<std::string> lines(const char* path);
std::vector<Start> starts();

// The first record of the pid table, read with our own reader.
struct TableRecord {
    std::string device;
    unsigned pid = 0;
    unsigned dialout = 0;
    bool present = false;
};
TableRecord table_record();

// The process exists in /proc and is not a zombie.
bool alive(pid_t pid);
// The process is gone from /proc altogether (reaped).
bool gone(pid_t pid);
// Non-zombie processes of the unit whose command name is "modemd".
// Live processes (not zombies) whose command name is `name`.
std::vector<pid_t> processes_named(const std::string& name);
std::vector<pid_t> modemd_processes();
// Zombie children of `parent`.
std::vector<pid_t> zombie_children(pid_t parent);

} // namespace supervision_test
