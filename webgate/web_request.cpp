// Reading the CGI request and writing the answers' headers.
#include "web_request.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "files.h"

namespace webgate {

namespace {

// Turns the web server's CGI variables into a WebRequest, judges it, and writes answers to
// standard output. request_from_environment comes first, since read_body and cross_site work only
// on the fields it fills. An unset variable and an empty one both become an empty string, so later
// checks cannot tell them apart. Each answer function sends its status line, the common headers
// and its own lines, and ends the header with a blank line.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

const char* reason_of(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 502: return "Bad Gateway";
    default: return "Internal Server Error";
    }
}

void write_out(std::string_view text)
{
    // A defaulted string_view, such as an omitted extra_headers, has a null data pointer, which
    // must not reach fwrite.
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

WebRequest request_from_environment()
{
    WebRequest r;
    r.method = environment("REQUEST_METHOD");
    r.script = environment("SCRIPT_NAME");
    r.query = environment("QUERY_STRING");
    r.cookies = environment("HTTP_COOKIE");
    r.content_type = environment("CONTENT_TYPE");
    r.origin = environment("HTTP_ORIGIN");
    r.fetch_site = environment("HTTP_SEC_FETCH_SITE");
    r.host = environment("HTTP_HOST");
    r.remote_address = environment("REMOTE_ADDR");
    const std::string length = environment("CONTENT_LENGTH");
    // Text that is no number gives 0, and a number too large gives the largest long long, which
    // read_body then refuses.
    r.content_length = length.empty() ? 0 : std::strtoll(length.c_str(), nullptr, 10);
    return r;
}

std::optional<std::string> read_body(const WebRequest& request)
{
    // Exactly 2097152 bytes still pass; one more is refused before the buffer is allocated.
    if (request.content_length < 0 || static_cast<unsigned long long>(request.content_length) > kMaxBodySize)
        return std::nullopt;
    std::string body(static_cast<std::size_t>(request.content_length), '\0');
    if (!quillon::read_exact(STDIN_FILENO, body.data(), body.size()))
        return std::nullopt;
    return body;
}

bool cross_site(const WebRequest& request)
{
    // "same-site" covers sibling hosts under one domain, which count as foreign here;
    // "same-origin" and "none" go on to the Origin check.
    if (request.fetch_site == "cross-site" || request.fetch_site == "same-site")
        return true;
    if (request.origin.empty())
        return false;
    return request.origin != "http://" + request.host && request.origin != "https://" + request.host;
}

std::string common_headers()
{
    return "Cache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "X-Frame-Options: SAMEORIGIN\r\n"
           "Referrer-Policy: same-origin\r\n"
           "Content-Security-Policy: default-src 'self'; script-src 'self' 'unsafe-inline'; "
           "style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'self'; form-action 'self'\r\n";
}

// Status 303 makes the browser fetch the location with GET, even after a POST. Each line in
// extra_headers must end in "\r\n", or it runs into Content-Type.
void answer_redirect(std::string_view location, std::string_view extra_headers)
{
    write_out("Status: 303 See Other\r\nLocation: ");
    write_out(location);
    write_out("\r\n");
    write_out(common_headers());
    write_out(extra_headers);
    write_out("Content-Type: text/plain; charset=utf-8\r\n\r\n");
    std::fflush(stdout);
}

void answer_text(int status, std::string_view text)
{
    std::printf("Status: %d %s\r\n", status, reason_of(status));
    write_out(common_headers());
    write_out("Content-Type: text/plain; charset=utf-8\r\n\r\n");
    write_out(text);
    write_out("\n");
    std::fflush(stdout);
}

void answer_html_header(std::string_view extra_headers)
{
    write_out("Status: 200 OK\r\n");
    write_out(common_headers());
    write_out(extra_headers);
    write_out("Content-Type: text/html; charset=utf-8\r\n\r\n");
    // Flushing here puts the header ahead of page output that bypasses the stdio buffer.
    std::fflush(stdout);
}

} // namespace webgate
