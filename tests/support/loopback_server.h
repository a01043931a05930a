// Test servers on the loopback address: an HTTP server and a TCP server that
// record exactly the bytes each connection brought and answer as the test
// asks (any bytes, slowly, a flood of header lines, silence, a closed
// connection). They run on a thread of the test process while the client
// under test runs as a child process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace unit_test {

struct ServerAnswer {
    // Sent once the request has arrived.
    std::string bytes;
    // The first `slow_bytes` bytes go out one at a time, `byte_delay` real
    // seconds apart (the first after one delay too).
    std::size_t slow_bytes = 0;
    double byte_delay = 0;
    // After `bytes`, this many header lines, or until the client goes away.
    std::size_t flood_lines = 0;
    // Close our side after answering; otherwise keep the connection open
    // (silent) until the client closes it.
    bool close_after = true;
    // Close at once, reading nothing and answering nothing.
    bool close_on_accept = false;
};

// Ready answers.
ServerAnswer http_answer(int code, const std::string& reason);
ServerAnswer text_answer(const std::string& bytes, bool close_after = true);
ServerAnswer silence();
ServerAnswer closed_connection();

class LoopbackServer {
public:
    // How the server knows a request is complete: the blank line and the
    // length the header announces ("Content-Length" for HTTP, "Data-Length"
    // for TCP). A request that never completes is taken as it stands after a
    // second without bytes.
    enum class Framing { http, tcp };

    explicit LoopbackServer(Framing framing);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }

    // The answer for the connections that follow.
    void answer_with(const ServerAnswer& answer);

    // Waits until `count` connections have ended; false on time-out (real seconds).
    bool wait_for_connections(std::size_t count, double timeout);

    // Every byte each ended connection sent, in order of arrival.
    std::vector<std::string> requests() const;
    std::size_t connections() const;

private:
    void run();
    void serve(int fd);

    Framing framing_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ServerAnswer answer_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Decodes "%XX" sequences, so a test can compare an encoded body with its text.
inline std::string percent_decode(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The body of a recorded HTTP request (after the blank line), without the
// "\r\n" the client adds after it.
inline std::string http_body(const std::string& request)
{
    std::string::size_type at = request.find("\r\n\r\n");
    if (at == std::string::npos)
        return {};
    std::string body = request.substr(at + 4);
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
        body.resize(body.size() - 2);
    return body;
}

} // namespace unit_test
