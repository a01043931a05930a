// A small HTTP/1.1 client for the unit's web server on the loopback
// address: one connection, kept open between requests when the server
// allows it, so that tests and benchmarks can speak to the interfaces
// without outside tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace unit_test {

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;

    // The first header of that (lower-case) name, or empty.
    std::string header(const std::string& name) const;
};

class HttpConnection {
public:
    explicit HttpConnection(std::uint16_t port) : port_(port) {}
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    ~HttpConnection();

    // One request; `headers` are sent as given ("Name: value" lines without
    // the line end). Nothing when the exchange failed.
    std::optional<HttpReply> request(const std::string& method, const std::string& target,
                                     const std::vector<std::string>& headers = {}, const std::string& body = {},
                                     double timeout = 30);

private:
    bool connect_now();
    void disconnect();

    std::uint16_t port_;
    int fd_ = -1;
};

// "Authorization: Basic ..." for `user` and `password`.
std::string basic_authorization(const std::string& user, const std::string& password);

} // namespace unit_test
