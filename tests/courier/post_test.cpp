// Kind-3 posts of the inbox service's batches to real loopback servers: the
// bytes on the wire, how each server answer is judged, what is logged, and
// the report that goes back.
#include "courier_fixture.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace courier_test {
namespace {

// Hands message batches to the running client through post_body() and compares three results: the
// bytes a loopback server received, the report sent back to the inbox service, and the text added
// to the logs. A test starts the client with its settings, chooses the server's answer if the
// accepting default does not suit, posts, and waits for the connection before it reads requests().
// HTTP bodies are percent-encoded by the client after "XMLDATA=", while TCP bodies go out as they
// stand behind a short header. The constant here is the encoded form of the batch that the first
// test posts.
const std::string kEncodedSmallBatch =
    "XMLDATA=%3C%3Fxml%20version%3D%221.0%22%20encoding%3D%22ISO-8859-1%22%3F%3E%0D%0A%3CResponse%3E%0D%0A"
    "%3CMessageNotification%3E%0D%0A%3CModemNumber%3E1%3C%2FModemNumber%3E%0D%0A%3CSenderNumber%3E%2B447700900123"
    "%3C%2FSenderNumber%3E%0D%0A%3CDate%3E24%2F01%2F05%3C%2FDate%3E%0D%0A%3CTime%3E12%3A30%3A00%3C%2FTime%3E%0D%0A"
    "%3CMessage%3Ea%26amp%3Bb%205%25%3C%2FMessage%3E%0D%0A%3C%2FMessageNotification%3E%0D%0A%3C%2FResponse%3E";

class HttpPostTest : public CourierTest {
protected:
    // Answers with an accepting "200 OK" unless a test calls answer_with() before it posts.
    LoopbackServer server_{LoopbackServer::Framing::http};
};

// The request is compared as one string, so the order of the headers, their spacing and the
// closing line break are fixed along with the body.
TEST_F(HttpPostTest, AcceptedBatchGoesOutByteForByteAndIsReportedDelivered)
{
    start(general(), slot(server_));
    EXPECT_EQ(post_body(xml_batch("a&amp;b 5%")), "np_delivery_success");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    // Content-Length is the encoded body plus 2, because the "\r\n" sent after the body is counted
    // too. In the body "&amp;" becomes "%26amp%3B" and " 5%" becomes "%205%25": entities already
    // in the batch are encoded as they stand, not escaped a second time.
    std::string expected = "POST /recv.php HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n" +
                           http_fixed_headers() +
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(kEncodedSmallBatch.size() + 2) + "\r\n\r\n" + kEncodedSmallBatch + "\r\n";
    EXPECT_EQ(server_.requests().at(0), expected);
    EXPECT_FALSE(quillon::file_exists(kPostFile));
    EXPECT_TRUE(live_->wait_for("recvlivelog: Non-Polling delivery response from server: HTTP/1.1 200 OK\n"));
    EXPECT_TRUE(live_->wait_for("recvlivelog: Non-Polling Receive API Delivery was successful. \n\n\n"));
    EXPECT_TRUE(output_->wait_for("Connection is okay.\n"));
    // text() does not wait, so this check comes after the waits on the live log, when the outcome
    // has been written.
    EXPECT_EQ(fail_->text(), "");
}

// The inbox service puts the credentials in front of the batch itself. The server must get them
// unchanged, while the copies in the logs must not show the password. The 500 answer is what makes
// the client write the failed message to the failure log.
TEST_F(HttpPostTest, CredentialsStayReadableAndAreMaskedInEveryLoggedCopy)
{
    Settings s = slot(server_);
    s["authentication"] = "1";
    s["username"] = "bob";
    s["password"] = "s3cret";
    start(general(), s);
    server_.answer_with(http_answer(500, "Internal Server Error"));
    EXPECT_EQ(post_body("username=bob&password=s3cret&" + xml_batch("<b>")), "np_delivery_failed");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    std::string body = http_body(server_.requests().at(0));
    // Encoding starts after "XMLDATA=". The credentials and the "=" and "&" between them stay
    // plain, or the server could not split the form fields.
    EXPECT_EQ(body.rfind("username=bob&password=s3cret&XMLDATA=%3C%3Fxml%20", 0), 0u) << body;
    EXPECT_NE(body.find("%3CMessage%3E%3Cb%3E%3C%2FMessage%3E"), std::string::npos) << body;

    // Waits for the closing line of a failed post first, because the find() checks below look at
    // the log once and do not wait.
    ASSERT_TRUE(fail_->wait_for("Will try again later."));
    EXPECT_TRUE(fail_->wait_for("recvfaillog: HTTP Non-Polling Receive API message that failed:\nPOST /recv.php"));
    EXPECT_NE(fail_->text().find("username=bob&password=********&XMLDATA=%3C"), std::string::npos);
    EXPECT_EQ(fail_->text().find("s3cret"), std::string::npos);
    EXPECT_EQ(live_->text().find("s3cret"), std::string::npos);
    EXPECT_EQ(system_->text().find("s3cret"), std::string::npos);
}

// One server answer and what must follow from it. The name becomes part of the test's name, so it
// may hold letters, digits and underscores but no spaces or dashes.
struct HttpAnswerCase {
    const char* name;
    ServerAnswer answer;
    const char* report;
    std::vector<std::string> fail_lines; // each expected in the failure log
};

class HttpAnswerTest : public HttpPostTest, public ::testing::WithParamInterface<HttpAnswerCase> {};

// The expected report also selects the log lines that are common to its outcome, so a case lists
// in fail_lines just the text peculiar to its answer.
TEST_P(HttpAnswerTest, AnswerIsJudged)
{
    const HttpAnswerCase& c = GetParam();
    start(general(), slot(server_));
    server_.answer_with(c.answer);
    EXPECT_EQ(post_body(xml_batch()), c.report);
    EXPECT_TRUE(server_.wait_for_connections(1, 5));
    // The hand-off file goes after a failure as well as after a success; trying again depends on
    // the inbox service handing the batch over anew.
    EXPECT_FALSE(quillon::file_exists(kPostFile));
    for (const std::string& line : c.fail_lines)
        EXPECT_TRUE(fail_->wait_for(line)) << line << "\n--- failure log:\n" << fail_->text();
    // A std::string is built because comparing two const char pointers with == would compare
    // addresses, not text.
    if (std::string(c.report) == "np_delivery_failed") {
        EXPECT_TRUE(fail_->wait_for("recvfaillog: HTTP Non-Polling Receive API message that failed:\nPOST /recv.php"));
        EXPECT_TRUE(fail_->wait_for("recvfaillog: Non-Polling Post Failed to Send. Will try again later. \n\n\n"));
    } else {
        EXPECT_TRUE(live_->wait_for("recvlivelog: Non-Polling Receive API Delivery was successful."));
    }
}

// The verdict rests on the status line, which comes first. The 100000 lines that follow must
// neither change it nor keep the client from reporting.
ServerAnswer flood()
{
    ServerAnswer a = text_answer("HTTP/1.1 200 OK\r\n");
    a.flood_lines = 100000;
    return a;
}

ServerAnswer slow_status()
{
    // Each byte comes within the 30-second wait, so the whole header is read.
    ServerAnswer a = http_answer(200, "OK");
    // Four bytes at 25 seconds make about 100 system seconds, well over one 30-second wait. The
    // case therefore passes only if the wait begins afresh when a byte arrives. The delay is
    // converted because the server sleeps in real time.
    a.slow_bytes = 4;
    a.byte_delay = real_seconds(25);
    return a;
}

// A status line alone is enough for success, even without the blank line that ends a header. A
// code without a reason text, such as "HTTP/1.1 302", counts as an invalid response. In the
// silence case the five lines are one needle, so they must stand together in the log: four
// timed-out waits, then the closing failure. That last line says "Failed to connect" although the
// connection was made, the same text as for a connection closed without an answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpAnswerTest,
    ::testing::Values(
        HttpAnswerCase{"ok", http_answer(200, "OK"), "np_delivery_success", {}},
        HttpAnswerCase{"server_error",
                       http_answer(500, "Internal Server Error"),
                       "np_delivery_failed",
                       {"recvfaillog: HTTP NON-POLLING RECEIVE API DELIVERY FAILED: 500 Internal Server Error\n"}},
        HttpAnswerCase{"code_without_reason",
                       text_answer("HTTP/1.1 302\r\n\r\n"),
                       "np_delivery_failed",
                       {"recvfaillog: HTTP NON-POLLING RECEIVE API DELIVERY FAILED: Invalid Response\n"}},
        HttpAnswerCase{"not_http",
                       text_answer("hello there\r\n\r\n"),
                       "np_delivery_failed",
                       {"recvfaillog: HTTP NON-POLLING RECEIVE API DELIVERY FAILED:  Got a non-HTTP response. The "
                        "first line was:hello there\n"}},
        HttpAnswerCase{"status_line_then_close", text_answer("HTTP/1.1 200 OK\r\n"), "np_delivery_success", {}},
        HttpAnswerCase{"closed_connection",
                       closed_connection(),
                       "np_delivery_failed",
                       {"recvfaillog: HTTP NON-POLLING RECEIVE API DELIVERY FAILED: Failed to connect to server.\n"}},
        HttpAnswerCase{"silence",
                       silence(),
                       "np_delivery_failed",
                       {"recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: No response from server , Timed out.\n"
                        "recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: No response from server , Timed out.\n"
                        "recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: No response from server , Timed out.\n"
                        "recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: No response from server , Timed out.\n"
                        "recvfaillog: HTTP NON-POLLING RECEIVE API DELIVERY FAILED: Failed to connect to server.\n"}},
        HttpAnswerCase{"flooded_headers", flood(), "np_delivery_success", {}},
        HttpAnswerCase{"one_byte_every_25_seconds", slow_status(), "np_delivery_success", {}}),
    [](const ::testing::TestParamInfo<HttpAnswerCase>& p) { return std::string(p.param.name); });

// The system log gets two entries for a refused post: the message it concerns, then the server's
// status. A batch is not taken apart into records, so the four context fields are empty here.
TEST_F(HttpPostTest, StatusFailureLinesGoToTheSystemLogWithTheirContext)
{
    start(general(), slot(server_));
    server_.answer_with(http_answer(503, "Busy"));
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_failed");
    // Without a retry interval the context entry names the current record (none here).
    EXPECT_TRUE(system_->wait_for("recvapi: faillog: FROM:\nDATE:\nTIME:\nSMS:\n"));
    // The status text ends in "\r\n" here, whereas the failure log's line for the same kind of
    // answer ends in "\n" alone.
    EXPECT_TRUE(system_->wait_for("recvapi: FAILED DUE TO:503 Busy\r\n"));
}

TEST_F(HttpPostTest, TransportFailuresEndThePostAndAreReported)
{
    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so bind() lets the kernel pick a free one and getsockname() reads
    // back which. The socket never listens and is closed, so a connection to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(probe);
    Settings s = slot(server_);
    // sin_port is in network byte order and the configuration wants decimal text, hence ntohs()
    // before the conversion.
    s["port"] = std::to_string(ntohs(a.sin_port));
    start(general(), s);
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_failed");
    EXPECT_TRUE(fail_->wait_for("recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: Unable to Connect to Server.\n"));
    EXPECT_TRUE(live_->wait_for("recvlivelog: NON-POLLING RECEIVE API DELIVERY FAILED: Unable to Connect to Server.\n"));
    // The request was never sent, so the failed message is the encoded body.
    EXPECT_TRUE(fail_->wait_for("recvfaillog: HTTP Non-Polling Receive API message that failed:\nXMLDATA=%3C%3Fxml"));
}

TEST_F(HttpPostTest, UnresolvableHostFailsThePost)
{
    Settings s = slot(server_);
    // The ".invalid" top-level domain is reserved and does not resolve, so the lookup fails
    // whatever name server the unit uses.
    s["hostname"] = "no-such-host.invalid";
    start(general(), s);
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_failed");
    EXPECT_TRUE(fail_->wait_for("NON-POLLING RECEIVE API DELIVERY FAILED: Unknown HOST, Unable to resolve hostname.\n"));
    EXPECT_EQ(server_.connections(), 0u);
}

// An empty name is caught before any lookup and has its own log text, separate from that of a name
// that cannot be resolved. The batch is still reported as failed and its file removed, so the
// inbox service is not left waiting.
TEST_F(HttpPostTest, EmptyHostNameFailsAtOnce)
{
    Settings s = slot(server_);
    s["hostname"] = "";
    start(general(), s);
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_failed");
    EXPECT_TRUE(fail_->wait_for("recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: HOSTNAME  Not Configured.\n"));
    EXPECT_FALSE(quillon::file_exists(kPostFile));
    EXPECT_EQ(server_.connections(), 0u);
}

// Three bodies that cannot be posted, one after the other in the same process: no file, an empty
// one and an oversized one. Each has its own log line and its own report, and the client must
// still answer the next request.
TEST_F(HttpPostTest, MissingOrEmptyBodyFileFailsWithoutContactingTheServer)
{
    start(general(), slot(server_));
    // Sent by hand because post_body() would create the file first.
    courier_.send("post-sms-modem 3 /var/run/inbox_sms_post_1]|[");
    EXPECT_EQ(courier_.next_message(kPostWait), "np_delivery_failed");
    EXPECT_TRUE(fail_->wait_for("recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: Unable to open file.\n"));
    // Only the NUL the inbox service ends its files with: nothing to deliver.
    EXPECT_EQ(post_body(""), "np_delivery_failed");
    EXPECT_TRUE(fail_->wait_for("recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: Failed to read file.\n"));
    // Far beyond any batch: refused before it is read or encoded.
    EXPECT_EQ(post_body(xml_batch(std::string(5u << 20, 'x'))), "np_delivery_failed");
    // The size limit is logged in the words of a failed allocation; 5u << 20 is 5242880 bytes of
    // message text.
    EXPECT_TRUE(fail_->wait_for(
        "recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: psHeaderSend Memory Alloc Failure.\n"));
    EXPECT_FALSE(quillon::file_exists(kPostFile));
    EXPECT_EQ(server_.connections(), 0u);
}

// Percent-encoding turns one "<" into the three bytes "%3C", so 56000 of them become 168000 bytes
// before the rest of the document is added. A buffer sized for the batch as it was read would cut
// the request short.
TEST_F(HttpPostTest, FullBatchTripledByEncodingGoesOutWhole)
{
    start(general(), slot(server_));
    // 56000 bytes of entries, every one of them a byte that is encoded.
    std::string entries(56000, '<');
    EXPECT_EQ(post_body(xml_batch(entries)), "np_delivery_success");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    std::string body = http_body(server_.requests().at(0));
    // Decoding must give back the batch exactly, which shows a loss or a doubled byte anywhere in
    // the body, not just at its ends.
    EXPECT_EQ(percent_decode(body), xml_batch(entries));
    std::string request = server_.requests().at(0);
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size() + 2) + "\r\n"), std::string::npos);
    EXPECT_GT(body.size(), 3 * entries.size());
}

TEST_F(HttpPostTest, OtherPathsAreRefusedAndLeftAlone)
{
    start(general(), slot(server_));
    quillon::write_file("/var/run/some_other_file", "XMLDATA=x");
    // The length 8 is passed because the literal contains NULs and would otherwise end at its
    // first byte. It is a well-formed record file: a big-endian length of 4, then "ab" and two
    // NULs. The refusal is thus due to the path and not to the contents.
    quillon::write_file("/var/tmp/records", std::string("\0\0\0\4ab\0\0", 8));
    courier_.send("post-sms-modem 3 /var/run/some_other_file]|[");
    // This path leads to the hand-off file itself but is refused for the way it is written. Were
    // it accepted, the file's absence would be reported as np_delivery_failed, and that report
    // would arrive ahead of the real batch's.
    courier_.send("post-sms-modem 3 /var/run/../run/inbox_sms_post_1]|[");
    courier_.send("post-sms-modem 2 /var/tmp/records]|[");
    // Begins with /var/run/ and then climbs out of it, so a check of the prefix alone would let it
    // through.
    courier_.send("post-sms-modem 2 /var/run/../tmp/records]|[");
    // Nothing is reported for a refused path; the next real batch still goes out.
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_success");
    EXPECT_TRUE(quillon::file_exists("/var/run/some_other_file"));
    EXPECT_TRUE(quillon::file_exists("/var/tmp/records"));
    // The server files a connection once the client has closed it, which
    // may be just after the report.
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(HttpPostTest, OnlyTheInboxServiceMayAskForABatchPost)
{
    start(general(), slot(server_));
    // A batch post ends in a report that deletes the messages as delivered:
    // asked from any socket but the inbox service's, it is ignored.
    quillon::write_file(kPostFile, xml_batch() + std::string(1, '\0'), 0600);
    // The file is in place and the request well formed; the sending socket is the one thing that
    // differs from a real batch post. Kinds 1 and 2 are accepted from unbound sockets.
    courier_.send_unbound("post-sms-modem 3 /var/run/inbox_sms_post_1]|[");
    EXPECT_EQ(post_body(xml_batch()), "np_delivery_success");
    // A second report would mean that the unbound request had been served as well.
    EXPECT_FALSE(courier_.next_message(kQuick).has_value());
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(HttpPostTest, LinkedHandOffFileIsNotFollowed)
{
    start(general(), slot(server_));
    quillon::write_file("/var/tmp/secret", "XMLDATA=top secret");
    // symlink() fails if the name already exists, so the hand-off file must be absent when the
    // test begins.
    ASSERT_EQ(::symlink("/var/tmp/secret", kPostFile), 0);
    courier_.send("post-sms-modem 3 /var/run/inbox_sms_post_1]|[");
    // The link counts as a file that cannot be posted: the inbox service gets its report, and
    // nothing of the link's target reaches the server.
    EXPECT_EQ(courier_.next_message(kPostWait), "np_delivery_failed");
    EXPECT_TRUE(quillon::file_exists("/var/tmp/secret"));
    EXPECT_EQ(server_.connections(), 0u);
}

// The plain TCP protocol, chosen by the 0 passed to general(). The server's framing has to match,
// since these requests have no HTTP header to read a length from.
class TcpPostTest : public CourierTest {
protected:
    LoopbackServer server_{LoopbackServer::Framing::tcp};
};

// The empty first line stands where the user name and password lines would be with authentication
// on. The text holds "<", "&" and "%" to show that this protocol encodes nothing.
const std::string kLineBatch = "\r\n1\r\n+447700900123\r\n24/01/05\r\n12:30:00\r\nHello <there> & 5%\r\n";

TEST_F(TcpPostTest, RequestAnnouncesExactlyWhatFollowsTheBlankLine)
{
    start(general(0), slot(server_));
    EXPECT_EQ(post_body(kLineBatch), "np_delivery_success");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    // Data-Length counts the closing "\r\n" as well: the batch is 60 bytes, so the header says 62.
    EXPECT_EQ(server_.requests().at(0), "From: Corvane/2.10\r\nAuthentication: OFF\r\nData-Length: " +
                                            std::to_string(kLineBatch.size() + 2) + "\r\n\r\n" + kLineBatch + "\r\n");
    EXPECT_TRUE(live_->wait_for("recvlivelog: Non-Polling delivery TCP send was successful\n"));
    EXPECT_TRUE(system_->wait_for("recvapi: livelog: TCP Server to Corvane\n OK\r\n"));
}

// Over TCP the password has no name beside it; it is the second line after the blank line. It goes
// to the server as it is and is masked in the failure log, which the "DENIED" answer causes to be
// written.
TEST_F(TcpPostTest, PasswordLineIsMaskedInTheFailureLog)
{
    Settings s = slot(server_);
    s["authentication"] = "1";
    s["password"] = "pa55";
    start(general(0), s);
    server_.answer_with(text_answer("DENIED"));
    EXPECT_EQ(post_body("bob\r\npa55\r\n1\r\n+44\r\nd\r\nt\r\nhi\r\n"), "np_delivery_failed");
    ASSERT_TRUE(server_.wait_for_connections(1, 5));
    EXPECT_NE(server_.requests().at(0).find("Authentication: ON\r\n"), std::string::npos);
    EXPECT_TRUE(fail_->wait_for("recvfaillog: TCP Non-Polling Receive API message that failed: \nFrom: Corvane/2.10"));
    EXPECT_TRUE(fail_->wait_for("\r\n\r\nbob\r\n********\r\n1\r\n"));
    EXPECT_TRUE(
        fail_->wait_for("recvfaillog: TCP NON-POLLING RECEIVE API DELIVERY FAILED:  TCP Server Responded with: DENIED\n"));
    EXPECT_EQ(fail_->text().find("pa55"), std::string::npos);
}

// An empty fail_line means that the log is not checked. Otherwise it may be a part of a line,
// since wait_for() looks for contained text.
struct TcpAnswerCase {
    const char* name;
    ServerAnswer answer;
    const char* report;
    const char* fail_line;
};

class TcpAnswerTest : public TcpPostTest, public ::testing::WithParamInterface<TcpAnswerCase> {};

TEST_P(TcpAnswerTest, AnswerIsJudged)
{
    const TcpAnswerCase& c = GetParam();
    start(general(0), slot(server_));
    server_.answer_with(c.answer);
    EXPECT_EQ(post_body(kLineBatch), c.report);
    EXPECT_FALSE(quillon::file_exists(kPostFile));
    if (*c.fail_line != '\0') {
        EXPECT_TRUE(fail_->wait_for(c.fail_line)) << fail_->text();
    }
}

// For a batch, "OK" and a text beginning with "Connected" both count as accepted, and case
// matters: "ok" is a refusal. The time-out text differs from the HTTP one by a space before the
// comma, so the two cannot share a constant.
INSTANTIATE_TEST_SUITE_P(
    Answers, TcpAnswerTest,
    ::testing::Values(
        TcpAnswerCase{"ok", text_answer("OK"), "np_delivery_success", ""},
        TcpAnswerCase{"connected", text_answer("Connected to the application\r\n"), "np_delivery_success", ""},
        TcpAnswerCase{"anything_else", text_answer("ERROR 7"), "np_delivery_failed",
                      "recvfaillog: TCP NON-POLLING RECEIVE API DELIVERY FAILED:  TCP Server Responded with: ERROR 7\n"},
        TcpAnswerCase{"lower_case_ok", text_answer("ok"), "np_delivery_failed", "TCP Server Responded with: ok\n"},
        TcpAnswerCase{"silence", silence(), "np_delivery_failed",
                      "recvfaillog: NON-POLLING RECEIVE API DELIVERY FAILED: No response from server, Timed out.\n"},
        TcpAnswerCase{"closed_connection", closed_connection(), "np_delivery_failed",
                      "recvfaillog: TCP NON-POLLING RECEIVE API DELIVERY FAILED: Failed to connect to TCP Server.\n"}),
    [](const ::testing::TestParamInfo<TcpAnswerCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace courier_test
