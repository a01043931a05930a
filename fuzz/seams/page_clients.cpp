// The pages' request clients for the fuzz targets of pagesmith: in place of
// the sockets to dispatchd and the configuration service (nobody answers
// inside a fuzz unit, and every exchange would wait out its time-out), each
// client answers at once with the reply the fuzz input supplied.
#include "cgi_common_api.h"
#include "page_clients.h"

namespace pagesmith {

namespace {

std::optional<std::string> g_reply;

} // namespace

void set_fuzz_reply(std::optional<std::string> reply)
{
    g_reply = std::move(reply);
}

std::optional<std::string> send_server_command(std::string_view)
{
    return g_reply;
}

std::optional<std::string> cli_set_parameter(std::string_view, int)
{
    return g_reply;
}

std::optional<std::string> config_query(std::string_view)
{
    return g_reply;
}

} // namespace pagesmith
