// Non-polling delivery: batches in both forms, the hand-off to courier, its
// success and failure reports, the staleness test and the batch limit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "clock.h"
#include "files.h"
#include "parsing.h"
#include "inbox_db.h"
#include "nonpolling_recv_api.h"
#include "sockets.h"
#include "vaultd_test_support.h"

using namespace vaultd_test;

namespace {

// A batch is handed over in two files: the body that courier posts, and the statement that deletes
// the same messages from the undelivered table once courier reports success. The notice sent over
// the socket names only the body.
constexpr const char* kBody = "/var/run/inbox_sms_post_1";
constexpr const char* kUQuery = "/var/run/undelivered_sms_uquery_1";
constexpr const char* kUndelivered = "/var/Inbox/Undelivered.db";
// The terminating zero is part of the datagram. It is added as a char because a string built from
// a literal ends before its terminator.
const std::string kNotice = std::string("post-sms-modem 3 /var/run/inbox_sms_post_1]|[") + '\0';

// The tests play the part of courier: they receive the notice on their own socket, read the
// hand-off files and report back through validate_req_from_courier(). SetUp resets the files
// before either database is opened, and binds the receiving socket before any message is stored,
// so that no notice is missed.
class NonpollingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vaultd::inbox_close();
        vaultd::undelivered_table_close();
        vaultd::close_courier_socket();
        vaultd::reset_delivery_state();
        reset_inbox_files();
        ASSERT_TRUE(vaultd::inbox_open());
        ASSERT_TRUE(vaultd::undelivered_table_init());
        vaultd::set_nonpolling_active(true);
        ASSERT_TRUE(vaultd::open_courier_socket());
        ASSERT_TRUE(courier_.open("/var/run/UNIXSOCKETHTTP"));
        // The two numbers show up differently in the bodies: modem 1 is labelled "1:+4917", while
        // "123" adds nothing and leaves a plain "2".
        write_settings("/var/config/mdm0_initstrings", {{"sim_number", "+4917"}});
        write_settings("/var/config/mdm1_initstrings", {{"sim_number", "123"}});
        // Starting point for each test: delivery enabled, line form, no settings for the slot.
        configure(0, {});
    }
    void TearDown() override
    {
        vaultd::set_nonpolling_active(false);
        vaultd::close_courier_socket();
        vaultd::inbox_close();
        vaultd::undelivered_table_close();
    }

    // Delivery on with the protocol and the settings of modem slot 1.
    static void configure(int protocol, const std::vector<std::pair<std::string, std::string>>& slot,
                          const std::string& status = "enable")
    {
        // Protocol 0 selects the line form and 1 the XML form. Tests pass "disable" to fill the
        // queue without a batch going out, then call this again to enable delivery; the new
        // settings apply from the next attempt.
        write_settings("/var/config/http_server_conf",
                       {{"status", status}, {"protocol", std::to_string(protocol)}, {"timeout", "60"}});
        write_settings("/var/config/http_server_conf_1", slot);
    }

    // The notice courier would receive, or empty when none comes.
    std::string notice()
    {
        // Waits at most 0.2 seconds. A timeout and an error both give an empty string, so
        // expecting "" means that nothing arrived within that time.
        if (quillon::wait_readable(courier_.fd(), 0.2) <= 0)
            return {};
        char buffer[1024];
        ssize_t n = courier_.receive(buffer, sizeof buffer);
        // Built with the received length, so the trailing zero is kept for the comparison with
        // kNotice.
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    static std::string read(const char* path)
    {
        std::string data;
        EXPECT_TRUE(quillon::read_file(path, data)) << path;
        return data;
    }

    // The exact bytes of the delete statement for an inclusive key range: two spaces after "from",
    // a space after the last quote, then a zero byte. A success report runs the file only in this
    // form, so a change of spacing here or in the daemon breaks the match.
    static std::string statement(long long low, long long high)
    {
        return "delete from  undelivered where msg_key>='" + std::to_string(low) + "' AND msg_key<='" +
               std::to_string(high) + "' " + '\0';
    }

    static int queued()
    {
        return std::stoi(query(kUndelivered, "select count(*) from undelivered")[0][0]);
    }

    quillon::UnixDatagram courier_;
};

TEST_F(NonpollingTest, LineFormBatchCarriesCredentialsCountIndexesLabelsAndEncodings)
{
    configure(0, {{"authentication", "1"}, {"username", "user"}, {"password", "pass"}, {"send-enc", "1"},
                  {"send_msgindex", "1"}, {"max_msgs", "5"}});
    // Both messages are queued while delivery is disabled, so that they leave as one batch. With
    // delivery on, the first store would send a batch of its own.
    configure(0, {{"authentication", "1"}, {"username", "user"}, {"password", "pass"}, {"send-enc", "1"},
                  {"send_msgindex", "1"}, {"max_msgs", "5"}},
              "disable");
    store(0, "+4911", "24/05/01", "10:00:00", "hello");
    store(1, "+4912", "24/05/02", "11:00:00", "world", 1);
    EXPECT_EQ(notice(), "") << "delivery is disabled in the settings";
    configure(0, {{"authentication", "1"}, {"username", "user"}, {"password", "pass"}, {"send-enc", "1"},
                  {"send_msgindex", "1"}, {"max_msgs", "5"}});
    // A request from courier starts an attempt, which picks up what was queued while delivery was
    // off.
    vaultd::validate_req_from_courier("req_sms_data 60");

    EXPECT_EQ(notice(), kNotice);
    // The order is credentials, count, then for each message its index, modem label, sender, date,
    // time, encoding and text. Encoding 0 reads "ASCII" and 1 "Extended ASCII". The body ends in a
    // zero byte.
    EXPECT_EQ(read(kBody), std::string("user\r\npass\r\nMsg_Count: 2\r\n"
                                       "Msg_Index_1\r\n1:+4917\r\n+4911\r\n24/05/01\r\n10:00:00\r\nASCII\r\nhello\r\n"
                                       "Msg_Index_2\r\n2\r\n+4912\r\n24/05/02\r\n11:00:00\r\nExtended ASCII\r\nworld\r\n") +
                               '\0');
    EXPECT_EQ(read(kUQuery), statement(1, 2));
    struct stat st{};
    ASSERT_EQ(::stat(kBody, &st), 0);
    // Owner access only, as the body carries the username and password in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(kUQuery, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Stored while delivery is on: read for the polling interface.
    EXPECT_EQ(query("/var/Inbox/Inbox.db", "select status from inbox"), (Rows{{"1"}, {"1"}}));
}

TEST_F(NonpollingTest, PlainLineFormHasNeitherCountsNorIndexes)
{
    configure(0, {});
    store(0, "+4911", "24/05/01", "10:00:00", "hello");
    EXPECT_EQ(notice(), kNotice);
    // Without authentication the body still opens with an empty line where the credentials would
    // stand. The index, count and encoding lines are left out altogether.
    EXPECT_EQ(read(kBody), std::string("\r\n1:+4917\r\n+4911\r\n24/05/01\r\n10:00:00\r\nhello\r\n") + '\0');
}

TEST_F(NonpollingTest, XmlFormEscapesTheTextAndClosesTheResponse)
{
    configure(1, {{"authentication", "1"}, {"username", "u"}, {"password", "p"}, {"send-enc", "1"},
                  {"send_msgindex", "0"}});
    // Replaces the number from SetUp, so that ModemNumber holds just "1".
    write_settings("/var/config/mdm0_initstrings", {{"sim_number", "123"}});
    store(0, "+4911", "24/05/01", "10:00:00", "a&b<c>d\"e'f", 1);
    EXPECT_EQ(notice(), kNotice);
    // The message text uses XML entities for the five special characters, whereas the space in the
    // encoding name is written as %20. The credentials come ahead of the document as form fields,
    // with the XML as the value of XMLDATA.
    EXPECT_EQ(read(kBody), std::string("username=u&password=p&XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                       "\r\n<Response>\r\n<MessageNotification>\r\n<ModemNumber>1</ModemNumber>\r\n"
                                       "<SenderNumber>+4911</SenderNumber>\r\n<Date>24/05/01</Date>\r\n"
                                       "<Time>10:00:00</Time>\r\n<EncodingFlag>Extended%20ASCII</EncodingFlag>\r\n"
                                       "<Message>a&amp;b&lt;c&gt;d&quot;e&apos;f</Message>\r\n"
                                       "</MessageNotification>\r\n</Response>") +
                               '\0');
}

// With 120 messages and a limit of 50, the batches cover keys 1 to 50, 51 to 100 and 101 to 120.
// Each success report deletes one range and sends the next batch at once, without a new request.
TEST_F(NonpollingTest, BatchesFollowEachOtherAsSuccessReportsArrive)
{
    configure(0, {{"max_msgs", "50"}}, "disable");
    for (int i = 0; i < 120; ++i)
        store(0, "+49" + std::to_string(i), "24/05/01", "10:00:00", "m" + std::to_string(i));
    configure(0, {{"max_msgs", "50"}});
    vaultd::validate_req_from_courier("req_sms_data");

    for (auto [low, high] : {std::pair{1, 50}, {51, 100}, {101, 120}}) {
        SCOPED_TRACE(low);
        EXPECT_EQ(notice(), kNotice);
        EXPECT_EQ(read(kUQuery), statement(low, high));
        std::string body = read(kBody);
        // Texts count from m0 and keys from 1, so key 51 holds m50. The line breaks around the
        // text keep "m1" from matching inside "m10".
        EXPECT_NE(body.find("\r\nm" + std::to_string(low - 1) + "\r\n"), std::string::npos);
        EXPECT_NE(body.find("\r\nm" + std::to_string(high - 1) + "\r\n"), std::string::npos);
        EXPECT_EQ(body.find("\r\nm" + std::to_string(high) + "\r\n"), std::string::npos);
        EXPECT_TRUE(vaultd::delivery_state().awaiting_result);
        // A second attempt while this batch is out only notes that more is due.
        vaultd::validate_req_from_courier("req_sms_data 60");
        EXPECT_EQ(notice(), "");
        vaultd::validate_req_from_courier("np_delivery_success");
        // 70, then 20, then 0 messages are left.
        EXPECT_EQ(queued(), 120 - high);
    }
    // The last report finds nothing more to do until a new message or request.
    EXPECT_EQ(notice(), "");
    EXPECT_FALSE(vaultd::delivery_state().awaiting_result);
    EXPECT_FALSE(quillon::file_exists(kUQuery));
}

// A failure report ends the wait but deletes nothing, so the next store sends the old message
// along with the new one.
TEST_F(NonpollingTest, FailureKeepsTheMessagesForTheNextAttempt)
{
    store(0, "+4911", "24/05/01", "10:00:00", "first");
    EXPECT_EQ(notice(), kNotice);
    vaultd::validate_req_from_courier("np_delivery_failed");
    EXPECT_FALSE(vaultd::delivery_state().awaiting_result);
    EXPECT_EQ(queued(), 1);
    // A max_msgs of 0 lifts the limit on the number of messages; with the default of one, the next
    // batch would hold only the first.
    configure(0, {{"max_msgs", "0"}});
    store(0, "+4912", "24/05/01", "10:00:01", "second");
    EXPECT_EQ(notice(), kNotice);
    EXPECT_EQ(read(kUQuery), statement(1, 2));
}

TEST_F(NonpollingTest, StaleHandOffFilesAllowANewBatch)
{
    store(0, "+4911", "24/05/01", "10:00:00", "first");
    EXPECT_EQ(notice(), kNotice);
    // The message is queued, but no second batch may start while the hand-off files are fresh. The
    // attempt is only remembered in more_deliveries.
    store(0, "+4912", "24/05/01", "10:00:01", "second");
    EXPECT_EQ(notice(), "") << "a batch is still out";
    EXPECT_TRUE(vaultd::delivery_state().more_deliveries);

    // Five minutes and a little more of the unit's time without a report.
    double real_age = (vaultd::kHandOffStaleSeconds + 2) / quillon::time_scale() + 0.5;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    timeval old[2] = {{now.tv_sec - static_cast<time_t>(real_age + 1), 0},
                      {now.tv_sec - static_cast<time_t>(real_age + 1), 0}};
    // utimes() sets the access and modification time of the body alone. The statement file is
    // still fresh, and that is enough to hold back a new batch.
    ASSERT_EQ(::utimes(kBody, old), 0);
    vaultd::validate_req_from_courier("req_sms_data");
    EXPECT_EQ(notice(), "") << "only one of the two files is stale";
    ASSERT_EQ(::utimes(kUQuery, old), 0);
    vaultd::validate_req_from_courier("req_sms_data");
    EXPECT_EQ(notice(), kNotice);
    EXPECT_EQ(read(kUQuery), statement(1, 1)) << "max_msgs defaults to one message";
}

// Each '&' grows to the five characters "&amp;", so 278 of them take 1390. The batch limit has to
// be measured on the escaped text, or the entries would outgrow it.
TEST_F(NonpollingTest, EscapedTextsAreCountedAsAppendedAgainstTheBatchLimit)
{
    configure(1, {{"max_msgs", "0"}}, "disable");
    // Seconds run from 10 to 59 and repeat after 50 messages; the number in front of the text
    // keeps messages 0 and 50 from being taken for duplicates.
    for (int i = 0; i < 60; ++i)
        store(0, "+4911", "24/05/01", "10:00:" + std::to_string(10 + i % 50),
                             std::to_string(i) + std::string(278, '&'));
    configure(1, {{"max_msgs", "0"}});
    vaultd::validate_req_from_courier("req_sms_data");
    EXPECT_EQ(notice(), kNotice);

    std::string body = read(kBody);
    size_t entries_start = body.find("<MessageNotification>");
    size_t entries_end = body.rfind("</Response>");
    ASSERT_NE(entries_start, std::string::npos);
    EXPECT_LE(entries_end - entries_start, vaultd::kMaxEntriesText);
    long long sent = 0;
    // Searching again from at + 1 steps past the current match. The closing tag is not counted, as
    // a slash follows its opening bracket.
    for (size_t at = body.find("<MessageNotification>"); at != std::string::npos;
         at = body.find("<MessageNotification>", at + 1))
        ++sent;
    // More than one and fewer than all 60: the size limit ended the batch, since max_msgs is 0.
    ASSERT_GT(sent, 1);
    ASSERT_LT(sent, 60);
    EXPECT_EQ(read(kUQuery), statement(1, sent));
    EXPECT_TRUE(vaultd::delivery_state().more_deliveries);

    vaultd::validate_req_from_courier("np_delivery_success");
    EXPECT_EQ(notice(), kNotice);
    // The entries are nearly equal in size, so the second batch is expected to hold as many as the
    // first, or whatever is left. If 40 were sent, the range would be 41 to 60.
    EXPECT_EQ(read(kUQuery), statement(sent + 1, std::min<long long>(60, 2 * sent)));
}

TEST_F(NonpollingTest, MessageTooLargeForAnyBatchStaysQueued)
{
    configure(0, {}, "disable");
    // Inserted by SQL because store() refuses texts above 5120 characters. SQLite's printf repeats
    // the character 60000 times.
    execute(kUndelivered, "insert into undelivered (modem_index, number, iDate, iTime, sms_txt, status, enc_type) "
                          "values (1, '+4911', '24/05/01', '10:00:00', printf('%.60000c', 'x'), '1', 0)");
    configure(0, {});
    vaultd::validate_req_from_courier("req_sms_data");
    // A message that cannot fit leaves no trace of an attempt: no notice, no body file and no wait
    // for a report. It remains in the table.
    EXPECT_EQ(notice(), "");
    EXPECT_FALSE(quillon::file_exists(kBody));
    EXPECT_FALSE(vaultd::delivery_state().awaiting_result);
    EXPECT_EQ(queued(), 1);
}

TEST_F(NonpollingTest, OnlyOurOwnDeleteStatementIsRunOnSuccess)
{
    configure(0, {{"max_msgs", "0"}}, "disable");
    for (int i = 0; i < 3; ++i)
        store(0, "+4911", "24/05/01", "10:00:0" + std::to_string(i), "m");
    configure(0, {{"max_msgs", "0"}});

    // No statement file: the report clears the state and deletes nothing.
    vaultd::validate_req_from_courier("np_delivery_success");
    EXPECT_EQ(queued(), 3);

    // Each text departs from the generated form in one respect or more: no key range, something
    // after the range, an extra condition, or capital letters. All must be ignored, with the three
    // messages kept and the wait for a result ended.
    const std::string forged[] = {
        "delete from undelivered",
        "delete from  undelivered where msg_key>='1' AND msg_key<='3' ; drop table undelivered",
        "delete from  undelivered where msg_key>='1' OR 1=1 AND msg_key<='3' ",
        "DELETE FROM  undelivered where msg_key>='1' AND msg_key<='3' ",
    };
    for (const std::string& text : forged) {
        SCOPED_TRACE(text);
        // Written with the same zero byte and mode as a real hand-off, so that the wording is all
        // that differs.
        ASSERT_TRUE(quillon::write_file(kUQuery, text + '\0', 0600));
        vaultd::validate_req_from_courier("np_delivery_success");
        EXPECT_EQ(queued(), 3);
        EXPECT_FALSE(vaultd::delivery_state().awaiting_result);
    }
    // The proper form with keys 2 and 3 is run; key 1 remains and the file is removed.
    ASSERT_TRUE(quillon::write_file(kUQuery, statement(2, 3), 0600));
    vaultd::validate_req_from_courier("np_delivery_success");
    EXPECT_EQ(query(kUndelivered, "select msg_key from undelivered"), (Rows{{"1"}}));
    EXPECT_FALSE(quillon::file_exists(kUQuery));
}

TEST_F(NonpollingTest, FullUndeliveredTableLosesItsOldestTenth)
{
    configure(0, {}, "disable");
    // Fills the table with 2000 rows whose dates mostly fall as the keys rise: i = 1 gives
    // 24/12/27 and i = 2000 gives 24/01/16. Trimming by key instead of by date would therefore
    // remove the wrong rows.
    execute(kUndelivered, "with recursive n(i) as (select 1 union all select i+1 from n where i<2000) "
                          "insert into undelivered (modem_index, number, iDate, iTime, sms_txt, status, enc_type) "
                          "select 1, '+49', printf('24/%02d/%02d', 12 - i/170, 28 - i%28), '10:00:00', "
                          "printf('%.250c', 'u') || i, '1', 0 from n");
    ASSERT_GE(quillon::get_file_size(kUndelivered), vaultd::kUndeliveredMaxSize);
    // One row more than the 200 to be removed: entries 0 to 199 should go, and entry 200 should
    // become the oldest one left.
    Rows oldest = query(kUndelivered, "select msg_key from undelivered order by iDate, iTime limit 201");
    long long size_before = quillon::get_file_size(kUndelivered);
    // Delivery is disabled, yet the message is still queued, and storing it is what triggers the
    // trim.
    store(0, "+4911", "25/01/01", "10:00:00", "new");
    EXPECT_EQ(queued(), 2000 - 200 + 1);
    Rows kept = query(kUndelivered, "select msg_key from undelivered order by iDate, iTime limit 1");
    EXPECT_EQ(kept[0], oldest[200]);
    EXPECT_LT(quillon::get_file_size(kUndelivered), size_before) << "the file is compacted";
}

} // namespace
