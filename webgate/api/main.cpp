// webgate-api: the application interfaces as one resident FastCGI process
// that the web server starts and keeps, serving one call after another on
// the socket it was given.
#include <csignal>
#include <cstdlib>
#include <string>
#include <syslog.h>

#include <fcgiapp.h>

#include "activity_log.h"
#include "api.h"
#include "signal_handlers.h"

namespace {

// Turns each FastCGI call into an ApiRequest, hands it to handle_api_request and sends the
// resulting ApiResponse back, one call at a time in a single loop. read_request gathers the
// request variables and, within the size limit, the body; write_response prints the header lines
// and the body; the loop then finishes the request. The functions here keep no state between
// calls, and the one FCGX_Request is reused by each accept.
const char* param(FCGX_Request& request, const char* name)
{
    const char* value = FCGX_GetParam(name, request.envp);
    return value != nullptr ? value : "";
}

// A status not listed still gets a complete status line: 500, for instance, goes out as "500
// Error".
const char* reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

webgate::ApiRequest read_request(FCGX_Request& request)
{
    webgate::ApiRequest call;
    call.method = param(request, "REQUEST_METHOD");
    const std::string uri = param(request, "REQUEST_URI");
    const std::size_t question = uri.find('?');
    // Without a '?' the position is npos, and substr then takes the whole URI as the path.
    call.path = uri.substr(0, question);
    call.query = param(request, "QUERY_STRING");
    call.authorization = param(request, "HTTP_AUTHORIZATION");
    call.accept = param(request, "HTTP_ACCEPT");
    call.content_type = param(request, "CONTENT_TYPE");
    const std::string length = param(request, "CONTENT_LENGTH");
    if (!length.empty()) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
        // Anything after the digits, as in "12x", is turned into one byte over the limit, so the
        // check below leaves such a body unread.
        call.content_length = *end == '\0' ? static_cast<std::size_t>(n) : webgate::kMaxBodyBytes + 1;
    }
    // A body over the limit is refused unread.
    if (call.content_length && *call.content_length <= webgate::kMaxBodyBytes) {
        call.body.resize(*call.content_length);
        const int got = FCGX_GetStr(call.body.data(), static_cast<int>(call.body.size()), request.in);
        // The client may stop early, so the body shrinks to the bytes that arrived while
        // content_length keeps the declared number.
        call.body.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return call;
}

void write_response(FCGX_Request& request, const webgate::ApiResponse& response)
{
    // A FastCGI program gives its status as a header line, from which the web server makes the
    // HTTP status line.
    std::string head = "Status: " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    head += "Content-Type: " + response.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    FCGX_PutStr(head.data(), static_cast<int>(head.size()), request.out);
    FCGX_PutStr(response.body.data(), static_cast<int>(response.body.size()), request.out);
}

} // namespace

int main()
{
    // If the web server closes a connection early, a write to it would otherwise end this resident
    // process by signal.
    quillon::ignore_signal(SIGPIPE);
    quillon::open_program_log("webgate-api", LOG_USER);
    if (FCGX_Init() != 0)
        return 1;
    FCGX_Request request;
    // Descriptor 0 is the listening socket that a FastCGI process inherits from the web server.
    if (FCGX_InitRequest(&request, 0, 0) != 0)
        return 1;
    while (FCGX_Accept_r(&request) >= 0) {
        const webgate::ApiRequest call = read_request(request);
        write_response(request, webgate::handle_api_request(call));
        FCGX_Finish_r(&request);
    }
    return 0;
}
