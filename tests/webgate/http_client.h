// A small HTTP/1.0 client for the web front's tests and benchmark: one
// request to the unit's web server on 127.0.0.1:80, the whole answer back.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace webgate_test {

struct HttpAnswer {
    int status = 0;
    std::string head;   // the status line and header lines
    std::string body;
    // The value of the header `name` (case-insensitive); empty when absent.
    std::string header(const std::string& name) const;
    // Every Set-Cookie value, name to value.
    std::map<std::string, std::string> cookies() const;
};

// Sends `method target` with `headers` (each line ending in "\r\n") and
// `body`, from the loopback address `source`; nothing when the server cannot be reached or answers no status.
std::optional<HttpAnswer> http_request(const std::string& method, const std::string& target,
                                       const std::string& headers = {}, const std::string& body = {},
                                       const char* source = "127.0.0.1");

// A log-in session of the tests: its cookie header and request token.
struct WebLogin {
    std::string cookie_header;   // "Cookie: ...\r\n"
    std::string token;
    std::string id;
};
std::optional<WebLogin> web_log_in(const std::string& user, const std::string& password);

// A form POST as the session's own page would send it.
std::optional<HttpAnswer> post_form(const WebLogin& login, const std::string& target, const std::string& form);

// The administrator's password that unit-web made for this unit.
std::string admin_password();

} // namespace webgate_test
