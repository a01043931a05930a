// Post kinds 1 and 2: message records sent by programs outside the system,
// the bodies the client builds from them, and the record file they are kept
// in while a retry interval is set.
#include "courier_fixture.h"

#include "byteorder.h"

#include <gtest/gtest.h>

namespace courier_test {
namespace {

// Sends records to the client one at a time in the request itself (kind 1) or many in a file (kind
// 2), and checks the HTTP or TCP body built from them. The helpers below make both sides: record()
// and record_file() the input, notification() the XML expected for it. Without a retry interval a
// kind-1 record is posted at once; with one it is added to a file instead. Kind 1 sends no report,
// so tests that need to know it was handled send a timer request afterwards and wait for its
// answer. This string opens an HTTP body and is matched after percent-decoding.
const std::string kXmlHead = "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Response>\r\n";

// Puts a four-byte big-endian length before a record and a NUL after it, and the length includes
// the NUL. The record "ab" becomes 00 00 00 03, "a", "b", 00, and an empty record has length 1,
// not 0.
std::string record_file(const std::vector<std::string>& records)
{
    std::string file;
    for (const std::string& r : records) {
        quillon::append_be32(file, static_cast<std::uint32_t>(r.size() + 1));
        file += r;
        file += '\0';
    }
    return file;
}

// The last field ends in "^|^" like the others. The encoding is a sixth field that kind-1 requests
// do not have: "1" comes out as Extended ASCII and "2" as Unicode where the flag is sent.
std::string record(const std::string& sender, const std::string& text, const std::string& encoding = "0")
{
    return "1^|^" + sender + "^|^24/01/05^|^12:30:00^|^" + text + "^|^" + encoding + "^|^";
}

// The text goes in as given, so callers pass it already escaped, "50&#37;" for "50%". This is the
// layout for kind 2; a kind-1 body has the message before the date and time.
std::string notification(const std::string& sender, const std::string& text)
{
    return "<MessageNotification>\r\n<ModemNumber>1</ModemNumber>\r\n<SenderNumber>" + sender +
           "</SenderNumber>\r\n<Date>24/01/05</Date>\r\n<Time>12:30:00</Time>\r\n<Message>" + text +
           "</Message>\r\n</MessageNotification>\r\n";
}

// Both servers run in each test, and the one passed to slot() is the one the client posts to.
class RecordsTest : public CourierTest {
protected:
    LoopbackServer http_{LoopbackServer::Framing::http};
    LoopbackServer tcp_{LoopbackServer::Framing::tcp};
};

TEST_F(RecordsTest, SingleRecordIsPostedAtOnceWithItsTextEscaped)
{
    Settings s = slot(http_);
    s["send-enc"] = "1";
    start(general(), s);
    // The text ends at its first line break, so "cut here" must not appear in the body.
    courier_.send_unbound("post-sms-modem 1 1:07700^|^+447700900123^|^24/01/05^|^12:30:00^|^50% off <now> & more\r\n"
                          "cut here^|^]|[");
    ASSERT_TRUE(http_.wait_for_connections(1, 10));
    std::string request = http_.requests().at(0);
    std::string body = http_body(request);
    ASSERT_EQ(body.rfind("XMLDATA=", 0), 0u) << body;
    // Looks from offset 8, just past "XMLDATA=", for characters that must have been
    // percent-encoded.
    EXPECT_EQ(body.find_first_of("<>&;/ \r\n", 8), std::string::npos) << body;
    // Two layers are applied in order: "%" first becomes the entity "&#37;", and then that entity
    // is percent-encoded with the rest. Decoding once therefore leaves the entities in place.
    EXPECT_EQ(percent_decode(body),
              kXmlHead + "<MessageNotification>\r\n<ModemNumber>1:07700</ModemNumber>\r\n"
                         "<SenderNumber>+447700900123</SenderNumber>\r\n"
                         "<Message>50&#37; off &lt;now&gt; &amp; more</Message>\r\n<Date>24/01/05</Date>\r\n"
                         "<Time>12:30:00</Time>\r\n<EncodingFlag>ASCII</EncodingFlag>\r\n</MessageNotification>\r\n"
                         "</Response>\r\n");
    EXPECT_EQ(request.rfind("POST /recv.php HTTP/1.1\r\n", 0), 0u);
    // Kind 1 reports nothing to the inbox service.
    EXPECT_EQ(courier_.next_message(20), std::nullopt);
}

TEST_F(RecordsTest, SingleRecordOverTcpAndAnAnswerOtherThanOk)
{
    Settings s = slot(tcp_);
    s["authentication"] = "1";
    s["username"] = "bob";
    s["password"] = "pw";
    start(general(0), s);
    // A batch post would take this answer as success.
    tcp_.answer_with(text_answer("Connected"));
    courier_.send_unbound("post-sms-modem 1 1^|^+44^|^d^|^t^|^a&b^|^]|[");
    ASSERT_TRUE(tcp_.wait_for_connections(1, 10));
    // No XML here, so "&" stays as it is. The body is 28 bytes and Data-Length 30, with the
    // closing "\r\n" counted.
    std::string body = "bob\r\npw\r\n1\r\n+44\r\nd\r\nt\r\na&b\r\n";
    EXPECT_EQ(tcp_.requests().at(0), "From: Corvane/2.10\r\nAuthentication: ON\r\nData-Length: " +
                                         std::to_string(body.size() + 2) + "\r\n\r\n" + body + "\r\n");
    // For a single record only "OK" counts as accepted.
    EXPECT_TRUE(system_->wait_for("recvapi: livelog: FAILED:  TCP Server Responded with Connected"));
    // The context entry carries the record's own fields, because a refused kind-1 message is
    // otherwise not kept anywhere.
    EXPECT_TRUE(system_->wait_for("recvapi: faillog: FROM:+44\nDATE:d\nTIME:t\nSMS:a&b"));
    EXPECT_TRUE(system_->wait_for("recvapi: faillog: FAILED:  TCP Server Responded with Connected\n"));
}

// The missing name is found before a connection is tried. The log gets the record's contents and
// then the reason, with the modem it applies to.
TEST_F(RecordsTest, SingleRecordWithoutHostIsLoggedAndDropped)
{
    Settings s = slot(http_);
    s["hostname"] = "";
    start(general(), s);
    courier_.send_unbound("post-sms-modem 1 1^|^+44^|^d^|^t^|^hi^|^]|[");
    EXPECT_TRUE(system_->wait_for("recvapi: faillog: FROM:+44\nDATE:d\nTIME:t\nSMS:hi"));
    EXPECT_TRUE(system_->wait_for("recvapi: faillog: FAILED: HOSTNAME Not Configured for modem 1\n"));
    EXPECT_EQ(http_.connections(), 0u);
}

TEST_F(RecordsTest, WithARetryIntervalRecordsAreKeptForLater)
{
    Settings g = general();
    g["timeout"] = "300";
    start(g, slot(http_), "req_sms_data 300");
    courier_.send_unbound("post-sms-modem 1 1^|^+44^|^d^|^t^|^one^|^]|[");
    courier_.send_unbound("post-sms-modem 1 1^|^+45^|^d^|^t^|^two^|^]|[");
    // A request after them shows they have been handled.
    courier_.send_unbound("set-sms-timer  300^|^");
    EXPECT_EQ(courier_.next_message(kQuick), "req_sms_data 300");
    std::string kept;
    ASSERT_TRUE(quillon::read_file(kPostFile, kept));
    // The records are appended in the order they came, in the same layout as a kind-2 file. The
    // "]|[" that ended the request is not stored, but the "^|^" after the last field is.
    EXPECT_EQ(kept, record_file({"1^|^+44^|^d^|^t^|^one^|^", "1^|^+45^|^d^|^t^|^two^|^"}));
    EXPECT_EQ(http_.connections(), 0u);
}

// Three records make two requests, the first with two notifications and the second with the one
// left over. Each request is a complete document with its own head and closing tag.
TEST_F(RecordsTest, RecordFileIsPostedTwoRecordsToARequestAndRemoved)
{
    start(general(), slot(http_));
    quillon::write_file("/var/run/records_1",
                        record_file({record("+11", "one"), record("+22", "50%"), record("+33", "three")}));
    courier_.send_unbound("post-sms-modem 2 /var/run/records_1]|[");
    // Without a retry interval the client asks for data when it is done.
    EXPECT_EQ(courier_.next_message(kPostWait), "req_sms_data 0");
    ASSERT_TRUE(http_.wait_for_connections(2, 5));
    std::vector<std::string> requests = http_.requests();
    EXPECT_EQ(percent_decode(http_body(requests[0])),
              kXmlHead + notification("+11", "one") + notification("+22", "50&#37;") + "</Response>\r\n");
    EXPECT_EQ(percent_decode(http_body(requests[1])), kXmlHead + notification("+33", "three") + "</Response>\r\n");
    EXPECT_FALSE(quillon::file_exists("/var/run/records_1"));
    EXPECT_TRUE(live_->wait_for("recvlivelog: Sending HTTP Non-Polling Receive API message:\n XMLDATA=%3C%3Fxml"));
}

TEST_F(RecordsTest, RecordFileOverTcpAndAServerThatRefuses)
{
    Settings s = slot(tcp_);
    s["send-enc"] = "1";
    start(general(0), s);
    tcp_.answer_with(text_answer("NO"));
    // The codes 2 and 1 must come out as the words "Unicode" and "Extended ASCII", on a line of
    // their own before the text because send-enc is on.
    quillon::write_file("/var/run/records_2", record_file({record("+11", "a&b", "2"), record("+22", "x", "1")}));
    courier_.send_unbound("post-sms-modem 2 /var/run/records_2]|[");
    EXPECT_EQ(courier_.next_message(kPostWait), "req_sms_data 0");
    ASSERT_TRUE(tcp_.wait_for_connections(1, 5));
    // The empty line for absent credentials opens the body once and is not repeated for the second
    // record.
    std::string body = "\r\n1\r\n+11\r\n24/01/05\r\n12:30:00\r\nUnicode\r\na&b\r\n"
                       "1\r\n+22\r\n24/01/05\r\n12:30:00\r\nExtended ASCII\r\nx\r\n";
    EXPECT_EQ(tcp_.requests().at(0), "From: Corvane/2.10\r\nAuthentication: OFF\r\nData-Length: " +
                                         std::to_string(body.size() + 2) + "\r\n\r\n" + body + "\r\n");
    EXPECT_TRUE(
        fail_->wait_for("recvfaillog: TCP NON-POLLING RECEIVE API DELIVERY FAILED:  TCP Server Responded with: NO\n"));
    // The file is removed although the server refused it, so these records are not posted again.
    EXPECT_FALSE(quillon::file_exists("/var/run/records_2"));
}

// The fields of one record must not remain for the next. If they did, the empty record would
// repeat "one" between the two real messages, and the empty kind-1 request further down would post
// "two" again.
TEST_F(RecordsTest, RecordWithoutFieldsIsNotPostedAsTheMessageBeforeIt)
{
    start(general(), slot(http_));
    quillon::write_file("/var/run/records_4", record_file({record("+11", "one"), "", record("+22", "two")}));
    courier_.send_unbound("post-sms-modem 2 /var/run/records_4]|[");
    EXPECT_EQ(courier_.next_message(kPostWait), "req_sms_data 0");
    ASSERT_TRUE(http_.wait_for_connections(1, 5));
    EXPECT_EQ(percent_decode(http_body(http_.requests().at(0))),
              kXmlHead + notification("+11", "one") + notification("+22", "two") + "</Response>\r\n");
    courier_.send_unbound("post-sms-modem 1 ]|[");
    courier_.send_unbound("set-sms-timer  0^|^");
    EXPECT_EQ(courier_.next_message(kQuick), "req_sms_data 0");
    // Still the one connection from the file, so the empty kind-1 request posted nothing.
    EXPECT_EQ(http_.connections(), 1u);
}

TEST_F(RecordsTest, SetSmsCredentialsAndEncodingFlagReachTheBody)
{
    start(general(), slot(http_));
    courier_.send_unbound("set-sms 1 authentication 1^|^");
    courier_.send_unbound("set-sms 1 username alice^|^");
    // The value runs to the "^|^", so it may contain a space, and it reaches the body unencoded.
    courier_.send_unbound("set-sms 1 password open sesame^|^");
    // The request spells this setting with an underscore, while the configuration file has
    // "send-enc".
    courier_.send_unbound("set-sms 1 send_enc 1^|^");
    courier_.send_unbound("post-sms-modem 1 1^|^+44^|^d^|^t^|^hi^|^]|[");
    ASSERT_TRUE(http_.wait_for_connections(1, 10));
    std::string body = http_body(http_.requests().at(0));
    EXPECT_EQ(body.rfind("username=alice&password=open sesame&XMLDATA=%3C%3Fxml", 0), 0u) << body;
    EXPECT_NE(percent_decode(body).find("<EncodingFlag>ASCII</EncodingFlag>\r\n"), std::string::npos) << body;
}

// A kind-1 message brings no encoding field, so it must be given ASCII and not the value left by
// the last record of a file.
TEST_F(RecordsTest, AKindOneMessageAfterAUnicodeRecordIsAscii)
{
    Settings s = slot(http_);
    s["send-enc"] = "1";
    start(general(), s);
    quillon::write_file("/var/run/records_5", record_file({record("+11", "00480069", "2")}));
    courier_.send_unbound("post-sms-modem 2 /var/run/records_5]|[");
    // Waits until the file is done, so that the order of the two requests is settled before the
    // second message is sent.
    EXPECT_EQ(courier_.next_message(kPostWait), "req_sms_data 0");
    courier_.send_unbound("post-sms-modem 1 1^|^+44^|^d^|^t^|^plain^|^]|[");
    ASSERT_TRUE(http_.wait_for_connections(2, 10));
    const std::vector<std::string> requests = http_.requests();
    EXPECT_NE(percent_decode(http_body(requests[0])).find("<EncodingFlag>Unicode</EncodingFlag>"), std::string::npos);
    const std::string second = percent_decode(http_body(requests[1]));
    EXPECT_NE(second.find("<EncodingFlag>ASCII</EncodingFlag>"), std::string::npos) << second;
    EXPECT_EQ(second.find("Unicode"), std::string::npos) << second;
}

// The client must stop at a length it cannot believe, here 2147483647 with four bytes behind it,
// without losing the record already read. That record is posted, and the file is removed as if it
// had been read to its end.
TEST_F(RecordsTest, DamagedRecordFileEndsAtTheDamage)
{
    start(general(), slot(http_));
    std::string file = record_file({record("+11", "one")});
    file += std::string("\x7f\xff\xff\xff", 4); // a length far beyond any record
    file += "junk";
    quillon::write_file("/var/run/records_3", file);
    courier_.send_unbound("post-sms-modem 2 /var/run/records_3]|[");
    EXPECT_EQ(courier_.next_message(kPostWait), "req_sms_data 0");
    ASSERT_TRUE(http_.wait_for_connections(1, 5));
    EXPECT_EQ(percent_decode(http_body(http_.requests().at(0))),
              kXmlHead + notification("+11", "one") + "</Response>\r\n");
    EXPECT_FALSE(quillon::file_exists("/var/run/records_3"));
}

} // namespace
} // namespace courier_test
