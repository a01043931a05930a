// The HTTP and TCP exchanges with the configured server.

#include "http_post.h"

#include "clock.h"
#include "courier_log.h"
#include "files.h"
#include "model.h"
#include "unique_fd.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace courier {

namespace {

// Delivers one body to the configured server, by HTTP in post_to_server or as plain text over TCP
// in tcp_post, and collects the reply. Both resolve the name, connect, wrap the body in its
// request and send it; HTTP then reads a header byte by byte, while TCP takes one receive. Both
// overwrite `body` with the full request, so a repeated call needs the bare body again. A result
// of 1 says that a reply came, not that it was favourable: for HTTP, parse_http_status judges that
// from the header.
constexpr const char* kFailed = "NON-POLLING RECEIVE API DELIVERY FAILED: ";

// split_url cuts at these lengths and does not refuse the address. A host that reaches its limit
// stops there, and the characters left over become the start of the path.
constexpr std::size_t kMaxScheme = 20;
constexpr std::size_t kMaxHost = 256;
constexpr std::size_t kMaxPath = 512;

void transport_failure(const std::string& what, std::string_view second = {})
{
    recv_log(kFailed + what, second, kBothLogs);
}

bool host_character(char c)
{
    // The colon is included so that split_url collects host and port in one run and divides them
    // afterwards. isalnum is undefined for negative values, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == ':' || c == '.';
}

// Frees the getaddrinfo result on every way out of the callers. Hand it on by reference: a copy
// would free the same list twice.
struct AddrInfoList {
    addrinfo* list = nullptr;
    ~AddrInfoList()
    {
        if (list != nullptr)
            freeaddrinfo(list);
    }
};

// The transport steps where a connection can fail, in the order they come.
enum class ConnectStep { none, socket, bind, connect };

struct Connection {
    quillon::UniqueFd fd;
    ConnectStep failed_at = ConnectStep::none;
};

// Binds to any local port, then connects; tries each address the name gave.
Connection connect_to(const addrinfo* list)
{
    Connection c;
    // This value stands when the list is empty. Each address that fails overwrites it, so the step
    // reported is that of the last address tried.
    c.failed_at = ConnectStep::connect;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        quillon::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd) {
            c.failed_at = ConnectStep::socket;
            continue;
        }
        // Zeroing leaves the port at 0, which lets the kernel choose a free one. The length passed
        // to bind has to match the address family, so both are set together.
        sockaddr_storage local{};
        socklen_t local_length;
        if (ai->ai_family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&local);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            local_length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&local);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_ANY);
            local_length = sizeof(sockaddr_in);
        }
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), local_length) != 0) {
            c.failed_at = ConnectStep::bind;
            continue;
        }
        int r;
        do {
            r = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            c.failed_at = ConnectStep::connect;
            continue;
        }
        c.fd = std::move(fd);
        c.failed_at = ConnectStep::none;
        return c;
    }
    return c;
}

bool resolve(const std::string& host, int port, AddrInfoList& out)
{
    addrinfo hints{};
    // Accepts IPv4 and IPv6 addresses, which is why connect_to prepares a local address for
    // either. The port goes in as the service string, so each returned address already carries it.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = std::to_string(port);
    return !host.empty() && getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list) == 0 && out.list != nullptr;
}

// Reads the response header one byte at a time. A wait that fails at the
// start of a line is tried again, up to four failures in all; in the middle
// of a line, or at the end of the stream, the header is what came so far. An
// empty line (carriage returns aside) ends it.
int read_response_header(int fd, std::string& header)
{
    header.clear();
    int failures = 0;
    bool line_has_text = false;
    // Bounds what is collected from a server that never sends an empty line. Reaching the limit
    // still counts as a received header.
    while (header.size() < kMaxResponseHeader) {
        int ready = quillon::wait_readable(fd, kHeaderByteWait);
        if (ready < 0 && errno == EINTR)
            continue;
        // Stays -1 when the wait timed out or failed, so those cases share the handling of a
        // receive error below.
        ssize_t n = -1;
        char c = 0;
        if (ready > 0) {
            do {
                n = ::recv(fd, &c, 1, 0);
            } while (n < 0 && errno == EINTR);
            if (n == 0)
                break;
        }
        if (n == 1) {
            header += c;
            if (c == '\n') {
                // In "HTTP/1.1 200 OK\r\n\r\n" the first newline closes a line with text and
                // clears the flag; the second finds it still clear, because "\r" does not set it,
                // and the header is complete.
                if (!line_has_text)
                    break;
                line_has_text = false;
            } else if (c != '\r') {
                line_has_text = true;
            }
            continue;
        }
        if (line_has_text)
            break;
        transport_failure(ready == 0 ? "No response from server , Timed out." : "Error reading response from server.");
        // The count is not reset by bytes that arrive, so it covers the whole header. Giving up
        // here returns 0 even if complete lines were already read.
        if (++failures >= kHeaderLineStartTries)
            return 0;
    }
    return header.empty() ? 0 : 1;
}

void report_connect_failure(ConnectStep step, bool tcp, int port)
{
    switch (step) {
    case ConnectStep::socket:
        transport_failure(tcp ? "Cannot open socket." : "Cannot open a socket.");
        break;
    case ConnectStep::bind:
        if (tcp)
            transport_failure("Cannot bind port " + std::to_string(port) + " ");
        else
            transport_failure("Cannot open bind port ", std::to_string(port));
        break;
    default:
        transport_failure("Unable to Connect to Server.");
        break;
    }
}

} // namespace

std::string build_url(const ServerSettings& s)
{
    // Produces the form that split_url takes apart again; the slash is added here, so "in.php"
    // becomes "/in.php".
    return "http://" + s.hostname + ":" + std::to_string(s.port) + "/" + s.default_page;
}

bool split_url(const std::string& url, UrlParts& parts)
{
    parts = UrlParts{};
    std::string::size_type colon = url.find(':');
    // A scheme of at least one character is required. Which scheme it is does not matter here;
    // post_to_server compares it with "http".
    if (colon == std::string::npos || colon == 0)
        return false;
    parts.scheme = url.substr(0, std::min(colon, kMaxScheme));
    std::string::size_type at = colon + 1;
    while (at < url.size() && url[at] == '/' && at < colon + 3)
        ++at;
    std::string host;
    while (at < url.size() && host_character(url[at]) && host.size() < kMaxHost)
        host += url[at++];
    std::string::size_type port_colon = host.find(':');
    if (port_colon != std::string::npos) {
        std::string port = host.substr(port_colon + 1);
        host.resize(port_colon);
        parts.port = port.empty() ? 80 : decimal_value(port.c_str());
    }
    parts.host = host;
    parts.path = url.substr(at, kMaxPath);
    if (parts.path.empty())
        parts.path.assign(1, '/');
    return true;
}

std::string firmware_version()
{
    const char* v = quillon::get_version();
    // A null or empty version becomes "0.0", so the agent name is followed by some version in
    // either request.
    return v != nullptr && *v != '\0' ? std::string(v) : std::string("0.0");
}

std::string http_request(const UrlParts& url, std::string_view body)
{
    std::string r;
    r.reserve(body.size() + 1024);
    // An empty body makes this a GET, and the content headers and the closing line end are then
    // left out as well.
    r += body.empty() ? "GET " : "POST ";
    r += url.path;
    r += " HTTP/1.1\r\n";
    r += "HOST: " + url.host + ":" + std::to_string(url.port) + "\r\n";
    r += std::string("User-Agent: ") + kAgentName + "/" + firmware_version() + "\r\n";
    r += "Accept: text/xml, application/xml, application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png, */*\r\n";
    r += "Accept-Language: en-us; en;q=0.50\r\n";
    r += "Accept-Encoding: gzip, deflate\r\n";
    r += "Accept-Charset: ISO-8859-1, utf-8;q=0.7, *;q=0.7\r\n";
    r += "Keep-Alive: 300\r\n";
    r += "Connection: keep-alive\r\n";
    if (!body.empty()) {
        r += "Content-Type: application/x-www-form-urlencoded\r\n";
        // The two extra bytes are the "\r\n" appended after the body below; change both together.
        // A body of 10 bytes is announced as 12.
        r += "Content-Length: " + std::to_string(body.size() + 2) + "\r\n";
    }
    r += "\r\n";
    if (!body.empty()) {
        r += body;
        r += "\r\n";
    }
    return r;
}

std::string tcp_send(std::string_view body, bool authentication)
{
    std::string r;
    r.reserve(body.size() + 128);
    r += std::string("From: ") + kAgentName + "/" + firmware_version() + "\r\n";
    r += authentication ? "Authentication: ON\r\n" : "Authentication: OFF\r\n";
    // Counts the line end added after the body, so 10 bytes are announced as 12. The blank line
    // written here is also what masked_copy searches for to find the body in a TCP request.
    r += "Data-Length: " + std::to_string(body.size() + 2) + "\r\n\r\n";
    r += body;
    r += "\r\n";
    return r;
}

std::string first_response_line(const std::string& header)
{
    // A header without any line end is taken whole.
    std::string line = header.substr(0, header.find_first_of("\r\n"));
    if (line.size() > 127)
        line.resize(127);
    return line;
}

int post_to_server(std::string& body, const std::string& url, std::string& header)
{
    header.clear();
    UrlParts parts;
    // The comparison is exact, so "https" or "HTTP" ends here, before any name lookup.
    if (!split_url(url, parts) || parts.scheme != "http") {
        COURIER_DEBUG("Not an http URL: [%s]", url.c_str());
        return 0;
    }
    AddrInfoList addresses;
    if (!resolve(parts.host, parts.port, addresses)) {
        transport_failure("Unknown HOST, Unable to resolve hostname.");
        return 0;
    }
    Connection connection = connect_to(addresses.list);
    if (!connection.fd) {
        report_connect_failure(connection.failed_at, false, parts.port);
        return 0;
    }
    // The request is built in a string of its own before the assignment, so reading `body` through
    // a view while replacing it works.
    body = http_request(parts, body);
    if (!quillon::send_all(connection.fd.get(), body.data(), body.size())) {
        transport_failure("Unable to send to Server.");
        return 0;
    }
    int got = read_response_header(connection.fd.get(), header);
    // Only the header is read; closing here gives up whatever response body follows it.
    connection.fd.reset();
    if (got)
        recv_log("Non-Polling delivery response from server: ", first_response_line(header), kLiveLog);
    return got;
}

int parse_http_status(const std::string& header)
{
    std::string line = header.substr(0, header.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string::size_type word_end = line.find(' ');
    std::string first_word = line.substr(0, word_end);
    // The word only has to contain "http" or "HTTP", so "HTTP/1.1" passes and "Http/1.1" does not.
    if (first_word.find("http") == std::string::npos && first_word.find("HTTP") == std::string::npos) {
        std::string text = "Got a non-HTTP response. The first line was:" + line;
        write_failure_line("FAILED DUE TO:" + text);
        recv_log("HTTP NON-POLLING RECEIVE API DELIVERY FAILED:  ", text, kBothLogs);
        return -1;
    }
    int code = -1;
    std::string rest;
    if (word_end != std::string::npos) {
        std::string::size_type code_start = line.find_first_not_of(' ', word_end);
        if (code_start != std::string::npos && std::isdigit(static_cast<unsigned char>(line[code_start])) != 0) {
            std::string::size_type code_end = line.find(' ', code_start);
            // In "HTTP/1.1 404 Not Found" the code spans 9 to 12 and the rest is "Not Found". If
            // the line ends with the code, `code_end` is npos and substr takes everything up to
            // the end.
            code = decimal_value(line.substr(code_start, code_end - code_start).c_str());
            if (code_end != std::string::npos)
                rest = line.substr(code_end + 1);
        }
    }
    if (code == 200) {
        std::fputs("Connection is okay.\n", stdout);
        std::fflush(stdout);
        return code;
    }
    // Reached for every code other than 200, so "204 No Content" is logged as a failure too. A
    // code without a reason text is logged as "Invalid Response", yet the number itself is still
    // returned.
    std::string text = code >= 0 && !rest.empty() ? std::to_string(code) + " " + rest : std::string("Invalid Response");
    write_failure_line("FAILED DUE TO:" + text + "\r\n");
    recv_log("HTTP NON-POLLING RECEIVE API DELIVERY FAILED: ", text, kBothLogs);
    return code;
}

int tcp_post(std::string& body, const ServerSettings& settings, std::string& answer)
{
    answer.clear();
    AddrInfoList addresses;
    if (!resolve(settings.hostname, settings.port, addresses)) {
        transport_failure("Unknown HOST, Unable to resolve hostname.");
        return 0;
    }
    Connection connection = connect_to(addresses.list);
    if (!connection.fd) {
        report_connect_failure(connection.failed_at, true, settings.port);
        return 0;
    }
    // Uses the same test, a value of exactly 1, by which masked_copy decides to hide the second
    // line of the body.
    body = tcp_send(body, settings.authentication == 1);
    if (!quillon::send_all(connection.fd.get(), body.data(), body.size())) {
        transport_failure("Unable to Send to Server.");
        return 0;
    }
    int ready;
    do {
        ready = quillon::wait_readable(connection.fd.get(), kTcpAnswerWait);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        transport_failure("No response from server, Timed out.");
        return 0;
    }
    char buffer[kMaxTcpAnswer];
    // A failed wait leaves this at -1 and so gets the read-error message, as does a peer that
    // closes without sending; only a timeout has a message of its own.
    ssize_t n = -1;
    if (ready > 0) {
        do {
            // The answer is what this one receive returns: at most kMaxTcpAnswer bytes, and only
            // those that have arrived by now.
            n = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        transport_failure("Error reading response from server.");
        return 0;
    }
    answer.assign(buffer, static_cast<std::size_t>(n));
    // The answer is text to the peer; a NUL byte ends it.
    answer.resize(std::strlen(answer.c_str()));
    syslog(LOG_INFO, "%s: TCP Server to %s\n %s", "livelog", kAgentName, answer.c_str());
    // Any received byte counts, so an answer that begins with a zero byte comes back empty and
    // still returns 1.
    return 1;
}

} // namespace courier
