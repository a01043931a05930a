// The delivery client under test and the inbox service's side of it.
#include "courier_harness.h"

#include "clock.h"
#include "files.h"
#include "logs.h"
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace courier_test {

namespace {

// The client listens on the first socket; the harness binds the second in the inbox service's
// place and receives the client's messages there.
constexpr const char* kCourierSocket = "/var/run/UNIXSOCKETHTTP";
constexpr const char* kVaultdSocket = "/var/run/TEMP_UNIXSOCKETHTTP";

std::string conf_text(const Settings& settings)
{
    std::string text;
    for (const auto& [key, value] : settings)
        text += key + "=" + value + "\n";
    return text;
}

} // namespace

// Turns system seconds, which run time_scale() times as fast, into real ones: at a scale of 60, 30
// system seconds are 0.5 real seconds.
double real_seconds(double system) { return system / quillon::time_scale(); }

void write_server_conf(const Settings& general, const Settings& slot1)
{
    if (!quillon::write_file("/var/config/http_server_conf", conf_text(general)) ||
        !quillon::write_file("/var/config/http_server_conf_1", conf_text(slot1)))
        throw std::runtime_error("cannot write the server configuration");
}

LogWatch::LogWatch(std::string path) : path_(std::move(path))
{
    // Remembers the current size, so text() returns only what is written after the watch was made.
    struct stat st{};
    if (::stat(path_.c_str(), &st) == 0)
        start_ = st.st_size;
}

std::string LogWatch::text() const
{
    std::string all;
    // A file now shorter than the starting offset counts as having no new text; substr would throw
    // on such an offset.
    if (!quillon::read_file(path_, all) || all.size() < static_cast<std::size_t>(start_))
        return {};
    return unit_test::without_log_times(std::string_view(all).substr(static_cast<std::size_t>(start_)));
}

bool LogWatch::wait_for(const std::string& needle, double timeout) const
{
    // This deadline runs on steady_clock, while wait_exit counts in quillon::monotonic_seconds.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        // The text is checked before the deadline, so even a zero timeout looks once.
        if (text().find(needle) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CourierProcess::CourierProcess()
{
    // Bound before start() can run, so the client's first message already has a socket to go to.
    if (!vaultd_.open(kVaultdSocket))
        throw std::runtime_error("cannot bind the inbox service's courier socket");
}

CourierProcess::~CourierProcess() { terminate(); }

void CourierProcess::start()
{
    const char* program = std::getenv("COURIER_PROGRAM");
    quillon::SpawnOptions options;
    options.output = kCourierOutput;
    pid_ = quillon::start_program({program != nullptr ? program : "/bin/courier"}, options);
    if (pid_ < 0)
        throw std::runtime_error("cannot start courier");
}

std::optional<std::string> CourierProcess::next_message(double timeout)
{
    if (quillon::wait_readable(vaultd_.fd(), timeout) != 1)
        return std::nullopt;
    char buffer[1024];
    ssize_t n = vaultd_.receive(buffer, sizeof buffer);
    if (n < 0)
        return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    // Removes the single closing zero byte, the counterpart of the one send() adds.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

void CourierProcess::send(const std::string& request) { send_raw(request + std::string(1, '\0')); }

void CourierProcess::send_raw(const std::string& bytes)
{
    if (vaultd_.send_to(kCourierSocket, bytes) < 0)
        throw std::runtime_error("cannot send to courier");
}

void CourierProcess::send_unbound(const std::string& request)
{
    // Opened without a path, so the request does not come from the socket bound as the inbox
    // service.
    quillon::UnixDatagram socket;
    if (!socket.open() || socket.send_to(kCourierSocket, request + std::string(1, '\0')) < 0)
        throw std::runtime_error("cannot send to courier");
}

// Returns -1 both when nothing is running and when time runs out. A death by signal gives 128 plus
// its number, so SIGTERM (15) gives 143.
int CourierProcess::wait_exit(double timeout)
{
    if (pid_ < 0)
        return -1;
    double until = quillon::monotonic_seconds() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The child is reaped and its number may be reused, so it must not be signalled again.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (quillon::monotonic_seconds() >= until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool CourierProcess::running()
{
    if (pid_ < 0)
        return false;
    int status = 0;
    // This also reaps a finished child and drops its status, so a later wait_exit returns -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void CourierProcess::terminate()
{
    if (pid_ < 0)
        return;
    ::kill(pid_, SIGTERM);
    // Multiplying by the scale allows ten real seconds for a clean exit. After SIGKILL the
    // blocking waitpid collects the child, so no zombie is left.
    if (wait_exit(10 * quillon::time_scale()) < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace courier_test
