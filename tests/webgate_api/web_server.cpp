// lighttpd in the unit, configured for the interfaces alone.
#include "web_server.h"

#include "files.h"
#include "http_connection.h"
#include "waiting.h"

namespace api_test {

namespace {

// Writes a small lighttpd configuration around the interfaces' api.conf, starts the server with it
// and polls until a request is answered. The file must be written before the start, since lighttpd
// reads it then.
constexpr const char* kConfig = "/var/run/test-lighttpd.conf";

} // namespace

bool start_web_server(unit_test::Program& server)
{
    const std::string config = std::string("server.document-root = \"") + WWW_DIR + "\"\n" +
                               "server.bind = \"127.0.0.1\"\n"
                               "server.port = " + std::to_string(kWebPort) + "\n" +
                               "server.errorlog = \"" + kWebServerLog + "\"\n" +
                               "server.upload-dirs = ( \"/var/tmp\" )\n"
                               "include \"" + WWW_DIR + "/api.conf\"\n";
    if (!quillon::write_file(kConfig, config))
        return false;
    // -D keeps lighttpd in the foreground, so the started process is the server itself.
    if (!server.start({"/usr/sbin/lighttpd", "-D", "-f", kConfig}, "/var/log/lighttpd.out"))
        return false;
    // A 404 for an unknown interface path is the sign of readiness; a new connection is made for
    // each try.
    return unit_test::wait_until([] {
        unit_test::HttpConnection client(kWebPort);
        const auto reply = client.request("GET", "/api/v1/none", {}, {}, 2);
        return reply && reply->status == 404;
    });
}

} // namespace api_test
