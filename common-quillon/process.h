// Starting outside programs and keeping track of children.
//
// Programs are always started with fork/exec and an argument vector, never
// through a shell, so no text that reaches a command line can change what
// runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon {

struct SpawnOptions {
    // Where the child's standard output and error go: a path opened for
    // appending (created if missing), or empty to keep the parent's.
    std::string output;
    // Standard input from /dev/null instead of the parent's.
    bool null_input = true;
    // A new session, so the child outlives the parent's terminal and group.
    bool detach = false;
};

// Options for a housekeeping program whose output nobody reads: standard
// output and error go to /dev/null.
inline SpawnOptions discard_output()
{
    SpawnOptions options;
    options.output = "/dev/null";
    return options;
}

// Starts argv[0] (a full path, or looked up in PATH) with the arguments.
// Returns the child's pid, or -1 when it could not be forked. A program that
// cannot be executed ends its child with status 127.
pid_t start_program(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Starts the program and waits for it. Returns its exit status, 128 plus the
// signal number when it was killed, or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Runs the program with its standard output on a pipe and gives what it
// wrote (at most `limit` bytes are kept), once it has ended. A program still
// running after `seconds` of the system's time is killed and gives nothing;
// so does one that cannot be started. Its error stream goes to /dev/null.
std::optional<std::string> read_program_output(const std::vector<std::string>& argv, std::size_t limit = 65536,
                                               double seconds = 10.0);

// Reaps one ended child without blocking: its pid (and its raw wait status
// in `status`), 0 when no child has ended, -1 when there are no children.
pid_t reap_child(int* status = nullptr);

// Sends `signal` to every process whose command name (/proc/<pid>/comm) is
// `name`, except this process. Returns how many were signalled.
int signal_processes_named(const std::string& name, int signal);

} // namespace quillon
