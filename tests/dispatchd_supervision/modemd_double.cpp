// Test double standing at /bin/modemd for the supervision tests. Like a
// modem process it writes its record into the pid table (device, pid,
// dial-out flag 0) and listens on UDP 40403; it records what happens to it:
//
//   /var/run/supervision_double.starts    "<pid> <arguments>" per start
//   /var/run/supervision_double.commands  "<pid> <text>" per datagram
//   /var/run/supervision_double.ends      "<pid> SIGTERM" or "<pid> exit"
//
// It ends on SIGTERM (unless /var/run/supervision_double.ignore_term
// exists) and on a datagram "exit"; with /var/run/supervision_double.exit
// present it ends at once after recording its start.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "byteorder.h"
#include "files.h"
#include "sockets.h"

namespace {

volatile sig_atomic_t terminated = 0;

void on_term(int)
{
    terminated = 1;
}

void record(const char* path, const std::string& line)
{
    FILE* f = std::fopen(path, "a");
    if (f == nullptr)
        return;
    std::fprintf(f, "%d %s\n", static_cast<int>(getpid()), line.c_str());
    std::fclose(f);
}

void write_pid_record(const std::string& device)
{
    const int fd = ::open("/var/run/modemd_pid_file", O_WRONLY);
    if (fd < 0)
        return;
    unsigned char bytes[20] = {};
    std::memcpy(bytes, device.data(), std::min<std::size_t>(device.size(), 15));
    quillon::put_be16(bytes + 16, static_cast<std::uint16_t>(getpid()));
    quillon::put_be16(bytes + 18, 0);
    ssize_t ignored = ::pwrite(fd, bytes, sizeof bytes, 0);
    (void)ignored;
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    record("/var/run/supervision_double.starts", arguments);
    if (quillon::file_exists("/var/run/supervision_double.exit"))
        return 0;

    struct sigaction action {};
    action.sa_handler = quillon::file_exists("/var/run/supervision_double.ignore_term") ? SIG_IGN : on_term;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    write_pid_record(argc > 1 ? argv[1] : "");

    quillon::UdpDatagram port;
    if (!port.open(40403))
        record("/var/run/supervision_double.commands", "<port 40403 taken>");

    while (!terminated) {
        pollfd p{port.fd(), POLLIN, 0};
        if (::poll(&p, port.valid() ? 1 : 0, 50) <= 0)
            continue;
        char buffer[256] = {};
        const ssize_t n = port.receive(buffer, sizeof buffer - 1);
        if (n < 0)
            continue;
        const std::string text(buffer, strnlen(buffer, static_cast<std::size_t>(n)));
        if (text == "exit") {
            record("/var/run/supervision_double.ends", "exit");
            return 0;
        }
        record("/var/run/supervision_double.commands", text + " [" + std::to_string(n) + "]");
    }
    record("/var/run/supervision_double.ends", "SIGTERM");
    return 0;
}
