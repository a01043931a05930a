// The bodies, URLs and requests the delivery client builds, and how it
// judges a server's status line.
#include "courier_log.h"
#include "http_post.h"
#include "message_body.h"
#include "server_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace courier {
namespace {

const std::string kXml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// The code under test keeps its settings, the current record and the collected failure text in
// globals. SetUp puts all three back to empty before each test, because a short record keeps old
// fields and would otherwise pick up values from the test before.
class BodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        courier_state() = CourierState{};
        reset_current_record();
        collected_failure_text().clear();
    }
    // Returns a reference into the global state, so a setting changed here also reaches functions
    // that take no slot argument, such as masked_copy.
    ServerSettings& slot() { return courier_state().slot1; }
};

TEST_F(BodyTest, PercentEncodingCoversReservedAndWhiteSpaceBytes)
{
    // White space and reserved characters become %XX with upper-case digits, the percent sign
    // itself included. Letters, digits, the marks in the fifth case and the non-ASCII byte E9 pass
    // through unchanged.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"<a b>", "%3Ca%20b%3E"},
        {"\"$&+,/:;=?@", "%22%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
        {"#%{}|[]\\^~`", "%23%25%7B%7D%7C%5B%5D%5C%5E%7E%60"},
        {"\t\r\n\v\f", "%09%0D%0A%0B%0C"},
        {"Az09-_.!*'()", "Az09-_.!*'()"},
        {"caf\xE9", "caf\xE9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percent_encode(c.in, 0), c.out) << c.in;
}

TEST_F(BodyTest, PercentEncodingStartsAfterXmlDataSoCredentialsStayReadable)
{
    std::string body = "username=bob&password=p w&XMLDATA=<?xml?>";
    // Encoding starts at the "<", here offset 34, so the blank in the password "p w" is left alone
    // while the XML after it is encoded.
    EXPECT_EQ(percent_encode(body, percent_encode_start(body, false)),
              "username=bob&password=p w&XMLDATA=%3C%3Fxml%3F%3E");
    // Bodies of the inbox service without an XML part are encoded whole.
    std::string line_body = "XMLDATA=\r\nrest";
    // This body has the XMLDATA= marker but no "<", so the start falls back to 0.
    EXPECT_EQ(percent_encode_start(line_body, true), 0u);
    EXPECT_EQ(percent_encode_start(body, true), body.find('<'));
    // Past the end is the end.
    EXPECT_EQ(percent_encode("ab", 10), "ab");
}

TEST_F(BodyTest, MessageTextIsEscapedForXmlWithinItsLimit)
{
    // The percent sign is turned into an entity along with the XML characters, while quotes are
    // left as they are.
    EXPECT_EQ(escape_for_http("100% <b>&c"), "100&#37; &lt;b&gt;&amp;c");
    EXPECT_EQ(escape_for_http("plain \"quoted\""), "plain \"quoted\"");
    // The limit never cuts an entity in two.
    std::string text(803, 'a');
    // The "&" would need five characters as an entity. They no longer fit after 803, so the text
    // ends there, and the "b" behind it is dropped too instead of moving up.
    EXPECT_EQ(escape_for_http(text + "&b"), text);
    EXPECT_EQ(escape_for_http(std::string(900, 'x')).size(), kMaxRecordText);
}

TEST_F(BodyTest, KindOneRecordEndsItsTextAtTheFirstLineBreakAndKeepsMissingFields)
{
    // The arguments after the record are its kind and whether the text is escaped, as HTTP needs.
    // The result counts the fields closed by a separator, here five, as kind 1 has no encoding.
    EXPECT_EQ(fill_structure("1:07700^|^+4477^|^24/01/05^|^12:30:00^|^Hi <you>\r\nsecond line^|^", 1, 1), 5);
    // A reference, so the later fill_structure calls show through r without fetching the record
    // again.
    const MessageRecord& r = current_record();
    EXPECT_EQ(r.modem_label, "1:07700");
    EXPECT_EQ(r.sender, "+4477");
    EXPECT_EQ(r.date, "24/01/05");
    EXPECT_EQ(r.time, "12:30:00");
    EXPECT_EQ(r.text, "Hi &lt;you&gt;");
    EXPECT_EQ(r.encoding, "");

    // A record cut short leaves the fields it lacks as they were.
    EXPECT_EQ(fill_structure("2^|^+1^|^unterminated", 2, 0), 2);
    // Only two fields were closed; "unterminated" has no separator after it, so it does not
    // replace the date.
    EXPECT_EQ(r.modem_label, "2");
    EXPECT_EQ(r.sender, "+1");
    EXPECT_EQ(r.date, "24/01/05");
    EXPECT_EQ(r.text, "Hi &lt;you&gt;");
    EXPECT_EQ(fill_structure("no field at all", 1, 1), 0);

    // Over TCP the text goes unescaped, and kind 2 carries the encoding.
    fill_structure("3^|^+2^|^d^|^t^|^a&b\r\nc^|^2^|^", 2, 0);
    // Kind 2 keeps the line break that would have ended the text of a kind 1 record.
    EXPECT_EQ(r.text, "a&b\r\nc");
    EXPECT_EQ(r.encoding, "2");
    EXPECT_STREQ(encoding_name(r.encoding), "Unicode");
    EXPECT_STREQ(encoding_name("1"), "Extended ASCII");
    // An empty or unknown encoding is named ASCII, so there is a name for any record.
    EXPECT_STREQ(encoding_name(""), "ASCII");
    EXPECT_STREQ(encoding_name("7"), "ASCII");
}

TEST_F(BodyTest, KindOneBodiesForHttpAndTcp)
{
    fill_structure("1^|^+4477^|^24/01/05^|^12:30:00^|^50% off^|^", 1, 1);
    EXPECT_EQ(fill_header_message_details(1, slot()),
              "XMLDATA=" + kXml + "\r\n<Response>\r\n<MessageNotification>\r\n<ModemNumber>1</ModemNumber>\r\n"
              "<SenderNumber>+4477</SenderNumber>\r\n<Message>50&#37; off</Message>\r\n<Date>24/01/05</Date>\r\n"
              "<Time>12:30:00</Time>\r\n</MessageNotification>\r\n</Response>\r\n");

    slot().authentication = 1;
    slot().username = "bob";
    slot().password = "pw";
    slot().send_enc = 1;
    std::string http = fill_header_message_details(1, slot());
    // rfind with position 0 only matches at the very start, so this checks that the credentials
    // come before the XML.
    EXPECT_EQ(http.rfind("username=bob&password=pw&XMLDATA=<?xml", 0), 0u) << http;
    // The encoding is placed between the time and the closing tag, and only while send_enc is set.
    EXPECT_NE(http.find("<Time>12:30:00</Time>\r\n<EncodingFlag>ASCII</EncodingFlag>\r\n</MessageNotification>"),
              std::string::npos);

    // The record is filled again because its stored text was escaped for HTTP; the TCP body must
    // carry the plain percent sign.
    fill_structure("1^|^+4477^|^24/01/05^|^12:30:00^|^50% off^|^", 1, 0);
    // One value per line: user name, password, modem, sender, date, time, encoding, text. The
    // first two and the encoding depend on the slot settings and drop out below.
    EXPECT_EQ(fill_header_message_details(0, slot()), "bob\r\npw\r\n1\r\n+4477\r\n24/01/05\r\n12:30:00\r\nASCII\r\n50% off\r\n");
    slot().authentication = 0;
    slot().send_enc = 0;
    EXPECT_EQ(fill_header_message_details(0, slot()), "1\r\n+4477\r\n24/01/05\r\n12:30:00\r\n50% off\r\n");
    // A protocol that is neither 0 nor 1 gives an empty body.
    EXPECT_EQ(fill_header_message_details(5, slot()), "");
}

TEST_F(BodyTest, KindOneRecordIsAsciiWhateverTheRecordBeforeIt)
{
    slot().send_enc = 1;
    // Leaves encoding 2 in the shared record. The kind 1 record that follows has no such field, so
    // it has to clear it; otherwise "plain" would be sent labelled Unicode.
    fill_structure("1^|^+11^|^d^|^t^|^0048^|^2^|^", 2, 0);
    fill_structure("1^|^+22^|^d^|^t^|^plain^|^", 1, 0);
    EXPECT_EQ(current_record().encoding, "");
    EXPECT_EQ(fill_header_message_details(0, slot()), "1\r\n+22\r\nd\r\nt\r\nASCII\r\nplain\r\n");
}

TEST_F(BodyTest, KindTwoBodiesPutTheMessageLast)
{
    std::string body;
    // A batch is built in a fixed order: begin once, then fill_structure and an append for each
    // record, then end. Each append reads the current record, so it must come before the next
    // fill.
    begin_file_body(body, 1, slot());
    fill_structure("1^|^+11^|^d1^|^t1^|^one^|^0^|^", 2, 1);
    fill_header_message_details_from_file(body, 1, slot());
    fill_structure("1^|^+22^|^d2^|^t2^|^two^|^1^|^", 2, 1);
    // The setting is read at each append, so only the second message carries an EncodingFlag.
    slot().send_enc = 1;
    fill_header_message_details_from_file(body, 1, slot());
    end_file_body(body, 1);
    EXPECT_EQ(body, "XMLDATA=" + kXml + "\r\n<Response>\r\n"
                    "<MessageNotification>\r\n<ModemNumber>1</ModemNumber>\r\n<SenderNumber>+11</SenderNumber>\r\n"
                    "<Date>d1</Date>\r\n<Time>t1</Time>\r\n<Message>one</Message>\r\n</MessageNotification>\r\n"
                    "<MessageNotification>\r\n<ModemNumber>1</ModemNumber>\r\n<SenderNumber>+22</SenderNumber>\r\n"
                    "<Date>d2</Date>\r\n<Time>t2</Time>\r\n<EncodingFlag>Extended ASCII</EncodingFlag>\r\n"
                    "<Message>two</Message>\r\n</MessageNotification>\r\n</Response>\r\n");

    // Beginning a body discards what the string held, so the same variable can be used again. The
    // current record is still the second one from above. Without authentication the TCP batch
    // opens with an empty line.
    begin_file_body(body, 0, slot());
    fill_header_message_details_from_file(body, 0, slot());
    end_file_body(body, 0);
    EXPECT_EQ(body, "\r\n1\r\n+22\r\nd2\r\nt2\r\nExtended ASCII\r\ntwo\r\n");
    slot().authentication = 1;
    slot().username = "u";
    slot().password = "p";
    begin_file_body(body, 0, slot());
    // With authentication the two credential lines stand where the empty line was.
    EXPECT_EQ(body, "u\r\np\r\n");
}

TEST_F(BodyTest, CollectedFailureTextStaysWithinItsLimit)
{
    fill_structure("1^|^+11^|^d1^|^t1^|^one^|^0^|^", 2, 1);
    collect_failure_text();
    EXPECT_EQ(collected_failure_text(), "FROM:+11\r\nDATE:d1\r\nTIME:t1\r\nSMS:one\r\n");
    // 700 characters are more than the limit allows, so the collected text is cut and ends exactly
    // at kMaxCollectedText.
    fill_structure("1^|^+11^|^d1^|^t1^|^" + std::string(700, 'z') + "^|^0^|^", 2, 1);
    collect_failure_text();
    EXPECT_EQ(collected_failure_text().size(), kMaxCollectedText);
}

TEST_F(BodyTest, ServerUrlIsBuiltAndSplitAgain)
{
    slot().hostname = "example.com";
    slot().port = 8080;
    // The page has no leading slash; build_url puts one between port and page.
    slot().default_page = "in/recv.php";
    EXPECT_EQ(build_url(slot()), "http://example.com:8080/in/recv.php");

    // A URL without port or path gets port 80 and "/". In the last case the underscore ends the
    // host, so ":80" is never read as a port: it stays in the path, and 80 is the default.
    struct Case {
        std::string url;
        std::string scheme, host;
        int port;
        std::string path;
    } cases[] = {
        {"http://example.com:8080/in/recv.php", "http", "example.com", 8080, "/in/recv.php"},
        {"http://10.0.0.1:80/", "http", "10.0.0.1", 80, "/"},
        {"http://host-a.local", "http", "host-a.local", 80, "/"},
        {"ftp://h:21/x", "ftp", "h", 21, "/x"},
        // The host ends at the first character a host cannot hold.
        {"http://my_host:80/x", "http", "my", 80, "_host:80/x"},
    };
    for (const Case& c : cases) {
        // Fresh parts for each URL, so a field that split_url did not set cannot pass on a value
        // from the case before.
        UrlParts parts;
        ASSERT_TRUE(split_url(c.url, parts)) << c.url;
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
    UrlParts parts;
    EXPECT_FALSE(split_url("no scheme", parts));
    // The path would be 601 characters with its slash and is cut to 512.
    ASSERT_TRUE(split_url("http://h:1/" + std::string(600, 'p'), parts));
    EXPECT_EQ(parts.path.size(), 512u);
}

TEST_F(BodyTest, HttpAndTcpRequestsByteForByte)
{
    UrlParts url;
    ASSERT_TRUE(split_url("http://127.0.0.1:8000/recv.php", url));
    std::string version = firmware_version();
    // The length counts the line break added after the body: 11 characters of data and 2 for CR LF
    // make 13.
    EXPECT_EQ(http_request(url, "XMLDATA=%3C"),
              "POST /recv.php HTTP/1.1\r\nHOST: 127.0.0.1:8000\r\nUser-Agent: Corvane/" + version + "\r\n"
              "Accept: text/xml, application/xml, application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png, */*\r\n"
              "Accept-Language: en-us; en;q=0.50\r\nAccept-Encoding: gzip, deflate\r\n"
              "Accept-Charset: ISO-8859-1, utf-8;q=0.7, *;q=0.7\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 13\r\n\r\nXMLDATA=%3C\r\n");
    // An empty body turns the request into a GET, which has no content headers and ends with the
    // blank line.
    std::string get = http_request(url, "");
    EXPECT_EQ(get.rfind("GET /recv.php HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(get.find("Content-"), std::string::npos);
    EXPECT_EQ(get.substr(get.size() - 4), "\r\n\r\n");

    // Data-Length also includes the added line break: 6 + 2 = 8 here, and 1 + 2 = 3 below. The
    // flag changes only the Authentication line.
    EXPECT_EQ(tcp_send("a\r\nb\r\n", false),
              "From: Corvane/" + version + "\r\nAuthentication: OFF\r\nData-Length: 8\r\n\r\na\r\nb\r\n\r\n");
    EXPECT_EQ(tcp_send("x", true), "From: Corvane/" + version + "\r\nAuthentication: ON\r\nData-Length: 3\r\n\r\nx\r\n");
}

TEST_F(BodyTest, StatusLineJudgement)
{
    // The protocol name may be in lower case and the reason phrase may be missing. Without a
    // number after the version, or without a status line at all, the result is -1.
    struct Case {
        std::string header;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: t\r\n\r\n", 200},
        {"HTTP/1.1 200\r\n\r\n", 200},
        {"http/1.0 404 Not Found\r\n", 404},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n", 500},
        {"HTTP/1.1\r\n", -1},
        {"HTTP/1.1 abc def\r\n", -1},
        {"hello there\r\n\r\n", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_http_status(c.header), c.code) << c.header;
    EXPECT_EQ(first_response_line("HTTP/1.1 200 OK\r\nX: y\r\n"), "HTTP/1.1 200 OK");
    // A line that never ends is cut to 127 characters.
    EXPECT_EQ(first_response_line(std::string(300, 'h')).size(), 127u);
}

TEST_F(BodyTest, LoggedCopiesHideThePassword)
{
    slot().password = "s3cret";
    slot().authentication = 1;
    // The mask is eight asterisks whatever the password, so a log does not show its length:
    // "s3cret" has six.
    EXPECT_EQ(masked_copy("username=bob&password=s3cret&XMLDATA=%3C", CredentialForm::http),
              "username=bob&password=********&XMLDATA=%3C");
    // A password that changed since start-up is hidden by its place too.
    EXPECT_EQ(masked_copy("username=bob&password=newer&XMLDATA=x", CredentialForm::http),
              "username=bob&password=********&XMLDATA=x");
    // In a TCP body with authentication on, the second line is the password by position, whatever
    // it contains.
    EXPECT_EQ(masked_copy("bob\r\nother\r\n1\r\n", CredentialForm::tcp_body), "bob\r\n********\r\n1\r\n");
    // Positions are counted after the blank line that ends the header. "xx" is hidden for its
    // place, and the configured password is hidden again where the message quotes it.
    EXPECT_EQ(masked_copy("From: C/1\r\nAuthentication: ON\r\nData-Length: 9\r\n\r\nbob\r\nxx\r\nmsg s3cret\r\n",
                          CredentialForm::tcp_request),
              "From: C/1\r\nAuthentication: ON\r\nData-Length: 9\r\n\r\nbob\r\n********\r\nmsg ********\r\n");
    // With authentication off, no line is a password by position, so the modem number on the
    // second line stays readable.
    slot().authentication = 0;
    EXPECT_EQ(masked_copy("\r\n1\r\n+44\r\n", CredentialForm::tcp_body), "\r\n1\r\n+44\r\n");
}

} // namespace
} // namespace courier
