// The tests' HTTP client: a blocking TCP exchange, read until the server
// closes the connection.
#include "http_client.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "files.h"
#include "unique_fd.h"

namespace webgate_test {

namespace {

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 may have.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The search begins after the first line end, so the status line is never taken for a header. When
// a header is repeated, the first one wins.
std::string HttpAnswer::header(const std::string& name) const
{
    // The colon is part of the comparison, so "Content" does not match "Content-Length".
    const std::string wanted = lower(name) + ":";
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const auto end = head.find("\r\n", at);
        // The last header line has no line end of its own, because http_request cuts the head just
        // before the blank line.
        const std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (lower(line.substr(0, wanted.size())) == wanted) {
            std::string value = line.substr(wanted.size());
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            return value;
        }
    }
    return {};
}

std::map<std::string, std::string> HttpAnswer::cookies() const
{
    std::map<std::string, std::string> found;
    std::size_t at = 0;
    while ((at = head.find("\r\nSet-Cookie: ", at)) != std::string::npos) {
        // Skips the 14 characters of the search text, its leading line end included.
        at += 14;
        const auto eq = head.find('=', at);
        // Attributes are dropped: "a=b; Path=/" gives a with value b. If neither mark follows, end
        // is npos and substr takes the rest. A name set twice keeps its last value.
        const auto end = head.find_first_of(";\r", eq);
        found[head.substr(at, eq - at)] = head.substr(eq + 1, end - eq - 1);
    }
    return found;
}

std::optional<HttpAnswer> http_request(const std::string& method, const std::string& target,
                                       const std::string& headers, const std::string& body, const char* source)
{
    quillon::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so the system picks a free one. Binding before connecting makes the server
    // see `source` as the client's address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    // With HTTP/1.0 and no keep-alive asked for, the server closes after its answer, which is what
    // ends the read loop below.
    std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers;
    // A POST states its length even when the body is empty, as "Content-Length: 0".
    if (!body.empty() || method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    // A server may refuse before the body is all sent; what it answers counts.
    quillon::write_all(fd.get(), request.data(), request.size());
    quillon::write_all(fd.get(), body.data(), body.size());
    ::shutdown(fd.get(), SHUT_WR);
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    const auto head_end = answer.find("\r\n\r\n");
    if (answer.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos)
        return std::nullopt;
    HttpAnswer result;
    result.head = answer.substr(0, head_end);
    result.body = answer.substr(head_end + 4);
    // Reads the number after the first space: "HTTP/1.0 303 See Other" gives 303.
    result.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
    return result;
}

// The name and password go into the form as they are, so they must not contain characters that
// form encoding changes, such as "&", "+" or "%".
std::optional<WebLogin> web_log_in(const std::string& user, const std::string& password)
{
    const auto answer = http_request("POST", "/login.gate", "Content-Type: application/x-www-form-urlencoded\r\n",
                                     "username=" + user + "&password=" + password);
    // A login counts as successful only when it redirects to the home page; any other answer
    // returns nothing.
    if (!answer || answer->status != 303 || answer->header("Location") != "/home.html")
        return std::nullopt;
    const auto cookies = answer->cookies();
    WebLogin login;
    // at() throws when the cookie is missing, so a login that redirects without its cookies ends
    // the test with an exception.
    login.cookie_header = "Cookie: quillon_session=" + cookies.at("quillon_session") + "\r\n";
    login.token = cookies.at("quillon_token");
    // The id is what stands before the first dot of the cookie; without a dot it is the whole
    // value.
    login.id = cookies.at("quillon_user").substr(0, cookies.at("quillon_user").find('.'));
    return login;
}

// The token is not added here: a caller whose target wants it must put login.token into `form`.
// The Origin header names the same host as the request's Host header.
std::optional<HttpAnswer> post_form(const WebLogin& login, const std::string& target, const std::string& form)
{
    return http_request("POST", target,
                        login.cookie_header + "Content-Type: application/x-www-form-urlencoded\r\n"
                                              "Origin: http://127.0.0.1\r\n",
                        form);
}

std::string admin_password()
{
    std::string password;
    quillon::read_file("/var/run/unit/web-password", password);
    // Strips line ends from the end of the file, which would otherwise be sent as part of the
    // password.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    return password;
}

} // namespace webgate_test
