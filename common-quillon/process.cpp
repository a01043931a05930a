// fork/exec with an argument vector, output redirection and reaping.
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "files.h"
#include "signal_handlers.h"
#include "unique_fd.h"

namespace quillon {

namespace {

// Runs outside programs in forked children and collects their results. start_program and
// read_program_output both fork and let the child end in exec_child, which sets up signals,
// session and streams before replacing the process image. run_program and read_program_output then
// wait for their own pid, while a caller of start_program has to collect the child itself, for
// instance through reap_child. Since reap_child takes whichever child has ended, it must not run
// while another function is waiting for a particular one.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    // Signal dispositions and masks of the parent must not leak into the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGCHLD, SIGPIPE, SIGTERM, SIGINT, SIGALRM, SIGUSR1, SIGUSR2, SIGHUP})
        default_signal(sig);

    if (options.detach)
        setsid();
    if (options.null_input) {
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) {
            dup2(in, STDIN_FILENO);
            if (in != STDIN_FILENO)
                close(in);
        }
    }
    if (!options.output.empty()) {
        int out = open(options.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            // When the descriptor is itself 1 or 2, closing it would take away the stream just set
            // up.
            if (out > STDERR_FILENO)
                close(out);
        }
    }
    std::vector<char*> args;
    // The pointers refer to the strings of `argv`, which must stay alive until execvp; the extra
    // slot holds the null that ends the vector.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which exit would run and flush a second time.
    _exit(127);
}

} // namespace

std::optional<std::string> read_program_output(const std::vector<std::string>& argv, std::size_t limit,
                                               double seconds)
{
    if (argv.empty())
        return std::nullopt;
    int ends[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copy that dup2 makes on
    // standard output does not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    UniqueFd reader(ends[0]), writer(ends[1]);
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        dup2(writer.get(), STDOUT_FILENO);
        SpawnOptions options;
        options.null_input = true;
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, STDERR_FILENO);
        // The options name no output path, so exec_child leaves the pipe on standard output in
        // place.
        exec_child(argv, options);
    }
    // The parent must drop its write end, or the read below would never see the end of the output.
    writer.reset();

    std::string out;
    bool timed_out = false;
    const double deadline = monotonic_seconds() + seconds;
    char chunk[4096];
    for (;;) {
        const double left = deadline - monotonic_seconds();
        if (left <= 0 || wait_readable(reader.get(), left) == 0) {
            timed_out = true;
            break;
        }
        const ssize_t n = read(reader.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Output past the limit is still read but dropped, so the child does not block on a full
        // pipe. With a limit of 65536 and 65000 bytes held, a 4096-byte chunk adds 536.
        out.append(chunk, std::min(static_cast<std::size_t>(n), limit - std::min(limit, out.size())));
    }
    if (timed_out)
        kill(pid, SIGKILL);
    // A killed child is waited for as well, so it does not stay behind as a zombie.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Other non-zero exit statuses still return the output; only 127 counts as "could not be
    // started".
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return std::nullopt;
    return out;
}

pid_t start_program(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    if (argv.empty())
        return -1;
    pid_t pid = fork();
    if (pid == 0)
        exec_child(argv, options);
    return pid;
}

int run_program(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    pid_t pid = start_program(argv, options);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

pid_t reap_child(int* status)
{
    int st = 0;
    pid_t pid;
    do {
        pid = waitpid(-1, &st, WNOHANG);
    } while (pid < 0 && errno == EINTR);
    if (pid > 0 && status != nullptr)
        *status = st;
    return pid;
}

int signal_processes_named(const std::string& name, int signal)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    int count = 0;
    pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not entirely a number, such as "self", and this process.
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self)
            continue;
        std::string comm;
        // A process can end between the listing and this read; it is then passed over.
        if (!read_file(std::string("/proc/") + entry->d_name + "/comm", comm))
            continue;
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        // The kernel keeps 15 characters of the command name.
        if (comm == name.substr(0, 15) && kill(static_cast<pid_t>(pid), signal) == 0)
            ++count;
    }
    closedir(proc);
    return count;
}

} // namespace quillon
