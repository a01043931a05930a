// vaultd as its peers see it: the received-SMS hand-off and the non-polling
// switch on "/var/run/INBOXSQL_SMS", display and clear requests, polling
// requests, courier's requests, the start-up and the exit statuses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

#include "byteorder.h"
#include "datagrams.h"
#include "files.h"
#include "logs.h"
#include "programs.h"
#include "unit_files.h"
#include "unprivileged.h"
#include "vaultd_test_support.h"

using namespace vaultd_test;

namespace {

constexpr const char* kVaultd = "/bin/vaultd";
constexpr const char* kSmsSocket = "/var/run/INBOXSQL_SMS";
constexpr const char* kHtmlSocket = "/var/run/INBOXSQL_HTML_CM";
constexpr const char* kHtmlReply = "/var/run/INBOXSQL_HTML_CM_TEMP";
constexpr const char* kCourierSocket = "/var/run/TEMP_UNIXSOCKETHTTP";
constexpr const char* kCourierPeer = "/var/run/UNIXSOCKETHTTP";
constexpr const char* kErrors = "/tmp/vaultd.err";

class DaemonTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        unit_test::UnitFixture::SetUp();
        ASSERT_TRUE(dispatchd_.open("/var/run/INBOXSQL_SMSTEMP"));
    }

    void start()
    {
        ASSERT_TRUE(start_vaultd(vaultd_, kErrors)) << errors();
        // The socket is bound before the delivery setting is read: only an
        // answer shows that start-up is over, so that a test may change the
        // settings without the daemon's start reading them.
        ASSERT_FALSE(recvapi_poll("querycount^|^").empty()) << errors();
    }

    static std::string errors()
    {
        std::string text;
        quillon::read_file(kErrors, text);
        return text;
    }

    // dispatchd's hand-off: the header, then the record with its NUL.
    void send_record(const std::string& record)
    {
        send_header(1, static_cast<int>(record.size() + 1));
        dispatchd_.send_to(kSmsSocket, std::string_view(record.c_str(), record.size() + 1));
    }
    void send_header(int type, int value) { dispatchd_.send_to(kSmsSocket, header(type, value)); }

    // "display m s": the reply text and the result file's records.
    std::string display(const std::string& arguments, std::vector<std::string>* records = nullptr)
    {
        std::string request = "display " + arguments;
        auto reply = unit_test::unix_exchange(kHtmlSocket, std::string_view(request.c_str(), request.size() + 1),
                                              kHtmlReply);
        if (!reply)
            return "no reply";
        if (records != nullptr) {
            records->clear();
            std::string path = reply->substr(reply->find(' ') + 1);
            path = path.substr(0, path.find('\0'));
            std::string data;
            if (quillon::read_file(path, data))
                *records = length_prefixed_records(data);
            ::unlink(path.c_str());
        }
        return *reply;
    }

    int count_of(int modem)
    {
        std::string reply = display(std::to_string(modem) + " 1");
        return reply == "no reply" ? -1 : std::stoi(reply);
    }

    // Each pass of the daemon's loop serves one request per socket, so a
    // display request can overtake records still queued: wait for them.
    bool wait_count(int modem, int count)
    {
        return unit_test::wait_until([&] { return count_of(modem) == count; });
    }

    void send_html(const std::string& request)
    {
        unit_test::unix_send(kHtmlSocket, std::string_view(request.c_str(), request.size() + 1));
    }

    unit_test::Program vaultd_;
    quillon::UnixDatagram dispatchd_;
};

TEST_F(DaemonTest, RecordsAreStoredUnderTheModemOfTheirByte)
{
    start();
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "modem zero", "0"));
    send_record(smsg_record(7, "+4918", "24/05/01", "10:00:00", "modem seven", "2"));
    send_record(smsg_record(200, "+4919", "24/05/01", "10:00:00", "byte above 127", "1"));
    ASSERT_TRUE(wait_count(201, 1));

    std::vector<std::string> records;
    EXPECT_EQ(display("1 1", &records).substr(0, 2), "1 ");
    EXPECT_EQ(records, std::vector<std::string>{"1^|^+4911^|^24/05/01^|^10:00:00^|^modem zero^|^0^|^0"});
    display("8 1", &records);
    EXPECT_EQ(records, std::vector<std::string>{"8^|^+4918^|^24/05/01^|^10:00:00^|^modem seven^|^0^|^2"});

    // The count file of the statistics page, slot by modem.
    std::string slots;
    ASSERT_TRUE(quillon::read_file("/var/run/inbox_count", slots));
    ASSERT_EQ(slots.size(), 32u);
    EXPECT_EQ(quillon::get_be32(slots.data()), 1u);
    EXPECT_EQ(quillon::get_be32(slots.data() + 28), 1u);
}

// Only root's programs may hand over messages or report deliveries: the
// socket files admit nobody else, and a datagram that another user gets in
// anyway (a socket file made reachable) is refused by its sender's uid.
TEST_F(DaemonTest, OnlyRootMayStoreMessagesOrReportDeliveries)
{
    write_settings("/var/config/http_server_conf", {{"status", "enable"}});
    start();
    for (const char* path : {kSmsSocket, kCourierSocket}) {
        struct stat st {};
        ASSERT_EQ(::stat(path, &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    const std::string record = smsg_record(0, "+4966", "24/05/01", "10:00:00", "forged");
    const std::string framed = header(1, static_cast<int>(record.size() + 1));
    auto refused = unit_test::send_as_nobody(kSmsSocket, framed);
    if (!refused)
        GTEST_SKIP() << unit_test::kNoOtherUser;
    EXPECT_EQ(*refused, EACCES);

    // Past the file mode, the sender's credentials still keep it out.
    ASSERT_EQ(::chmod(kSmsSocket, 0666), 0);
    ASSERT_EQ(::chmod(kCourierSocket, 0666), 0);
    EXPECT_EQ(unit_test::run_as_nobody([&] {
                  quillon::UnixDatagram nobody;
                  if (!nobody.open())
                      return 1;
                  const std::string with_nul(record.c_str(), record.size() + 1);
                  nobody.send_to(kSmsSocket, framed);
                  nobody.send_to(kSmsSocket, with_nul);
                  // Garbage in a flood: a count in the log, never a line each.
                  for (int i = 0; i < 3000; ++i) {
                      nobody.send_to(kSmsSocket, "garbage!");
                      nobody.send_to(kCourierSocket, "np_delivery_success");
                  }
                  return 0;
              }),
              0);
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "from dispatchd"));
    ASSERT_TRUE(wait_count(1, 1));
    EXPECT_EQ(inbox_rows().size(), 1u);
    EXPECT_EQ(inbox_rows()[0][1], "+4911");
    ASSERT_TRUE(unit_test::flush_system_log());
    int refused_lines = 0;
    for (const std::string& line : unit_test::read_log_lines(unit_test::kSystemLog))
        if (line.find("Refused a datagram") != std::string::npos || line.find("courier_fp>0") != std::string::npos)
            ++refused_lines;
    EXPECT_GT(refused_lines, 0) << "a refusal is worth a line";
    EXPECT_LT(refused_lines, 100) << "6000 refused datagrams must not cost a line each";
}

TEST_F(DaemonTest, DisplayReplyNamesTheCountAndTheResultFile)
{
    start();
    for (int i = 1; i <= 12; ++i)
        send_record(smsg_record(1, "+4912", "24/05/01", "10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                                "text " + std::to_string(i)));
    ASSERT_TRUE(wait_count(2, 12));
    std::vector<std::string> records;
    std::string reply = display("2 11", &records);
    ASSERT_EQ(reply.back(), '\0');
    EXPECT_EQ(reply.rfind("12 /var/tmp/", 0), 0u) << reply;
    EXPECT_EQ(records, (std::vector<std::string>{"2^|^+4912^|^24/05/01^|^10:00:02^|^text 2^|^0^|^0",
                                                 "2^|^+4912^|^24/05/01^|^10:00:01^|^text 1^|^0^|^0"}));
    // Past the last row: the count and a file that does not exist.
    reply = display("2 13");
    std::string path = reply.substr(3, reply.size() - 4);
    EXPECT_EQ(reply.substr(0, 3), "12 ");
    EXPECT_FALSE(quillon::file_exists(path));
}

TEST_F(DaemonTest, BrokenRecordsAndHeadersAreDroppedAndTheDaemonStaysUp)
{
    start();
    std::string five_fields = "SMSG^|^+4911^|^24/05/01^|^10:00:00^|^no encoding^|^";
    send_record(five_fields);
    send_record("garbage without fields");
    send_record("");
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", std::string(600, 'L'))); // cut at 512 bytes
    send_header(2, 5);                                   // unknown type
    dispatchd_.send_to(kSmsSocket, std::string("\0\0", 2)); // a header cut short
    send_header(1, 40);                                  // a record that never comes
    unit_test::wait_until([] { return false; }, 0.3);
    // A length that lies is not trusted: the record is read as it is.
    std::string record = smsg_record(0, "+4911", "24/05/01", "10:00:01", "lying length");
    send_header(1, 3);
    dispatchd_.send_to(kSmsSocket, record);
    // A separator inside the text cuts it; the rest shifts into the encoding.
    send_record("SMSG^|^+4911^|^24/05/01^|^10:00:02^|^te^|^xt^|^0^|^");
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:03", "%s %n 'quoted' \"too\""));
    ASSERT_TRUE(wait_count(1, 3));

    std::vector<std::string> records;
    display("1 1", &records);
    EXPECT_EQ(records, (std::vector<std::string>{
                           "1^|^+4911^|^24/05/01^|^10:00:03^|^%s %n 'quoted' \"too\"^|^0^|^0",
                           "1^|^+4911^|^24/05/01^|^10:00:02^|^te^|^0^|^0",
                           "1^|^+4911^|^24/05/01^|^10:00:01^|^lying length^|^0^|^0",
                       }));
    EXPECT_TRUE(vaultd_.running());
}

TEST_F(DaemonTest, ClearTakesOnlyADecimalModemIndex)
{
    start();
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "one"));
    send_record(smsg_record(1, "+4912", "24/05/01", "10:00:00", "two"));
    ASSERT_TRUE(wait_count(2, 1));
    for (const char* request : {"clear x", "clear 1x", "clear ", "clear", "show 1", "CLEAR 1"})
        send_html(request);
    EXPECT_EQ(count_of(1), 1);
    EXPECT_EQ(count_of(2), 1);

    // Arguments that are not numbers read as 0: no rows, no file.
    std::string reply = display("abc def");
    EXPECT_EQ(reply.rfind("0 /var/tmp/", 0), 0u) << reply;

    send_html("clear 1");
    EXPECT_EQ(count_of(1), 0);
    EXPECT_EQ(count_of(2), 1);
    std::string slots;
    ASSERT_TRUE(quillon::read_file("/var/run/inbox_count", slots));
    EXPECT_EQ(quillon::get_be32(slots.data()), 0u);
    EXPECT_EQ(quillon::get_be32(slots.data() + 4), 1u);
}

TEST_F(DaemonTest, PollingRepliesGoToTheFixedPathWithBigEndianHeaders)
{
    start();
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "a b&c"));
    ASSERT_TRUE(wait_count(1, 1));
    EXPECT_EQ(recvapi_poll("querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^"),
              (std::vector<std::pair<int, std::string>>{{3, std::string("Count:1") + '\0'}}));
    auto xml = recvapi_poll("http^|^recvmsg^|^1^|^");
    ASSERT_EQ(xml.size(), 1u);
    EXPECT_EQ(xml[0].first, 3);
    EXPECT_NE(xml[0].second.find("<Message>a%20b%26c</Message>"), std::string::npos) << xml[0].second;
    // Without a prefix the XML form stays in force.
    EXPECT_EQ(recvapi_poll("recvmsg^|^Nil^|^"),
              (std::vector<std::pair<int, std::string>>{
                  {3, "<Response_End>1</Response_End>\r\n<Unread_Available>0</Unread_Available>\r\n"
                      "<Msg_Count>00</Msg_Count>\r\n"}}));
    auto line = recvapi_poll("tcp^|^recvmsg^|^");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].second, "From: Corvane/2.10\r\n1\r\n0\r\n00\r\n");
}

// A process named "boa" standing in for the web server; SIGUSR2 ends it.
// killall finds processes by their command name, which the child takes only
// when its exec is done: until then a signal for "boa" would miss it. So the
// constructor waits until the kernel names it "boa" and SIGUSR2 is neither
// blocked nor ignored, which leaves the default action, ending it.
class FakeWebServer {
public:
    FakeWebServer()
    {
        quillon::make_directories("/tmp/fake");
        std::string sleep;
        quillon::read_file("/bin/sleep", sleep);
        quillon::write_file("/tmp/fake/boa", sleep, 0755);
        ready_ = program_.start({"/tmp/fake/boa", "1000"}) && unit_test::wait_until([this] { return is_boa(); });
    }
    // True once it stands where killall will find it.
    bool ready() const { return ready_; }
    // True when it was ended by SIGUSR2.
    bool signalled()
    {
        int status = 0;
        return program_.wait_exit(&status) && WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2;
    }
    bool running() { return program_.running(); }

private:
    bool is_boa() const
    {
        const std::string proc = "/proc/" + std::to_string(program_.pid());
        std::string comm, status;
        if (!quillon::read_file(proc + "/comm", comm) || comm != "boa\n" ||
            !quillon::read_file(proc + "/status", status))
            return false;
        return !signal_in_mask(status, "SigBlk:", SIGUSR2) && !signal_in_mask(status, "SigIgn:", SIGUSR2);
    }
    // The hexadecimal signal masks of /proc/<pid>/status: bit n-1 is signal n
    // (a mask that cannot be read counts as holding it).
    static bool signal_in_mask(const std::string& status, const std::string& key, int signal)
    {
        size_t at = status.find(key);
        if (at == std::string::npos)
            return true;
        unsigned long long mask = std::strtoull(status.c_str() + at + key.size(), nullptr, 16);
        return (mask >> (signal - 1)) & 1u;
    }

    unit_test::Program program_;
    bool ready_ = false;
};

TEST_F(DaemonTest, SwitchOpensAndClosesTheCourierSocketAndTellsTheWebServer)
{
    start();
    EXPECT_FALSE(quillon::file_exists(kCourierSocket)) << "the unit ships with delivery disabled";
    unit_test::UnixListener courier(kCourierPeer);
    write_settings("/var/config/http_server_conf", {{"status", "enable"}, {"protocol", "0"}});

    {
        FakeWebServer boa;
        ASSERT_TRUE(boa.ready());
        send_header(4, 1);
        EXPECT_TRUE(boa.signalled());
    }
    EXPECT_TRUE(quillon::file_exists(kCourierSocket));
    {
        FakeWebServer boa;
        ASSERT_TRUE(boa.ready());
        send_header(4, 7); // on again: nothing changes, nothing runs
        display("1 1");
        EXPECT_TRUE(boa.running());
    }

    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "deliver me"));
    auto notice = courier.receive();
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, std::string("post-sms-modem 3 /var/run/inbox_sms_post_1]|[") + '\0');
    std::string body;
    ASSERT_TRUE(quillon::read_file("/var/run/inbox_sms_post_1", body));
    EXPECT_EQ(body, std::string("\r\n1\r\n+4911\r\n24/05/01\r\n10:00:00\r\ndeliver me\r\n") + '\0');

    // courier's garbage is ignored; its success report settles the batch.
    for (const char* junk : {"", "req", "np_delivery", "post-sms-modem 3 x]|["})
        courier.reply(kCourierSocket, std::string_view(junk, std::strlen(junk) + 1));
    courier.reply(kCourierSocket, std::string_view("np_delivery_success", 20));
    EXPECT_TRUE(unit_test::wait_until([] { return !quillon::file_exists("/var/run/undelivered_sms_uquery_1"); }));
    EXPECT_EQ(query("/var/Inbox/Undelivered.db", "select count(*) from undelivered"), (Rows{{"0"}}));
    // "req_sms_data" with courier's interval starts a new attempt: nothing queued, no notice.
    courier.reply(kCourierSocket, std::string_view("req_sms_data 60", 16));
    EXPECT_FALSE(courier.receive(0.3));
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::kRecvApiLiveLog,
                                             "recvlivelog: Non-polling message [index: 1]: 10:00:00, 24/05/01, "
                                             "+4911, deliver me"));

    {
        FakeWebServer boa;
        ASSERT_TRUE(boa.ready());
        send_header(4, 0);
        EXPECT_TRUE(boa.signalled());
    }
    EXPECT_FALSE(quillon::file_exists(kCourierSocket));
    EXPECT_TRUE(vaultd_.running());
}

TEST_F(DaemonTest, MissingDeliveryStatusMeansDeliveryIsOnAtStart)
{
    ::unlink("/var/config/http_server_conf");
    start();
    EXPECT_TRUE(unit_test::wait_for_path(kCourierSocket));
}

TEST_F(DaemonTest, UnopenableInboxEndsWithStatusOne)
{
    ASSERT_EQ(::mkdir("/var/Inbox/Inbox.db", 0755), 0);
    ASSERT_TRUE(vaultd_.start({kVaultd}, kErrors));
    int status = 0;
    ASSERT_TRUE(vaultd_.wait_exit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << unit_test::describe_status(status);
    EXPECT_NE(errors().find("Can't open database: "), std::string::npos) << errors();
}

TEST_F(DaemonTest, SocketThatCannotBeBoundEndsWithStatusZero)
{
    ASSERT_EQ(::mkdir(kHtmlSocket, 0755), 0);
    ASSERT_TRUE(vaultd_.start({kVaultd}, kErrors));
    int status = 0;
    ASSERT_TRUE(vaultd_.wait_exit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << unit_test::describe_status(status);
}

TEST_F(DaemonTest, InboxSurvivesARestart)
{
    start();
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "before"));
    ASSERT_TRUE(wait_count(1, 1));
    vaultd_.stop();
    start();
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:00", "before")); // a duplicate still
    send_record(smsg_record(0, "+4911", "24/05/01", "10:00:01", "after"));
    ASSERT_TRUE(wait_count(1, 2));
    EXPECT_EQ(inbox_rows().size(), 2u);
}

} // namespace
