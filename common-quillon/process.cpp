// fork/exec with an argument vector, output redirection and reaping.
#include "process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"

namespace quillon {

namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    // Signal dispositions and masks of the parent must not leak into the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGCHLD, SIGPIPE, SIGTERM, SIGINT, SIGALRM, SIGUSR1, SIGUSR2, SIGHUP})
        signal(sig, SIG_DFL);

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
            if (out > STDERR_FILENO)
                close(out);
        }
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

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
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self)
            continue;
        std::string comm;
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
