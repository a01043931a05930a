// The transport of a post: the server URL, the HTTP and TCP requests built
// whole in memory, the exchange with the server and the judgement of its
// answer. Every transport failure is written to both receive logs and ends
// the exchange.
#pragma once

#include "server_settings.h"

#include <string>
#include <string_view>

namespace courier {

// Software name and version the requests announce.
inline constexpr const char* kAgentName = "Corvane";

// Waits of the exchanges, in system seconds.
inline constexpr double kHeaderByteWait = 30;
inline constexpr int kHeaderLineStartTries = 4;
inline constexpr double kTcpAnswerWait = 20;

// A response header longer than this ends where it is cut: a server that
// floods header lines cannot hold the client or its memory.
inline constexpr std::size_t kMaxResponseHeader = 8192;
// One receive of the TCP answer.
inline constexpr std::size_t kMaxTcpAnswer = 511;

struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 80;
    std::string path;
};

// "http://host:port/page" from the slot settings.
std::string build_url(const ServerSettings& settings);

// Splits a URL into scheme (up to 20 characters before the first ":"), host
// (letters, digits, "-", "." and ":" port, up to 256), and path (the rest, up
// to 512; "/" when empty). False when there is no scheme.
bool split_url(const std::string& url, UrlParts& parts);

// The firmware version the requests name ("0.0" when unknown).
std::string firmware_version();

// The HTTP request for `body` ("GET" without a body).
std::string http_request(const UrlParts& url, std::string_view body);

// The TCP request for `body`. The body is followed by "\r\n", so what follows
// the blank line is exactly the announced "Data-Length".
std::string tcp_send(std::string_view body, bool authentication);

// Posts `body` over HTTP. `body` becomes the whole request once it is built.
// 1 and the response header in `header` when one was read, else 0.
int post_to_server(std::string& body, const std::string& url, std::string& header);

// The status code of a response header, or -1; logs every status but 200.
int parse_http_status(const std::string& header);

// Posts `body` over TCP to the slot's server; `body` becomes the request
// once it is built. 1 and the answer when one was read, else 0.
int tcp_post(std::string& body, const ServerSettings& settings, std::string& answer);

// The first line of a response, cut at "\r" or "\n" and to 127 characters.
std::string first_response_line(const std::string& header);

} // namespace courier
