// One request as the web server hands it to webgate (CGI/1.1: variables in
// the environment, the body on standard input) and the answers webgate
// writes back: the header lines every answer carries, redirects and short
// refusals.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace webgate {

// Uploads larger than this are refused before a byte of them is read.
inline constexpr std::size_t kMaxBodySize = 2 * 1024 * 1024;

inline constexpr const char* kSessionCookie = "quillon_session";
// Not HttpOnly: the pages' scripts read it and send it back with every
// change, which a page of another site cannot do.
inline constexpr const char* kTokenCookie = "quillon_token";

struct WebRequest {
    std::string method;
    std::string script;       // the path part of the address: "/smsPhone.html"
    std::string query;
    std::string cookies;
    std::string content_type;
    std::string origin;       // the Origin header, when the browser sent one
    std::string fetch_site;   // Sec-Fetch-Site, when the browser sent one
    std::string host;
    std::string remote_address;
    long long content_length = 0;
};

// The request from the CGI variables.
WebRequest request_from_environment();

// The body, at most kMaxBodySize bytes; nothing when it is longer or cannot
// be read whole.
std::optional<std::string> read_body(const WebRequest& request);

// True when the request comes from a page of another site: an Origin header
// that is not this host, or a browser that says the request is cross-site.
bool cross_site(const WebRequest& request);

// Header lines of every answer: no caching, no framing, nothing fetched from
// outside the unit.
std::string common_headers();

void answer_redirect(std::string_view location, std::string_view extra_headers = {});
void answer_text(int status, std::string_view text);
// The header of an HTML page; the page follows on standard output.
void answer_html_header(std::string_view extra_headers = {});

} // namespace webgate
