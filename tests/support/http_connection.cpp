// The loopback HTTP client: requests written whole, answers read by their
// Content-Length (or to the end of the connection when there is none).
#include "http_connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cctype>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace unit_test {

namespace {

// Sends HTTP/1.1 requests to a loopback port and parses the replies, keeping the connection
// between calls where possible. request() builds the whole message first, connects if fd_ is -1,
// sends, then reads up to the announced length or the end of the connection. Header names are
// lowered during parsing so that header() can compare them exactly. The descriptor fd_ carries
// over from one call to the next, with -1 meaning not connected. Time-outs are measured on the
// monotonic clock, so a change of the system time does not shift them.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string lower(std::string text)
{
    // The cast to unsigned char matters: std::tolower() is undefined for negative values, which a
    // plain char above 127 may have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string HttpReply::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

HttpConnection::~HttpConnection() { disconnect(); }

void HttpConnection::disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The -1 makes a repeated call do nothing and tells request() to connect anew.
    fd_ = -1;
}

bool HttpConnection::connect_now()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        disconnect();
        return false;
    }
    // With Nagle's algorithm on, a small last piece of a request could be held back until earlier
    // data is acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

std::optional<HttpReply> HttpConnection::request(const std::string& method, const std::string& target,
                                             const std::vector<std::string>& headers, const std::string& body,
                                             double timeout)
{
    std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& header : headers)
        out += header + "\r\n";
    bool length_given = false;
    // "content-length:" is 15 characters long, so this compares the name with its colon, in any
    // letter case. A caller's own length, even a wrong one, is then sent unchanged.
    for (const auto& header : headers)
        length_given = length_given || lower(header.substr(0, 15)) == "content-length:";
    // A POST without a body still announces a length of 0; other methods without a body send no
    // length.
    if (!length_given && (!body.empty() || method == "POST"))
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;

    // A kept connection the server has closed meanwhile is opened again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Noted before connecting, since only a connection kept from an earlier call may be stale
        // and worth a second attempt.
        const bool reused = fd_ >= 0;
        if (fd_ < 0 && !connect_now())
            return std::nullopt;
        std::size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // A failed send is not final: the loop below still reads an answer that the server may
            // have sent before closing.
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        std::string in;
        const double deadline = now() + timeout;
        std::size_t header_end = std::string::npos;
        std::optional<std::size_t> length;
        HttpReply reply;
        bool closed = false;
        // The server may answer (and close) before the whole body was sent.
        while (!closed) {
            // The 4 is the blank line's "\r\n\r\n". With header_end 100 and a length of 20,
            // reading stops at 124 bytes; without a length it goes on until the connection ends.
            if (header_end != std::string::npos && length && in.size() >= header_end + 4 + *length)
                break;
            pollfd p{fd_, POLLIN, 0};
            const double left = deadline - now();
            // The added millisecond rounds up, so that a remainder below 1 ms does not become a
            // poll() that returns at once.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) {
                disconnect();
                return std::nullopt;
            }
            char buffer[16384];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                closed = true;
                break;
            }
            in.append(buffer, static_cast<std::size_t>(n));
            // The search covers all the data so far, so a blank line split between two reads is
            // found too.
            if (header_end == std::string::npos && (header_end = in.find("\r\n\r\n")) != std::string::npos) {
                const std::string head = in.substr(0, header_end);
                std::size_t line_end = head.find("\r\n");
                const std::string status_line = head.substr(0, line_end);
                // "HTTP/1.1 200" has 12 characters, with the code at offsets 9 to 11; anything
                // shorter has no full code to parse.
                if (status_line.size() < 12) {
                    disconnect();
                    return std::nullopt;
                }
                reply.status = std::stoi(status_line.substr(9, 3));
                while (line_end != std::string::npos) {
                    const std::size_t start = line_end + 2;
                    line_end = head.find("\r\n", start);
                    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
                    const std::size_t colon = line.find(':');
                    // line_end has already moved on, so skipping a line without a colon cannot
                    // repeat it.
                    if (colon == std::string::npos)
                        continue;
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.erase(0, 1);
                    reply.headers.emplace_back(lower(line.substr(0, colon)), value);
                }
                if (const std::string cl = reply.header("content-length"); !cl.empty())
                    length = std::stoul(cl);
            }
        }
        if (header_end == std::string::npos) {
            disconnect();
            // Only a kept connection that closed without a single byte of answer is tried again.
            // The second attempt starts from fd_ == -1 and so connects freshly.
            if (reused && in.empty() && attempt == 0)
                continue;
            return std::nullopt;
        }
        reply.body = in.substr(header_end + 4, length ? *length : std::string::npos);
        // Without a close by either sign the socket stays in fd_ for the next call.
        if (closed || lower(reply.header("connection")) == "close")
            disconnect();
        return reply;
    }
    return std::nullopt;
}

std::string basic_authorization(const std::string& user, const std::string& password)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    // Three bytes become four characters of 6 bits: "a:b" is 0x61 0x3A 0x62, which gives the
    // indexes 24, 19, 41 and 34, so "YTpi". A last group of one byte ends in "==", one of two
    // bytes in "=".
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
    return "Authorization: Basic " + out;
}

} // namespace unit_test
