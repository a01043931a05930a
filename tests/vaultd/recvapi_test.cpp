// The polling receive interface: counts, fetches with their filters, both
// answer forms, payload splitting and marking fetched messages read.
#include <gtest/gtest.h>

#include <utility>

#include "files.h"
#include "inbox_db.h"
#include "nonpolling_recv_api.h"
#include "recvapi.h"
#include "vaultd_test_support.h"

using namespace vaultd_test;

namespace {

using Payloads = std::vector<std::pair<int, std::string>>;

// Sends request strings straight to the handler and collects the payloads it hands to the
// callback. The answer form is kept between requests, so SetUp puts it back to the line form;
// otherwise a test that ended in XML would change the next one. Delivery is off so that stored
// messages start out unread.
class RecvApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vaultd::inbox_close();
        vaultd::set_nonpolling_active(false);
        reset_inbox_files();
        ASSERT_TRUE(vaultd::inbox_open());
        vaultd::set_recvapi_format(0);
        // Only modem 1 gets a number, so XML answers label it "1:+491700" and modem 2 just "2:".
        write_settings("/var/config/mdm0_initstrings", {{"status", "enable"}, {"sim_number", "+491700"}});
    }
    void TearDown() override { vaultd::inbox_close(); }

    // Gathers each payload with its status: 2 when more payloads follow, 3 for the last one. The
    // text is copied because a string_view does not own what it points to.
    Payloads ask(const std::string& request)
    {
        Payloads payloads;
        vaultd::handle_recvapi_request(request, [&](int status, std::string_view payload) {
            payloads.emplace_back(status, std::string(payload));
            return true;
        });
        return payloads;
    }
};

// The filter fields are number, start date, end date, start time, end time and text; "Nil" or a
// missing field means the default. By default the end date is today and the end time lies before
// 23:59:30, so of the five unread messages only three count.
TEST_F(RecvApiTest, CountsUnreadMessagesThroughEachFilter)
{
    std::string now = today();
    store(0, "+4911", "24/05/01", "10:00:00", "it's 50% \"off\"");
    store(0, "+4912", "24/05/02", "12:30:00", "plain");
    store(1, "+4911", now, "08:00:00", "today");
    store(0, "+4911", now, "23:59:30", "after the default end time");
    store(0, "+4911", "99/12/31", "10:00:00", "dated after today");
    store(0, "+4913", "24/05/03", "10:00:00", "already read");
    // Marks the message as read directly in the table; its date would otherwise put it into the
    // default count.
    execute("/var/Inbox/Inbox.db", "update inbox set status='1' where sms_txt='already read'");

    const std::pair<std::string, std::string> cases[] = {
        {"querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^", "Count:3"},
        {"querycount^|^", "Count:3"}, // missing fields are "Nil"
        {"querycount^|^+4911^|^", "Count:2"},
        {"querycount^|^Nil^|^24/05/02^|^", "Count:2"},
        {"querycount^|^Nil^|^Nil^|^24/05/01^|^Nil^|^Nil^|^Nil^|^", "Count:1"},
        {"querycount^|^Nil^|^Nil^|^99/12/31^|^Nil^|^23:59:59^|^Nil^|^", "Count:5"},
        {"querycount^|^Nil^|^Nil^|^Nil^|^11:00:00^|^12:59:59^|^Nil^|^", "Count:1"},
        {"querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^it's 50% \"off\"^|^", "Count:1"},
        {"querycount^|^' or '1'='1^|^", "Count:0"},
        {"tcp^|^querycount^|^+4912^|^", "Count:1"},
    };
    for (const auto& [request, answer] : cases) {
        SCOPED_TRACE(request);
        // A count comes as a single final payload and ends in a zero byte, unlike the answers to
        // recvmsg.
        EXPECT_EQ(ask(request), (Payloads{{3, answer + std::string(1, '\0')}}));
    }
}

// The first field after recvmsg is the limit, the filters follow. Each fetch marks as read just
// the messages it returned, so repeating the same request walks through the inbox: 1 and 2, then 3
// and 4.
TEST_F(RecvApiTest, FetchWithLimitTakesTheOldestUnreadAndMarksOnlyThoseRead)
{
    for (int i = 1; i <= 5; ++i)
        store(0, "+4911", "24/05/01", "10:00:0" + std::to_string(i), "text " + std::to_string(i));
    std::string request = "tcp^|^recvmsg^|^2^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^";
    auto entry = [](int index, int i) {
        return "Msg_index_" + std::to_string(index) + "\r\n+4911\r\n24/05/01\r\n10:00:0" + std::to_string(i) +
               "\r\nASCII\r\ntext " + std::to_string(i) + "\r\n";
    };
    EXPECT_EQ(ask(request), (Payloads{{3, "From: Corvane/2.10\r\n1\r\n1\r\n02\r\n" + entry(1, 1) + entry(2, 2)}}));
    EXPECT_EQ(ask(request), (Payloads{{3, "From: Corvane/2.10\r\n1\r\n1\r\n02\r\n" + entry(1, 3) + entry(2, 4)}}));
    EXPECT_EQ(query("/var/Inbox/Inbox.db", "select status from inbox order by rowid"),
              (Rows{{"1"}, {"1"}, {"1"}, {"1"}, {"0"}}));
    // No prefix: the line form stays in force.
    EXPECT_EQ(ask("recvmsg^|^"), (Payloads{{3, "From: Corvane/2.10\r\n1\r\n1\r\n01\r\n" + entry(1, 5)}}));
    // With nothing unread there is still an answer: the last-payload flag is 1, the available flag
    // 0 and the count 00.
    EXPECT_EQ(ask("recvmsg^|^"), (Payloads{{3, "From: Corvane/2.10\r\n1\r\n0\r\n00\r\n"}}));
}

// The text is percent-encoded here, not written with XML entities as in non-polling delivery, and
// the encoding name keeps its space. Once "http" has been given, requests without a prefix are
// answered in XML too.
TEST_F(RecvApiTest, XmlFormPercentEncodesTheTextAndStaysInForce)
{
    store(0, "+4911", "24/05/01", "10:00:00", "a b&c%\"<x>", 1);
    EXPECT_EQ(ask("http^|^recvmsg^|^Nil^|^"),
              (Payloads{{3, "<Response_End>1</Response_End>\r\n<Unread_Available>1</Unread_Available>\r\n"
                            "<Msg_Count>01</Msg_Count>\r\n<MessageNotification>\r\n<Message_Index>1</Message_Index>\r\n"
                            "<ModemNumber>1:+491700</ModemNumber>\r\n<SenderNumber>+4911</SenderNumber>\r\n"
                            "<Date>24/05/01</Date>\r\n<Time>10:00:00</Time>\r\n"
                            "<EncodingFlag>Extended ASCII</EncodingFlag>\r\n"
                            "<Message>a%20b%26c%25%22%3Cx%3E</Message>\r\n</MessageNotification>\r\n"}}));
    // Encoding 2 is reported as "Unicode", and a control character such as the tab is encoded as
    // well.
    store(1, "+4912", "24/05/01", "10:00:00", "tab\there", 2);
    Payloads second = ask("recvmsg^|^Nil^|^");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].second.find("<ModemNumber>2:</ModemNumber>"), std::string::npos) << second[0].second;
    EXPECT_NE(second[0].second.find("<EncodingFlag>Unicode</EncodingFlag>"), std::string::npos);
    EXPECT_NE(second[0].second.find("<Message>tab%09here</Message>"), std::string::npos);
    EXPECT_EQ(ask("recvmsg^|^Nil^|^"),
              (Payloads{{3, "<Response_End>1</Response_End>\r\n<Unread_Available>0</Unread_Available>\r\n"
                            "<Msg_Count>00</Msg_Count>\r\n"}}));
}

// The same kind of characters that XML answers encode must pass through the line form as they are.
TEST_F(RecvApiTest, LineFormCarriesTheTextUnchanged)
{
    store(0, "+4911", "24/05/01", "10:00:00", "a b&c%");
    Payloads answer = ask("tcp^|^recvmsg^|^");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_NE(answer[0].second.find("\r\nASCII\r\na b&c%\r\n"), std::string::npos);
}

// Splits one answer into its payloads' headers and entries.
TEST_F(RecvApiTest, LongAnswerIsSplitIntoPayloadsBelowTheLimit)
{
    // Both forms split by the size of the entries as written. In the XML form the 150 spaces
    // become %20 and take 450 characters, so the limit has to be applied after encoding.
    for (int form : {0, 1}) {
        SCOPED_TRACE(form);
        // The inbox is closed before its files are reset, so that the second form starts with an
        // empty one.
        vaultd::inbox_close();
        reset_inbox_files();
        ASSERT_TRUE(vaultd::inbox_open());
        for (int i = 0; i < 60; ++i)
            store(0, "+4911", "24/05/01", "10:00:" + std::to_string(10 + i % 50),
                                 std::to_string(i) + std::string(150, form == 1 ? ' ' : 'x'));
        Payloads answer = ask(std::string(form == 1 ? "http^|^" : "tcp^|^") + "recvmsg^|^Nil^|^");
        ASSERT_GE(answer.size(), 3u);
        int total = 0;
        for (size_t p = 0; p < answer.size(); ++p) {
            bool last = p + 1 == answer.size();
            const std::string& text = answer[p].second;
            EXPECT_EQ(answer[p].first, last ? 3 : 2);
            size_t entries_start = form == 1 ? text.find("<MessageNotification>") : text.find("Msg_index_");
            ASSERT_NE(entries_start, std::string::npos);
            // The limit covers the entries alone; the header in front of them is not counted.
            EXPECT_LT(text.size() - entries_start, vaultd::kPayloadLimit);
            std::string head = text.substr(0, entries_start);
            int in_payload = 0;
            for (size_t at = text.find(form == 1 ? "<Message_Index>" : "Msg_index_"); at != std::string::npos;
                 at = text.find(form == 1 ? "<Message_Index>" : "Msg_index_", at + 1)) {
                ++in_payload;
                std::string index = std::to_string(in_payload);
                // 15 and 10 are the lengths of "<Message_Index>" and "Msg_index_", so the
                // comparison starts at the digits.
                EXPECT_EQ(text.compare(at + (form == 1 ? 15 : 10), index.size(), index), 0) << "index restarts at 1";
            }
            char digits[16];
            std::snprintf(digits, sizeof digits, "%02d", in_payload);
            // The first flag is 1 only in the last payload. The available flag stays 1 throughout,
            // and the count is that of this payload, not of the whole answer.
            std::string expected = form == 1 ? std::string("<Response_End>") + (last ? "1" : "0") +
                                                   "</Response_End>\r\n<Unread_Available>1</Unread_Available>\r\n"
                                                   "<Msg_Count>" + digits + "</Msg_Count>\r\n"
                                             : std::string("From: Corvane/2.10\r\n") + (last ? "1" : "0") +
                                                   "\r\n1\r\n" + digits + "\r\n";
            EXPECT_EQ(head, expected);
            total += in_payload;
        }
        EXPECT_EQ(total, 60);
        EXPECT_EQ(query("/var/Inbox/Inbox.db", "select count(*) from inbox where status='0'"), (Rows{{"0"}}));
    }
}

// A limit that does not parse gives the same empty answer as an inbox with nothing unread, even
// though a message is waiting, and that message stays unread.
TEST_F(RecvApiTest, LimitThatIsNotANumberFetchesNothingAndMarksNothing)
{
    store(0, "+4911", "24/05/01", "10:00:00", "stay unread");
    EXPECT_EQ(ask("tcp^|^recvmsg^|^two^|^"), (Payloads{{3, "From: Corvane/2.10\r\n1\r\n0\r\n00\r\n"}}));
    EXPECT_EQ(query("/var/Inbox/Inbox.db", "select status from inbox"), (Rows{{"0"}}));
}

TEST_F(RecvApiTest, OtherRequestsGetNoAnswer)
{
    store(0, "+4911", "24/05/01", "10:00:00", "text");
    // A command needs its separator, lower-case letters and at most one form prefix in front.
    // Anything else is dropped without a payload and must not mark messages as read.
    for (const char* request : {"", "hello", "recvmsg", "querycount", "tcp^|^", "http^|^hello^|^", "^|^recvmsg^|^",
                                "Recvmsg^|^", "tcp^|^http^|^recvmsg^|^"})
        EXPECT_TRUE(ask(request).empty()) << request;
    EXPECT_EQ(query("/var/Inbox/Inbox.db", "select status from inbox"), (Rows{{"0"}}));
}

} // namespace
