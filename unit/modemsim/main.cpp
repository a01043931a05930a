// modemsim: a GSM modem on a pseudo-terminal, for the unit's tests and demo.
//
// Opens a pseudo-terminal, publishes its slave at the device path (a symbolic
// link, "/dev/ttyS0" by default) and answers on it as a GSM modem in SMS text
// mode; a control socket lets a test or a person play the network and the
// modem's moods (modemsim-ctl help). The process owns one loop over the line,
// the control socket and the modem's timers.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "clock.h"
#include "control.h"
#include "files.h"
#include "modem.h"
#include "program_info.h"
#include "signal_handlers.h"
#include "sockets.h"
#include "unique_fd.h"

namespace {

using quillon::UniqueFd;

constexpr size_t max_pending = 1 << 20;

int signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    int saved = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(signal_pipe[1], &c, 1);
    errno = saved;
}

void usage(FILE* out)
{
    std::fputs("usage: modemsim [options]\n"
               "  --device PATH        where the modem's line appears (default /dev/ttyS0)\n"
               "  --control PATH       control socket (default /var/run/modemsim.ctl)\n"
               "  --signal RSSI        what AT+CSQ reports (default 20)\n"
               "  --storage SM|ME      saved message storages (default SM)\n"
               "  --own-number NUMBER  messages sent to it come back as incoming\n"
               "  --error-cmd PREFIX   command lines answered ERROR (repeatable)\n"
               "  --boot-delay S, --ready-delay S, --send-delay S, --ack-timeout S\n"
               "                       the modem's pacing in system seconds\n"
               "  --echo 0|1           saved command echo (default 1)\n",
               out);
}

bool parse_seconds(const char* text, double& out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || v < 0)
        return false;
    out = v;
    return true;
}

// Publishes `target` at `path` as a symbolic link, replacing an earlier link
// but never a real file or device.
bool publish_link(const std::string& target, const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "modemsim: %s exists and is not a symbolic link; choose another --device\n", path.c_str());
        return false;
    }
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        quillon::make_directories(path.substr(0, slash));
    std::string temp = path + ".modemsim-new";
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "modemsim: cannot publish %s: %s\n", path.c_str(), std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void withdraw_link(const std::string& target, const std::string& path)
{
    char buf[256];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target)
        unlink(path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string device = "/dev/ttyS0";
    std::string control = "/var/run/modemsim.ctl";
    modemsim::Modem modem([] { return quillon::monotonic_seconds(); });
    modemsim::Settings& settings = modem.settings();

    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "-h" || opt == "--help") {
            usage(stdout);
            return 0;
        }
        if (opt == "--version") {
            std::printf("modemsim %s\n", quillon::system_version());
            return 0;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (opt == "--device")
            device = value;
        else if (opt == "--control")
            control = value;
        else if (opt == "--signal") {
            char* end = nullptr;
            long rssi = std::strtol(value, &end, 10);
            ok = *value != '\0' && *end == '\0' && rssi >= 0 && rssi <= 99;
            settings.rssi = static_cast<int>(rssi);
        }
        else if (opt == "--storage") {
            std::string name = value;
            ok = name == "SM" || name == "ME";
            for (int k = 0; k < 3 && ok; ++k)
                modem.profile().cpms[k] = modem.saved_profile().cpms[k] = name;
        } else if (opt == "--own-number")
            settings.own_number = value;
        else if (opt == "--error-cmd")
            settings.rejected.push_back(value);
        else if (opt == "--boot-delay")
            ok = parse_seconds(value, settings.boot_delay);
        else if (opt == "--ready-delay")
            ok = parse_seconds(value, settings.ready_delay);
        else if (opt == "--send-delay")
            ok = parse_seconds(value, settings.send_delay);
        else if (opt == "--ack-timeout")
            ok = parse_seconds(value, settings.ack_timeout);
        else if (opt == "--echo") {
            ok = std::string(value) == "0" || std::string(value) == "1";
            modem.profile().echo = modem.saved_profile().echo = std::string(value) == "1";
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "modemsim: bad option %s %s\n", opt.c_str(), value);
            usage(stderr);
            return 2;
        }
    }

    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        std::fprintf(stderr, "modemsim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    char name[128];
    if (ptsname_r(master.get(), name, sizeof name) != 0) {
        std::fprintf(stderr, "modemsim: no slave name: %s\n", std::strerror(errno));
        return 1;
    }
    std::string slave_name = name;
    // Holding the slave open keeps the line's settings and spares the loop a
    // hang-up whenever the modem driver closes it; raw from the start, so
    // nothing we send is echoed back to us before the driver sets the line up.
    UniqueFd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios tio{};
    if (!slave || tcgetattr(slave.get(), &tio) != 0) {
        std::fprintf(stderr, "modemsim: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    cfmakeraw(&tio);
    tcsetattr(slave.get(), TCSANOW, &tio);
    // Packet mode tells us when the driver flushes the line as it opens it.
    int one = 1;
    if (ioctl(master.get(), TIOCPKT, &one) != 0)
        std::fprintf(stderr, "modemsim: no packet mode: %s\n", std::strerror(errno));
    fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK);

    quillon::UnixDatagram ctl;
    if (!ctl.open(control)) {
        std::fprintf(stderr, "modemsim: cannot bind %s: %s\n", control.c_str(), std::strerror(errno));
        return 1;
    }
    int sndbuf = 256 * 1024;
    setsockopt(ctl.fd(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    quillon::install_signal_handler(SIGTERM, on_signal, 0);
    quillon::install_signal_handler(SIGINT, on_signal, 0);
    quillon::ignore_signal(SIGPIPE);
    quillon::ignore_signal(SIGHUP);

    // The line appears last: whoever waits for it finds the control socket up.
    if (!publish_link(slave_name, device)) {
        unlink(control.c_str());
        return 1;
    }
    std::fprintf(stderr, "modemsim: %s is %s, control socket %s\n", device.c_str(), slave_name.c_str(), control.c_str());

    std::string pending;
    bool running = true;
    while (running) {
        modem.run_timers();
        if (modem.has_output()) {
            std::string out = modem.take_output();
            if (pending.size() + out.size() <= max_pending)
                pending += out;
        }
        while (!pending.empty()) {
            ssize_t n = write(master.get(), pending.data(), pending.size());
            if (n > 0) {
                pending.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // the line is full: wait until it drains
        }

        fd_set rd, wr;
        FD_ZERO(&rd);
        FD_ZERO(&wr);
        FD_SET(master.get(), &rd);
        FD_SET(ctl.fd(), &rd);
        FD_SET(signal_pipe[0], &rd);
        if (!pending.empty())
            FD_SET(master.get(), &wr);
        int nfds = std::max({master.get(), ctl.fd(), signal_pipe[0]}) + 1;
        double wait = modem.next_timer_in();
        int ready = quillon::select_for(nfds, &rd, &wr, nullptr, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "modemsim: select: %s\n", std::strerror(errno));
            break;
        }
        if (FD_ISSET(signal_pipe[0], &rd))
            running = false;

        if (FD_ISSET(master.get(), &rd)) {
            char buf[4097];
            ssize_t n = read(master.get(), buf, sizeof buf);
            if (n > 0) {
                if (buf[0] == TIOCPKT_DATA)
                    modem.receive(std::string_view(buf + 1, static_cast<size_t>(n - 1)));
                else if ((buf[0] & TIOCPKT_FLUSHREAD) && (buf[0] & TIOCPKT_FLUSHWRITE))
                    modem.line_reset(); // both ways, as a driver opening the line does
                // Discarding only what it has not read yet is the driver's own
                // business: a modem never sees it.
            }
        }

        if (FD_ISSET(ctl.fd(), &rd)) {
            char buf[8192];
            sockaddr_un from{};
            socklen_t from_len = sizeof from;
            ssize_t n = recvfrom(ctl.fd(), buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
            if (n >= 0) {
                // A command cut to the buffer would do something else: refused whole.
                std::string reply = static_cast<size_t>(n) > sizeof buf
                                        ? "ERROR command longer than " + std::to_string(sizeof buf) + " bytes"
                                        : modemsim::handle_control(modem, std::string_view(buf, static_cast<size_t>(n)));
                if (reply.size() > modemsim::max_control_reply)
                    reply.resize(modemsim::max_control_reply);
                // An unbound sender gets no reply; the command is still done.
                if (from_len > sizeof(sa_family_t))
                    sendto(ctl.fd(), reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), from_len);
            }
        }
    }

    withdraw_link(slave_name, device);
    unlink(control.c_str());
    return 0;
}
