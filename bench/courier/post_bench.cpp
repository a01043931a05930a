// How much time the delivery client adds to a kind-3 post of a full batch:
// 56000 bytes of entries (the inbox service's limit) whose text percent-
// encoding nearly triples, posted to a loopback HTTP server that answers at
// once. The clock runs from the notice to the client until its report; the
// same request sent straight from this driver to the same server is the
// baseline that the network and the server take. Prints figures; judges
// nothing.
#include "courier_harness.h"
#include "files.h"
#include "http_post.h"
#include "loopback_server.h"
#include "message_body.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace courier_test;
using unit_test::LoopbackServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 200;
constexpr std::size_t kEntriesBytes = 56000;

// One message entry of the XML form; its text is made of bytes that are
// all percent-encoded, the worst case for the request size.
std::string entry(int index)
{
    std::string text(120, ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = " ;/?:@=&,+$#"[i % 12];
    return "<MessageNotification>\r\n<ModemNumber>1</ModemNumber>\r\n<SenderNumber>+4477009" +
           std::to_string(10000 + index) + "</SenderNumber>\r\n<Date>24/01/05</Date>\r\n<Time>12:30:00</Time>\r\n"
           "<Message>" + text + "</Message>\r\n</MessageNotification>\r\n";
}

std::string full_batch()
{
    std::string entries;
    for (int i = 0;; ++i) {
        std::string e = entry(i);
        if (entries.size() + e.size() > kEntriesBytes)
            break;
        entries += e;
    }
    return "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Response>\r\n" + entries + "</Response>";
}

struct Figures {
    double median, p90, max;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

double elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The same exchange without the client: connect, send the request, read the answer.
double direct_exchange(std::uint16_t port, const std::string& request)
{
    auto t0 = Clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
    return elapsed_ms(t0);
}

} // namespace

int main()
{
    LoopbackServer server(LoopbackServer::Framing::http);
    write_server_conf({{"status", "enable"}, {"protocol", "1"}},
                      {{"hostname", "127.0.0.1"}, {"port", std::to_string(server.port())}, {"default-page", "recv.php"}});
    CourierProcess courier;
    courier.start();
    if (courier.next_message(60) != "req_sms_data 0") {
        std::fprintf(stderr, "courier did not start\n");
        return 1;
    }

    const std::string body = full_batch();
    std::string request = courier::percent_encode(body, courier::percent_encode_start(body, true));
    courier::UrlParts url;
    courier::split_url("http://127.0.0.1:" + std::to_string(server.port()) + "/recv.php", url);
    request = courier::http_request(url, request);

    std::vector<double> post_ms, direct_ms;
    int failed = 0;
    for (int i = 0; i < kRounds; ++i) {
        quillon::write_file(kPostFile, body + std::string(1, '\0'), 0600);
        auto t0 = Clock::now();
        courier.send("post-sms-modem 3 /var/run/inbox_sms_post_1]|[");
        std::optional<std::string> report = courier.next_message(60);
        post_ms.push_back(elapsed_ms(t0));
        if (report != "np_delivery_success")
            ++failed;
        server.wait_for_connections(static_cast<std::size_t>(i) + 1, 10);
        direct_ms.push_back(direct_exchange(server.port(), request));
        server.wait_for_connections(static_cast<std::size_t>(i) + 2, 10);
    }

    std::vector<double> encode_ms;
    for (int i = 0; i < kRounds; ++i) {
        auto t0 = Clock::now();
        std::string r = courier::percent_encode(body, courier::percent_encode_start(body, true));
        r = courier::http_request(url, r);
        encode_ms.push_back(elapsed_ms(t0));
    }

    Figures post = figures(post_ms), direct = figures(direct_ms), encode = figures(encode_ms);
    std::printf("courier kind-3 post of a full batch against a loopback server answering at once\n");
    std::printf("  body %zu bytes, request %zu bytes, %d rounds, %d not reported delivered\n", body.size(),
                request.size(), kRounds, failed);
    std::printf("  %-34s median %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", "notice to report (courier)", post.median,
                post.p90, post.max);
    std::printf("  %-34s median %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", "same request sent directly", direct.median,
                direct.p90, direct.max);
    std::printf("  %-34s median %7.3f ms  p90 %7.3f ms\n", "time courier adds", post.median - direct.median,
                post.p90 - direct.p90);
    std::printf("  %-34s median %7.3f ms  p90 %7.3f ms  (target for the added time: below 5 ms)\n",
                "of it: encoding and request build", encode.median, encode.p90);
    return 0;
}
