// Readers for the records of the modemd test double and /proc.
#include "supervision_double.h"

#include <cstdlib>
#include <dirent.h>
#include <sstream>

#include "files.h"
#include "records.h"

namespace supervision_test {

namespace {

// The "State:" letter and the parent of a process; false when it is gone.
bool process_status(pid_t pid, char& state, pid_t& parent)
{
    std::string status;
    if (!quillon::read_file("/proc/" + std::to_string(pid) + "/status", status))
        return false;
    std::istringstream in(status);
    // If the status text has no State line, '?' remains, and alive() counts that as running.
    state = '?';
    parent = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("State:", 0) == 0) {
            // The search starts after the six characters of "State:", so "State:\tZ (zombie)"
            // gives 'Z'.
            const auto at = line.find_first_not_of(" \t", 6);
            if (at != std::string::npos)
                state = line[at];
        } else if (line.rfind("PPid:", 0) == 0) {
            parent = static_cast<pid_t>(std::atoi(line.c_str() + 5));
        }
    }
    return true;
}

std::vector<pid_t> all_processes()
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" leave end at the start and "12ab" stops at 'a'; only a name that is
        // a number throughout is a pid.
        if (end != entry->d_name && *end == '\0' && pid > 0)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

} // namespace

std::vector<std::string> lines(const char* path)
{
    std::vector<std::string> out;
    std::string content;
    if (!quillon::read_file(path, content))
        return out;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<Start> starts()
{
    std::vector<Start> out;
    for (const auto& line : lines(kStarts)) {
        Start start;
        // The split is at the first space, so "41 /dev/ttyS0" gives pid 41 and "/dev/ttyS0", and
        // later spaces stay in the arguments.
        const auto space = line.find(' ');
        start.pid = static_cast<pid_t>(std::atoi(line.c_str()));
        start.arguments = space == std::string::npos ? "" : line.substr(space + 1);
        out.push_back(start);
    }
    return out;
}

TableRecord table_record()
{
    TableRecord record;
    std::string bytes;
    // A missing or short table gives the default record; its pid 0 looks like that of an empty
    // table, and only present tells them apart.
    if (!quillon::read_file(kPidTable, bytes) || bytes.size() < 20)
        return record;
    unit_test::BigEndianReader reader(bytes);
    // The reads follow the record's layout and must keep this order: 16 bytes of device, two of
    // pid, two of dial-out flag.
    record.device = reader.text(16);
    record.pid = reader.u16();
    record.dialout = reader.u16();
    record.present = true;
    return record;
}

bool alive(pid_t pid)
{
    char state = '?';
    pid_t parent = 0;
    // A zombie keeps its /proc entry until its parent reaps it, so existing is not enough. For a
    // zombie both alive() and gone() are false.
    return pid > 0 && process_status(pid, state, parent) && state != 'Z' && state != 'X';
}

bool gone(pid_t pid)
{
    char state = '?';
    pid_t parent = 0;
    return pid > 0 && !process_status(pid, state, parent);
}

std::vector<pid_t> processes_named(const std::string& name)
{
    std::vector<pid_t> out;
    for (const pid_t pid : all_processes()) {
        std::string comm;
        // The kernel ends comm with a newline. A forked child carries its parent's name until
        // exec, so it is not found here at once.
        if (quillon::read_file("/proc/" + std::to_string(pid) + "/comm", comm) && comm == name + "\n" &&
            alive(pid))
            out.push_back(pid);
    }
    return out;
}

std::vector<pid_t> modemd_processes() { return processes_named("modemd"); }

std::vector<pid_t> zombie_children(pid_t parent)
{
    std::vector<pid_t> out;
    for (const pid_t pid : all_processes()) {
        char state = '?';
        pid_t ppid = 0;
        // A process may vanish after it was listed; process_status() then fails and it is skipped.
        if (process_status(pid, state, ppid) && ppid == parent && state == 'Z')
            out.push_back(pid);
    }
    return out;
}

} // namespace supervision_test
