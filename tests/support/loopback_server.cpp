// Loopback HTTP and TCP test servers.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace unit_test {

namespace {

// A request that stalls this long (real seconds) is taken as complete.
constexpr int kIdleMillis = 1000;
// The client must be gone this long after our answer at the latest.
constexpr int kDrainMillis = 20000;

bool request_complete(const std::string& data, LoopbackServer::Framing framing)
{
    // Complete means the blank line and the announced body are both in. With the blank line at
    // offset 40 and a length of 5, 49 bytes are needed; without a length line, the headers alone
    // are enough.
    std::string::size_type end = data.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const char* name = framing == LoopbackServer::Framing::http ? "Content-Length: " : "Data-Length: ";
    std::string::size_type at = data.find(name);
    long length = 0;
    // A match behind the blank line lies in the body and does not count as a header.
    if (at != std::string::npos && at < end)
        length = std::strtol(data.c_str() + at + std::strlen(name), nullptr, 10);
    return data.size() >= end + 4 + static_cast<std::size_t>(length);
}

// Reads what arrives within `millis`; false when the peer closed or failed.
bool read_some(int fd, std::string& data, int millis)
{
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, millis);
    // A time-out returns true with `data` unchanged, so callers that care about a stall compare
    // the size before and after.
    if (r <= 0)
        return r == 0;
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool send_bytes(int fd, const char* p, std::size_t size)
{
    // send() may take only part of the data, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end the
    // test program.
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void pause_real(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

ServerAnswer http_answer(int code, const std::string& reason)
{
    ServerAnswer a;
    // The length of 0 lets a client finish the answer without waiting for the connection to close.
    a.bytes = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: 0\r\n\r\n";
    return a;
}

ServerAnswer text_answer(const std::string& bytes, bool close_after)
{
    ServerAnswer a;
    a.bytes = bytes;
    a.close_after = close_after;
    return a;
}

ServerAnswer silence()
{
    ServerAnswer a;
    // With no bytes and no shutdown, the client sees an open connection without an answer until it
    // gives up or the drain time ends.
    a.close_after = false;
    return a;
}

ServerAnswer closed_connection()
{
    ServerAnswer a;
    // Nothing is read or sent, but serve() still records an empty request, so the connection is
    // counted.
    a.close_on_accept = true;
    return a;
}

LoopbackServer::LoopbackServer(Framing framing) : framing_(framing)
{
    answer_ = framing == Framing::http ? http_answer(200, "OK") : text_answer("OK\r\n");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The address has port 0, so bind() takes a free port and getsockname() reads back which one.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up the loopback server");
    port_ = ntohs(address.sin_port);
    // Started last, because run() uses the listening socket, the pipe and the default answer
    // straight away.
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    // The byte wakes the poll() in run(). A connection being served is finished first, so the join
    // may take as long as that does.
    char c = 's';
    (void)::write(stop_pipe_[1], &c, 1);
    // The descriptors are closed only after the thread has ended, as it may use them until then.
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void LoopbackServer::answer_with(const ServerAnswer& answer)
{
    std::lock_guard lock(mutex_);
    // serve() copies the answer when it starts, so a change affects later connections, not the one
    // in progress.
    answer_ = answer;
}

bool LoopbackServer::wait_for_connections(std::size_t count, double timeout)
{
    std::unique_lock lock(mutex_);
    // Counts finished connections: a request is recorded only after its socket has been closed.
    return changed_.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return requests_.size() >= count; });
}

std::vector<std::string> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::connections() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::run()
{
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so a stop wins over a connection that is waiting at the same
        // moment.
        if (p[1].revents != 0)
            return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Connections are served one at a time on this thread; further clients wait in the listen
        // queue.
        if (fd >= 0)
            serve(fd);
    }
}

void LoopbackServer::serve(int fd)
{
    ServerAnswer answer;
    {
        // The lock covers just the copy, so a slow answer does not block the test's own calls.
        std::lock_guard lock(mutex_);
        answer = answer_;
    }
    std::string data;
    if (!answer.close_on_accept) {
        while (!request_complete(data, framing_)) {
            std::size_t before = data.size();
            // Ends on a closed connection or on a full idle period without new bytes; the answer
            // is then sent to an incomplete request.
            if (!read_some(fd, data, kIdleMillis) || data.size() == before)
                break;
        }
        std::size_t i = 0;
        bool sending = true;
        // The index carries on below: with 10 bytes and slow_bytes 3, three go out singly after a
        // delay each and the other 7 together.
        for (; i < answer.slow_bytes && i < answer.bytes.size() && sending; ++i) {
            pause_real(answer.byte_delay);
            sending = send_bytes(fd, answer.bytes.data() + i, 1);
        }
        if (sending && i < answer.bytes.size())
            sending = send_bytes(fd, answer.bytes.data() + i, answer.bytes.size() - i);
        const std::string flood = "X-Flood: 0123456789012345678901234567890123456789\r\n";
        // Flood lines follow the answer's own bytes and stop at the first failed send, such as
        // when the client has closed.
        for (std::size_t n = 0; sending && n < answer.flood_lines; ++n)
            sending = send_bytes(fd, flood.data(), flood.size());
        // Only the sending side is closed, so the client sees the end of the answer while its
        // remaining bytes can still be read.
        if (answer.close_after)
            ::shutdown(fd, SHUT_WR);
        // Whatever else the client sends until it closes belongs to the record.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMillis);
        // The 200 ms slices let the loop check the deadline even when the client stays silent.
        while (std::chrono::steady_clock::now() < until && read_some(fd, data, 200)) {
        }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    requests_.push_back(data);
    changed_.notify_all();
}

} // namespace unit_test
