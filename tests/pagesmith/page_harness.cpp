// Runs pagesmith as a child, its page and its error stream in two files of
// the unit, as the web server keeps them apart.
#include "page_harness.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "waiting.h"

namespace pagesmith_test {

namespace {
// Both files are truncated and reused by each run, so a run's output must be read before the next
// one starts, and two runs must not overlap.
constexpr const char* kOutput = "/tmp/pagesmith.out";
constexpr const char* kErrors = "/tmp/pagesmith.err";
}

PageResult run_pagesmith(const std::vector<std::string>& arguments, const std::string& session)
{
    PageResult result;
    std::vector<std::string> argv{"/bin/pagesmith"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // execv wants pointers to writable text with a null at the end. They point into argv, which
    // therefore must not change once they are taken.
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(kOutput, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(kErrors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves the child without flushing the stdio buffers copied from the parent. Code
        // 126 means that the redirection failed, 127 that the program could not be started.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (session.empty())
            unsetenv("QUILLON_SESSION_ID");
        else
            setenv("QUILLON_SESSION_ID", session.c_str(), 1);
        execv(raw[0], raw.data());
        _exit(127);
    }
    if (pid < 0)
        return result;
    int status = 0;
    const bool ended = unit_test::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30.0);
    // A child that outlasts the limit is killed and then waited for, so no zombie is left; the
    // result keeps its status of -1.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    result.status = status;
    quillon::read_file(kOutput, result.out);
    quillon::read_file(kErrors, result.errors);
    return result;
}

std::string render_page(const std::string& path, const std::string& text, const std::vector<std::string>& arguments)
{
    quillon::write_file(path, text);
    std::vector<std::string> all{path};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_pagesmith(all).out;
}

} // namespace pagesmith_test
