// Dropping to uid 65534 in a child process of the test.
#include "unprivileged.h"

#include <cerrno>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sockets.h"

namespace unit_test {

std::optional<int> run_as_nobody(const std::function<int()>& action)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(ready[0]);
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                             ::setresuid(kNobody, kNobody, kNobody) == 0;
        const char word = dropped ? '1' : '0';
        (void)!::write(ready[1], &word, 1);
        ::close(ready[1]);
        ::_exit(dropped ? action() : 0);
    }
    ::close(ready[1]);
    char word = '0';
    const bool told = ::read(ready[0], &word, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!told || word != '1')
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> send_as_nobody(const std::string& path, const std::string& bytes, int count)
{
    return run_as_nobody([&] {
        quillon::UnixDatagram socket;
        if (!socket.open())
            return 255;
        for (int i = 0; i < count; ++i)
            if (socket.send_to(path, bytes) < 0)
                return errno;
        return 0;
    });
}

} // namespace unit_test
