// Received SMS posted to the application's server: non-polling delivery is
// switched on through dispatchd's "set-sms-http" command, which starts
// courier; a message delivered at the simulator (or an "SMSG" record sent to
// dispatchd as modemd sends it) is stored by vaultd, queued in the
// undelivered table and posted by courier to a server on the loopback
// address. A failed post is made again when courier's retry timer fires;
// a successful one removes the message from the undelivered table.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string>

#include "datagrams.h"
#include "files.h"
#include "gateway_unit.h"
#include "loopback_server.h"
#include "process.h"
#include "waiting.h"

using namespace end_to_end;
using unit_test::LoopbackServer;

namespace {

constexpr const char* kUndelivered = "/var/Inbox/Undelivered.db";
constexpr const char* kInbox = "/var/Inbox/Inbox.db";
constexpr const char* kCourierSocket = "/var/run/UNIXSOCKETHTTP";
// Real seconds for a post to reach the server; courier's own waits are
// scaled, the hops between five processes are not.
constexpr double kPostSeconds = 30;

// Rows of a table of one of vaultd's databases; -1 when it cannot be read.
int rows(const char* path, const std::string& table)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "select count(*) from " + table;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

int undelivered_rows()
{
    return rows(kUndelivered, "undelivered");
}

// The modem label of every posted message: modem 1 and its SIM number.
std::string modem_label()
{
    return std::string("1:") + kOwnNumber;
}

class DeliveryEndToEnd : public GatewayUnit {
protected:
    // The server settings for `server`, delivery still off, no retry timer;
    // then the gateway, and delivery switched on through dispatchd.
    void start_with_server(const LoopbackServer& server, int protocol)
    {
        ASSERT_TRUE(quillon::write_file("/var/config/http_server_conf",
                                        "status=disable\nprotocol=" + std::to_string(protocol) + "\n"));
        ASSERT_TRUE(quillon::write_file("/var/config/http_server_conf_1",
                                        "hostname=127.0.0.1\nport=" + std::to_string(server.port()) +
                                            "\ndefault-page=recv.php\nauthentication=0\nusername=\npassword=\n"
                                            "send-enc=0\nsend_msgindex=0\nmax_msgs=1\n"));
        ASSERT_NO_FATAL_FAILURE(start_unit(true));
        ASSERT_EQ(admin("set-sms-http set-sms-status enable "), "SUCCESS");
        ASSERT_TRUE(unit_test::wait_for_path(kCourierSocket)) << "courier did not start\n" << diagnostics();
        // The retry timer, through dispatchd: 30 seconds of the unit's time.
        ASSERT_EQ(admin("set-sms-http set-sms-timer 30 "), "SUCCESS");
        EXPECT_NE(file("/var/config/http_server_conf").find("timeout=30\n"), std::string::npos);
    }

    // Waits until the server has seen `count` posts and gives the last.
    std::string wait_for_post(LoopbackServer& server, std::size_t count)
    {
        if (!server.wait_for_connections(count, kPostSeconds))
            return "<no post>\n" + file(kVaultdOutput) + diagnostics();
        return server.requests().at(count - 1);
    }
};

TEST_F(DeliveryEndToEnd, AnSmsFromTheModemIsPostedToTheHttpServerAgainAfterAFailure)
{
    LoopbackServer server(LoopbackServer::Framing::http);
    server.answer_with(unit_test::http_answer(500, "Internal Server Error"));
    ASSERT_NO_FATAL_FAILURE(start_with_server(server, 1));

    modemsim::SmsToModem sms;
    sms.from = "+4912";
    sms.date = "24/05/01,10:00:00+04";
    sms.text = "Hi <there> & 'you'";
    ASSERT_TRUE(sim_.deliver(sms));

    // The XML body, escaped by vaultd and percent-encoded by courier.
    const std::string body =
        "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Response>\r\n<MessageNotification>\r\n"
        "<ModemNumber>" + modem_label() + "</ModemNumber>\r\n<SenderNumber>+4912</SenderNumber>\r\n"
        "<Date>24/05/01</Date>\r\n<Time>10:00:00</Time>\r\n"
        "<Message>Hi &lt;there&gt; &amp; &apos;you&apos;</Message>\r\n</MessageNotification>\r\n</Response>";
    const std::string first = wait_for_post(server, 1);
    const std::string head = "POST /recv.php HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    EXPECT_EQ(first.substr(0, head.size()), head) << first;
    const std::string sent_body = unit_test::http_body(first);
    EXPECT_EQ(unit_test::percent_decode(sent_body), body) << first;
    EXPECT_NE(first.find("Content-Length: " + std::to_string(sent_body.size() + 2) + "\r\n"), std::string::npos)
        << first;
    // The server refused it: it stays queued.
    EXPECT_EQ(undelivered_rows(), 1);

    // The next expiry of the retry timer posts it again; this time it is taken.
    server.answer_with(unit_test::http_answer(200, "OK"));
    ASSERT_TRUE(unit_test::wait_until([] { return undelivered_rows() == 0; }, kPostSeconds))
        << undelivered_rows() << "\n" << file(kVaultdOutput) << diagnostics();
    const auto posts = server.requests();
    ASSERT_GE(posts.size(), 2u);
    for (const std::string& post : posts)
        EXPECT_EQ(unit_test::percent_decode(unit_test::http_body(post)), body);

    // Nothing is left to post: further expiries send nothing.
    const std::size_t done = server.connections();
    EXPECT_FALSE(server.wait_for_connections(done + 1, 2.0));
}

TEST_F(DeliveryEndToEnd, AnSmsRecordToDispatchdIsPostedToTheTcpServerAsLines)
{
    LoopbackServer server(LoopbackServer::Framing::tcp);
    server.answer_with(unit_test::text_answer("Busy\r\n"));
    ASSERT_NO_FATAL_FAILURE(start_with_server(server, 0));

    // As modemd reports it: no terminator.
    ASSERT_TRUE(unit_test::unix_send(kModemSocket, "SMSG^|^+4913^|^24/05/02^|^11:00:00^|^Line body^|^0^|^"));

    const std::string body = "\r\n" + modem_label() + "\r\n+4913\r\n24/05/02\r\n11:00:00\r\nLine body\r\n";
    const std::string request = "From: Corvane/2.10\r\nAuthentication: OFF\r\nData-Length: " +
                                std::to_string(body.size() + 2) + "\r\n\r\n" + body + "\r\n";
    EXPECT_EQ(wait_for_post(server, 1), request);
    // An answer other than "OK" or "Connected" is a failure: it stays queued.
    EXPECT_EQ(undelivered_rows(), 1);

    server.answer_with(unit_test::text_answer("OK\r\n"));
    ASSERT_TRUE(unit_test::wait_until([] { return undelivered_rows() == 0; }, kPostSeconds))
        << undelivered_rows() << "\n" << file(kVaultdOutput) << diagnostics();
    for (const std::string& post : server.requests())
        EXPECT_EQ(post, request);
}

TEST_F(DeliveryEndToEnd, SwitchedOffThroughDispatchdCourierStopsAndMessagesWait)
{
    LoopbackServer server(LoopbackServer::Framing::http);
    server.answer_with(unit_test::http_answer(200, "OK"));
    ASSERT_NO_FATAL_FAILURE(start_with_server(server, 1));
    ASSERT_EQ(admin("set-sms-http set-sms-status disable "), "SUCCESS");
    EXPECT_TRUE(unit_test::wait_until([] { return quillon::signal_processes_named("courier", 0) == 0; }))
        << "courier still runs";

    // Stored in the inbox, but not queued for delivery, and nothing is posted.
    const int stored = rows(kInbox, "inbox");
    ASSERT_TRUE(unit_test::unix_send(kModemSocket, "SMSG^|^+4914^|^24/05/03^|^12:00:00^|^Not posted^|^0^|^"));
    EXPECT_TRUE(unit_test::wait_until([&] { return rows(kInbox, "inbox") == stored + 1; })) << file(kVaultdOutput);
    EXPECT_EQ(undelivered_rows(), 0);
    EXPECT_FALSE(server.wait_for_connections(1, 2.0));
}

} // namespace
