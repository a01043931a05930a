// Triggers over the real sockets: dispatchd runs in the unit with a modemd
// double; the test plays modemd on "/var/run/UNIXSOCKET" and port 40403,
// the outbox store on "/var/run/SQL_SMS", the send interface and the pages
// on port 20205 and the load-balancing program on ports 20207 and 20208.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <memory>

#include "admin_client.h"
#include "byteorder.h"
#include "files.h"
#include "unit_test_support.h"

namespace {

// Runs the real program and watches it from outside, through its sockets and the files it writes.
// A test gives commands over client_, feeds records to the modem socket, then reads what arrives
// at the listeners or lies on disk. The daemon hands modemd one job and keeps the next until P_JB
// comes or the peer asks, so the order of records and requests decides where a job goes.
// receive_sms gives the tests a point at which a record is known to be handled.
constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";
constexpr const char* kModemSocket = "/var/run/UNIXSOCKET";

std::string file(const std::string& path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

// Reads a big-endian number at a byte offset. Content that ends before offset + 4 gives 0, so a
// short file is not read past its end.
std::uint32_t be32(const std::string& bytes, std::size_t at)
{
    return bytes.size() >= at + 4 ? quillon::get_be32(reinterpret_cast<const unsigned char*>(bytes.data() + at)) : 0;
}

// An "SMSG" record of modem 0 as modemd sends it (no terminator).
std::string smsg(const std::string& sender, const std::string& text, const std::string& encoding = "0")
{
    // The date and time are fixed because the loop-back test expects the clock to be set to
    // exactly this moment.
    return "SMSG^|^" + sender + "^|^24/03/07^|^09:05:41^|^" + text + "^|^" + encoding + "^|^";
}

class TriggersDaemon : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        // The listeners are bound before the daemon starts, so its first datagram already finds a
        // receiver. If an assertion below fails, gtest skips the test body but still runs
        // TearDown.
        modemd_ = std::make_unique<unit_test::UdpListener>(40403);
        outbox_ = std::make_unique<unit_test::UnixListener>("/var/run/SQL_SMS");
        peer_ = std::make_unique<unit_test::UdpListener>(20208);
        ASSERT_TRUE(daemon_.start({"/bin/dispatchd"}, kErrorLog));
        ASSERT_TRUE(unit_test::wait_for_admin_port());
        ASSERT_TRUE(unit_test::wait_for_path(kModemSocket));
        // modemd is ready: the next job may be handed over at once.
        ASSERT_TRUE(unit_test::unix_send(kModemSocket, "P_JB"));
    }
    void TearDown() override
    {
        // SIGKILL needs no help from the daemon, so one that hangs ends too. It is stopped before
        // its error log is read, and the log is printed only for a failed test.
        daemon_.stop(SIGKILL);
        if (HasFailure())
            std::fprintf(stderr, "%s\n", file(kErrorLog).c_str());
    }

    std::string send(const std::string& command)
    {
        // A missing reply becomes a marker text, so a comparison fails with a readable value.
        auto reply = client_.request(command);
        return reply ? *reply : "<no reply>";
    }
    // Sends a record and waits until dispatchd has served it (the next
    // command is answered after it in the same loop).
    void receive_sms(const std::string& record)
    {
        // The loop takes requests on port 20205 for as long as they keep
        // coming; a short pause lets it go back to its wait, where the modem
        // socket is served first. So the record has been handled once the
        // command after it is answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(unit_test::unix_send(kModemSocket, record));
        // The value of the reply does not matter, only that one comes.
        ASSERT_NE(send("get-sms total-entries groups^|^"), "<no reply>");
    }
    std::string numbers_of(const std::string& number)
    {
        // On a match the reply is the path of the file that holds the entries. Any other reply
        // gives an empty string, which the tests read as no entry for that number.
        return send("get-sms phone_number " + number + "^|^") == "/var/run/RESPONSE_FILE"
                   ? file("/var/run/RESPONSE_FILE")
                   : "";
    }

    unit_test::AdminClient client_;
    unit_test::Program daemon_;
    // Held by pointers so that the sockets open in SetUp, after the base set-up, and not when the
    // fixture is constructed.
    std::unique_ptr<unit_test::UdpListener> modemd_;
    std::unique_ptr<unit_test::UnixListener> outbox_;
    std::unique_ptr<unit_test::UdpListener> peer_;
};

TEST_F(TriggersDaemon, ABroadcastTriggerSendsToTheGroupAndTheSender)
{
    ASSERT_EQ(send("add-sms phone_book Ann^|^+1001^|^^|^"), "SUCCESS");
    // "groups" creates the group with its first member; "group" below adds another member to it.
    ASSERT_EQ(send("add-sms groups club^|^Ann^|^+1001^|^"), "SUCCESS");
    ASSERT_EQ(send("add-sms phone_book Bob^|^+1002^|^^|^"), "SUCCESS");
    ASSERT_EQ(send("add-sms group club^|^Bob^|^+1002^|^"), "SUCCESS");
    // Priority 1: the job's name carries it, also when the broadcast waited.
    ASSERT_EQ(send("add-sms trigger sms enc=0^|^1^|^JOIN^|^Welcome!^|^club]|[^|^NO^|^[null]]|[^|^"), "SUCCESS");

    // Case is ignored and what follows the colon is not part of the trigger, so this fires JOIN.
    // The note awaited next shows by itself that the record was handled.
    ASSERT_TRUE(unit_test::unix_send(kModemSocket, smsg("+4900", "join: me")));
    const auto note = modemd_->receive();
    ASSERT_TRUE(note);
    // The note has a fixed size with the job's path at its start; c_str() cuts it at the first
    // zero byte.
    ASSERT_EQ(note->size(), 100u);
    EXPECT_TRUE(std::string(note->c_str()).ends_with("-0-0-1")) << note->c_str();
    const std::string job = file(note->c_str());
    // A job begins with the number of recipients. The text starts at byte 12 and the numbers
    // follow it in slots of 50 bytes: 12 + 8 = 20, then 70 and 120. The sender comes after the
    // group's members.
    EXPECT_EQ(be32(job, 0), 3u);
    EXPECT_EQ(job.substr(12, 8), "Welcome!");
    EXPECT_EQ(std::string(job.c_str() + 20), "+1001");
    EXPECT_EQ(std::string(job.c_str() + 70), "+1002");
    EXPECT_EQ(std::string(job.c_str() + 120), "+4900");

    const auto announced = outbox_->receive();
    ASSERT_TRUE(announced);
    ASSERT_EQ(announced->substr(0, 4), "add ");
    const std::string record = file(announced->substr(4, announced->find('\0') - 4));
    // The first four bytes give the length of the target list after them, which names the sender
    // and the group, not its members.
    EXPECT_EQ(record.substr(4, be32(record, 0)), ",+4900,club");
    // Two big-endian counters: broadcasts fired, then actions carried out. The length 8 is given
    // because a string made from the bare literal would end at its first zero byte.
    EXPECT_EQ(file("/var/run/trig_stat"), std::string("\0\0\0\1\0\0\0\0", 8));

    // The modem is busy now: the next broadcast waits in the job queue and
    // comes when modemd asks again.
    ASSERT_TRUE(unit_test::unix_send(kModemSocket, smsg("+4901", "JOIN")));
    EXPECT_FALSE(modemd_->receive(0.5));
    ASSERT_TRUE(unit_test::unix_send(kModemSocket, "P_JB"));
    const auto queued = modemd_->receive();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->substr(0, 22), "ISABROADCASTTRIGGER 0 ");
    EXPECT_TRUE(std::string(queued->c_str()).ends_with("-0-0-1")) << queued->c_str();
}

TEST_F(TriggersDaemon, ActionTriggersChangeTheBookForAuthorisedSendersOnly)
{
    // The number is stored with spaces while the messages come from +15550100, so spaces do not
    // count when senders are matched.
    ASSERT_EQ(send("add-sms trigger auth-list Boss^|^+1 555 0100^|^"), "SUCCESS");
    receive_sms(smsg("+15550100", "ADDENTRY:Bob:+1 (555) 123"));
    EXPECT_EQ(numbers_of("+1 (555) 123"), "Bob^|^+1 (555) 123^|^^|^\n");
    receive_sms(smsg("+15559999", "ADDENTRY:Eve:+1666"));
    EXPECT_EQ(numbers_of("+1666"), "");
    receive_sms(smsg("+15550100", "ADDGROUP:team:Bob"));
    EXPECT_EQ(send("get-sms total-entries groups^|^"), "1");
    // The name between the colons is empty, so the number alone picks the entry.
    receive_sms(smsg("+15550100", "DELENTRY::+1 (555) 123"));
    EXPECT_EQ(numbers_of("+1 (555) 123"), "");
    receive_sms(smsg("+15550100", "DELGROUP:team"));
    EXPECT_EQ(send("get-sms total-entries groups^|^"), "0");
    receive_sms(smsg("+15550100", "ADDPRECONFSMS:Call me"));
    EXPECT_EQ(file("/var/config/preconf_sms"), "33^|^enc=0^|^Call me^|^[null]]|[^|^");
    // Five actions were carried out. Eve's refused one is not counted, and no broadcast fired.
    EXPECT_EQ(file("/var/run/trig_stat"), std::string("\0\0\0\0\0\0\0\5", 8));
}

TEST_F(TriggersDaemon, RefusedAndLoopBackMessages)
{
    ASSERT_EQ(send("add-sms trigger sms enc=0^|^2^|^VIP^|^x^|^club]|[^|^YES^|^Boss]|[+1]|[^|^"), "SUCCESS");
    receive_sms(smsg("+4999", "VIP"));
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::modem_log_path(0, "fail"),
                                             "faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from "
                                             "Unauthentic Number +4999"));
    receive_sms(smsg("+4999", "TIMESETTINGS_LOOP_BACK_MSG"));
    receive_sms(smsg("+4999", "TIMESETTINGS_LOOP_BACK_MSG"));
    // The message's own time, 24/03/07 09:05:41, is written as month, day, hour, minute, year and
    // seconds: 03 07 09 05 2024 .41. The message came twice but there is one line, so the second
    // did not set the clock again.
    EXPECT_EQ(file("/var/run/unit-date-calls"), "030709052024.41\n");
    EXPECT_EQ(file("/var/run/trig_stat"), std::string(8, '\0'));
}

TEST_F(TriggersDaemon, SendInterfaceTriggerRequestsAndResults)
{
    // The file is a head of 4 bytes and then records of 72. A record starts with its id in four
    // bytes, and the upper ten bits of the next two hold the status.
    std::string status(4, '\0');
    for (std::uint32_t id = 300; id <= 301; ++id) {
        std::string r(72, '\0');
        quillon::put_be32(reinterpret_cast<unsigned char*>(r.data()), id);
        // Status 1023 before, so that a rewrite to 0 shows.
        quillon::put_be16(reinterpret_cast<unsigned char*>(r.data() + 4), 0xFFC0);
        status += r;
    }
    ASSERT_TRUE(quillon::write_file("/var/config/api_stat.st", status));
    // 18 is the length of the trigger text: 8 + 1 + 3 + 1 + 5.
    ASSERT_TRUE(quillon::write_file("/var/tmp/trig-300-0-2",
                                    "api)|(0)|(18)|(ADDENTRY:Kim:+1777)|(NUMBER:0:)|(NAME:0:)|(GROUP:0:"));
    // No sender is authorised in this test, so the trigger is opened with NO. That is one byte
    // shorter than YES, which makes the count 38 instead of 39.
    ASSERT_TRUE(quillon::write_file("/var/config/trigger_ctrl",
                                    "38^|^enc=0^|^ADDENTRY^|^ADDENTRY^|^NO^|^"));
    EXPECT_EQ(send("send-sms api3 /var/tmp/trig-300-0-2"), "OK");
    EXPECT_FALSE(quillon::file_exists("/var/tmp/trig-300-0-2"));
    EXPECT_EQ(numbers_of("+1777"), "Kim^|^+1777^|^^|^\n");
    const std::string s = file("/var/config/api_stat.st");
    // The record of id 300 starts at byte 4, so its status is at 8. The record of 301 starts at 4
    // + 72 = 76, with its status at 80.
    EXPECT_EQ(quillon::get_be16(reinterpret_cast<const unsigned char*>(s.data() + 8)) >> 6, 0);

    // The result of a request comes over the modem socket like a message, but carries an id and a
    // status.
    receive_sms("SMSGapi 301 0");
    const std::string after = file("/var/config/api_stat.st");
    EXPECT_EQ(be32(after, 4 + 72), 301u);
    EXPECT_EQ(quillon::get_be16(reinterpret_cast<const unsigned char*>(after.data() + 4 + 72 + 4)) >> 6, 0);
    EXPECT_NE(file("/var/config/api.conf").find("last-done=301"), std::string::npos);
}

TEST_F(TriggersDaemon, ThePeerAsksAndReports)
{
    ASSERT_TRUE(unit_test::udp_send(20207, "LB_UP"));
    ASSERT_TRUE(unit_test::udp_send(20207, "LB_OK"));
    // The answer includes its closing zero byte, hence the length 7. Two datagrams went out and
    // one answer is due; the wait further down would catch a second.
    EXPECT_EQ(peer_->receive(), std::string("NOJOBS", 7));
    ASSERT_TRUE(unit_test::udp_send(20207, std::string(64, '\xff')));
    ASSERT_TRUE(unit_test::udp_send(20207, "LB_OK 57 0 not-an-address"));
    ASSERT_TRUE(unit_test::udp_send(20207, "LB_OK 57 -1 ERROR"));
    EXPECT_FALSE(peer_->receive(0.5));
    EXPECT_EQ(send("get-sms total-entries groups^|^"), "0");
}

TEST_F(TriggersDaemon, AWaitingBroadcastIsDistributedAndReportedByThePeer)
{
    std::string status(4, '\0');
    std::string r(72, '\0');
    // The status of id 57 starts at 0, so the 6 read at the end shows that the peer's report
    // reached this record.
    quillon::put_be32(reinterpret_cast<unsigned char*>(r.data()), 57);
    ASSERT_TRUE(quillon::write_file("/var/config/api_stat.st", status + r));
    ASSERT_EQ(send("add-sms phone_book Ann^|^+1001^|^^|^"), "SUCCESS");
    ASSERT_EQ(send("add-sms groups club^|^Ann^|^+1001^|^"), "SUCCESS");
    ASSERT_EQ(send("add-sms trigger sms enc=0^|^2^|^JOIN^|^Hello^|^club]|[^|^NO^|^[null]]|[^|^"), "SUCCESS");

    // The first broadcast keeps the modem busy, the second waits.
    receive_sms(smsg("+4900", "JOIN"));
    ASSERT_TRUE(modemd_->receive());
    // Taking the first job and its announcement off the listeners keeps them from being mistaken
    // for those of the second.
    ASSERT_TRUE(outbox_->receive());
    receive_sms(smsg("+4901", "JOIN"));

    ASSERT_TRUE(unit_test::udp_send(20207, "LB_OK"));
    const auto job = peer_->receive();
    ASSERT_TRUE(job);
    ASSERT_EQ(job->size(), 100u);
    const std::string content = file(job->c_str());
    // The peer gets the group's member only. Hello has five bytes, so the first number is at 12 +
    // 5 = 17.
    EXPECT_EQ(be32(content, 0), 1u);
    EXPECT_EQ(std::string(content.c_str() + 17), "+1001");
    EXPECT_FALSE(outbox_->receive(0.5)); // held for the peer's report

    ASSERT_TRUE(unit_test::udp_send(20207, "LB_OK 57 0 10.0.0.2:3:1"));
    const auto announced = outbox_->receive();
    ASSERT_TRUE(announced);
    const std::string record = file(announced->substr(4, announced->find('\0') - 4));
    // The sender is not in this target list, unlike in a broadcast that goes to modemd whole,
    // because the sender's copy is a job of its own.
    EXPECT_EQ(record.substr(4, be32(record, 0)), ",club");
    EXPECT_EQ(be32(record, 4 + be32(record, 0)), 3u);
    const std::string s = file("/var/config/api_stat.st");
    EXPECT_EQ(quillon::get_be16(reinterpret_cast<const unsigned char*>(s.data() + 8)) >> 6, 6);

    // The second sender's copy stayed here as a priority-3 request.
    ASSERT_TRUE(unit_test::unix_send(kModemSocket, "P_JB"));
    const auto copy = modemd_->receive();
    ASSERT_TRUE(copy);
    const std::string copy_job = file(copy->c_str());
    EXPECT_EQ(be32(copy_job, 0), 1u);
    EXPECT_EQ(std::string(copy_job.c_str() + 17), "+4901");
}

TEST_F(TriggersDaemon, BadRecordsLeaveTheListsWholeAndTheDaemonUp)
{
    // Read before the records go in, so the comparison at the end shows whether one of them
    // changed the list.
    const std::string ctrl = file("/var/config/trigger_ctrl");
    // The rows include an overlong text and sender, encoded texts with too few digits or none that
    // are hexadecimal at the start, and records that break off after SMSG. The length 7 keeps the
    // zero bytes, which a plain literal would lose.
    const std::vector<std::string> records = {
        smsg("+1", std::string(400, 'A')),
        smsg("+1", "ADDENTRY^x"),
        smsg(std::string(80, '9'), "ADDENTRY:long"),
        smsg("+1", "004", "2"),
        smsg("+1", "ZZZZ003a0041", "2"),
        smsg("abc", "DELENTRY"),
        smsg("+1", ""),
        "SMSG",
        "SMSG\x07^|^+1^|^",
        std::string("SMSG\0\0\0", 7),
        "garbage that is no record",
    };
    // receive_sms expects a reply after every record, so one that brings the daemon down shows at
    // once and not only at the end.
    for (const auto& r : records)
        receive_sms(r);
    EXPECT_EQ(file("/var/config/trigger_ctrl"), ctrl);
    EXPECT_EQ(send("get-sms total-entries phone_book^|^"), "0");
    EXPECT_TRUE(daemon_.running());
}

} // namespace
