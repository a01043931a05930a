// The delivery client as a process: start-up settings, the first request
// for data, the retry timer, the requests that change it, the end of the
// process, and bad requests that must leave the loop going.
#include "courier_fixture.h"

#include "clock.h"
#include "sockets.h"
#include "unprivileged.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace courier_test {
namespace {

class ProcessTest : public CourierTest {
protected:
    // Seconds (system) between the next two requests for data.
    double gap_between_requests(const std::string& expected)
    {
        EXPECT_EQ(courier_.next_message(kQuick), expected);
        double first = quillon::monotonic_seconds();
        EXPECT_EQ(courier_.next_message(kQuick), expected);
        return quillon::monotonic_seconds() - first;
    }

    LoopbackServer server_{LoopbackServer::Framing::http};
};

TEST_F(ProcessTest, WithoutTimeoutAsksForDataOnceAtStart)
{
    start(general(), slot(server_));
    EXPECT_EQ(courier_.next_message(90), std::nullopt);
    EXPECT_TRUE(courier_.running());
}

TEST_F(ProcessTest, StartTimeoutIsRaisedToThirtySeconds)
{
    Settings g = general();
    g["timeout"] = "10";
    start(g, slot(server_), "req_sms_data 30");
    double gap = gap_between_requests("req_sms_data 30");
    EXPECT_GT(gap, 25);
    EXPECT_LT(gap, 60);
}

TEST_F(ProcessTest, SetTimerRequestTakesAnyIntervalAndAsksAtOnce)
{
    start(general(), slot(server_));
    courier_.send_unbound("set-sms-timer  10^|^");
    double gap = gap_between_requests("req_sms_data 10");
    // The first came at once, the next after one interval.
    EXPECT_GT(gap, 7);
    EXPECT_LT(gap, 25);

    courier_.send_unbound("set-sms-timer  0^|^");
    // A request already in flight from the old timer may still arrive.
    std::optional<std::string> m;
    while ((m = courier_.next_message(kQuick)) == "req_sms_data 10") {
    }
    EXPECT_EQ(m, "req_sms_data 0");
    EXPECT_EQ(courier_.next_message(40), std::nullopt);
}

TEST_F(ProcessTest, SetTimerWithoutValueLeavesTheTimerStopped)
{
    Settings g = general();
    g["timeout"] = "30";
    start(g, slot(server_), "req_sms_data 30");
    courier_.send_unbound("set-sms-timer  45");
    EXPECT_EQ(courier_.next_message(80), std::nullopt);
    EXPECT_TRUE(courier_.running());
}

TEST_F(ProcessTest, DisabledAtStartEndsAtOnce)
{
    Settings g = general();
    g["status"] = "disable";
    write_server_conf(g, slot(server_));
    quillon::write_file(kPostFile, "left over");
    courier_.start();
    EXPECT_EQ(courier_.wait_exit(kQuick), 1);
    EXPECT_FALSE(quillon::file_exists(kPostFile));
    EXPECT_EQ(courier_.next_message(1), std::nullopt);
}

TEST_F(ProcessTest, SocketThatCannotBeBoundEndsTheProcess)
{
    write_server_conf(general(), slot(server_));
    // A directory where the socket belongs: it can be neither removed nor bound.
    quillon::remove_file("/var/run/UNIXSOCKETHTTP");
    ASSERT_EQ(::mkdir("/var/run/UNIXSOCKETHTTP", 0755), 0);
    courier_.start();
    EXPECT_EQ(courier_.wait_exit(kQuick), 1);
    EXPECT_TRUE(output_->wait_for("Cannot bind port\n"));
    ::rmdir("/var/run/UNIXSOCKETHTTP");
}

TEST_F(ProcessTest, MissingStatusStillRuns)
{
    start({{"protocol", "1"}}, slot(server_));
    EXPECT_TRUE(courier_.running());
}

TEST_F(ProcessTest, TermSignalRemovesTheHandOffFileAndEnds)
{
    start(general(), slot(server_));
    quillon::write_file(kPostFile, "batch");
    ::kill(courier_.pid(), SIGTERM);
    EXPECT_EQ(courier_.wait_exit(kQuick), 1);
    EXPECT_FALSE(quillon::file_exists(kPostFile));
}

TEST_F(ProcessTest, StatusRequestStopsTheTimerAndDisableEndsTheProcess)
{
    Settings g = general();
    g["timeout"] = "30";
    start(g, slot(server_), "req_sms_data 30");
    // Already enabled: the timer stops and nothing else changes.
    courier_.send_unbound("set-sms 1 status enable^|^");
    EXPECT_EQ(courier_.next_message(80), std::nullopt);
    EXPECT_TRUE(courier_.running());
    // Another modem's slot is not ours.
    courier_.send_unbound("set-sms 2 status disable^|^");
    EXPECT_EQ(courier_.wait_exit(20), -1);
    courier_.send_unbound("set-sms 1 status disable^|^");
    EXPECT_EQ(courier_.wait_exit(kQuick), 1);
}

TEST_F(ProcessTest, TimerExpiryDuringAPostAsksForNothing)
{
    Settings g = general();
    g["timeout"] = "30";
    start(g, slot(server_), "req_sms_data 30");
    // A fresh 50-second timer: it expires at 50 and 100 while a silent server
    // holds the post for four 30-second waits, and next at 150.
    server_.answer_with(silence());
    courier_.send_unbound("set-sms-timer  50^|^");
    ASSERT_EQ(courier_.next_message(kQuick), "req_sms_data 50");
    quillon::write_file(kPostFile, xml_batch() + std::string(1, '\0'));
    courier_.send("post-sms-modem 3 /var/run/inbox_sms_post_1]|[");
    EXPECT_EQ(courier_.next_message(kPostWait), "np_delivery_failed");
    // The expiries during the post are not made up for when it ends ...
    EXPECT_EQ(courier_.next_message(15), std::nullopt);
    // ... and the timer goes on.
    EXPECT_EQ(courier_.next_message(kQuick), "req_sms_data 50");
}

TEST_F(ProcessTest, BadRequestsAreIgnoredAndTheLoopGoesOn)
{
    Settings s = slot(server_);
    start(general(), s);
    courier_.send_unbound("garbage-without-space");
    courier_.send_unbound("");
    courier_.send_raw("");
    courier_.send_unbound("hello world^|^");
    courier_.send_unbound("post-sms-modem 9 /var/run/inbox_sms_post_1]|[");
    courier_.send_unbound("post-sms-modem 3 /var/run/inbox_sms_post_1");
    courier_.send_unbound("post-sms-modem");
    courier_.send_unbound("set-sms 1 colour red^|^");
    courier_.send_unbound("set-sms 1 hostname");
    courier_.send_unbound("set-sms 2 port 1^|^");
    // Cut at 511 bytes, this one loses its "^|^" and changes nothing.
    courier_.send_unbound("set-sms 1 hostname " + std::string(600, 'h') + "^|^");
    // The settings are as they were: a batch still reaches the server.
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_success");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    EXPECT_EQ(server_.connections(), 1u);
}

// Only root's programs (the inbox service, the server core) may command the
// client: its socket file admits nobody else, and a request that another
// user gets in anyway is refused by its sender's uid, with a count of
// refusals in the log rather than a line each.
TEST_F(ProcessTest, RequestsFromOtherUsersAreRefused)
{
    start(general(), slot(server_));
    struct stat st {};
    ASSERT_EQ(::stat("/var/run/UNIXSOCKETHTTP", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto refused = unit_test::send_as_nobody("/var/run/UNIXSOCKETHTTP", std::string("set-sms 1 status disable^|^\0", 28));
    if (!refused)
        GTEST_SKIP() << unit_test::kNoOtherUser;
    EXPECT_EQ(*refused, EACCES);

    ASSERT_EQ(::chmod("/var/run/UNIXSOCKETHTTP", 0666), 0);
    EXPECT_EQ(unit_test::send_as_nobody("/var/run/UNIXSOCKETHTTP", "set-sms 1 status disable^|^"), 0);
    EXPECT_EQ(unit_test::send_as_nobody("/var/run/UNIXSOCKETHTTP", "garbage request", 3000), 0);
    EXPECT_EQ(courier_.wait_exit(20), -1);
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_success");
    int lines = 0;
    for (std::size_t at = system_->text().find("Refused a request"); at != std::string::npos;
         at = system_->text().find("Refused a request", at + 1))
        ++lines;
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, 100) << "3001 refused requests must not cost a line each";
    // Root's own garbage is ignored with the same budget.
    for (int i = 0; i < 3000; ++i)
        courier_.send_unbound("garbage request");
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_success");
    int ignored = 0;
    const std::string text = system_->text();
    for (std::size_t at = text.find("Ignoring request"); at != std::string::npos; at = text.find("Ignoring request", at + 1))
        ++ignored;
    EXPECT_GT(ignored, 0);
    EXPECT_LT(ignored, 100);
}

TEST_F(ProcessTest, SetSmsChangesTheServerSettings)
{
    LoopbackServer tcp(LoopbackServer::Framing::tcp);
    Settings s = slot(server_);
    s["hostname"] = "";
    start(general(), s);
    courier_.send_unbound("set-sms 1 hostname 127.0.0.1^|^");
    courier_.send_unbound("set-sms 1 port " + std::to_string(server_.port()) + "^|^");
    courier_.send_unbound("set-sms 1 default_page ]NULL[^|^");
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_success");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    EXPECT_EQ(server_.requests().at(0).rfind("POST / HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(server_.port()), 0),
              0u);

    courier_.send_unbound("set-sms 1 protocol 0^|^");
    courier_.send_unbound("set-sms 1 port " + std::to_string(tcp.port()) + "^|^");
    courier_.send_unbound("set-sms 1 authentication 1^|^");
    EXPECT_EQ(post_body("u\r\np\r\nbody\r\n"), "np_delivery_success");
    ASSERT_TRUE(tcp.wait_for_connections(1, 5));
    EXPECT_NE(tcp.requests().at(0).find("Authentication: ON\r\n"), std::string::npos);

    courier_.send_unbound("set-sms 1 protocol 7^|^");
    EXPECT_EQ(post_body("anything"), "np_delivery_failed");
    EXPECT_EQ(tcp.connections() + server_.connections(), 2u);
}

} // namespace
} // namespace courier_test
