// Bad input on the administration port and the modem socket: every datagram
// gets its answer or is dropped, dispatchd stays up, and later well-formed
// requests are served. Nothing stands at /bin/modemd here, so this is also a
// unit whose modem process ends at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "admin_client.h"
#include "clock.h"
#include "files.h"
#include "unit_test_support.h"

namespace {

const std::string kInvalid = "Invalid String to Parse";
constexpr const char* kProbe = "get-sms total-entries trigger^|^ctrl_data^|^";

class BadInputTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        ASSERT_TRUE(daemon_.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr"));
        ASSERT_TRUE(unit_test::wait_for_admin_port());
    }
    void TearDown() override { daemon_.stop(SIGKILL); }

    // dispatchd is up and answers a well-formed request from a new sender.
    void expect_still_serving()
    {
        EXPECT_TRUE(daemon_.running());
        EXPECT_EQ(unit_test::admin_request(kProbe), std::string("5"));
    }

    unit_test::Program daemon_;
};

std::string bytes(const char* text, std::size_t size)
{
    return std::string(text, size);
}

} // namespace

TEST_F(BadInputTest, DatagramsThatAreNoLengthAreAnsweredAsAnEmptyCommandAndTheSenderStaysInStep)
{
    unit_test::AdminClient client;
    const std::string garbage[] = {
        "",                      // empty
        "abc",                   // no digits
        "-5",                    // a sign
        "abcdef",                // six non-digit bytes
        "999999",                // above the largest request
        bytes("12ab\0\0", 6),    // digits, then garbage
        "1234567",               // more than 6 bytes
        "get-sms phone_book ",   // a request without its length
    };
    for (const auto& datagram : garbage) {
        ASSERT_TRUE(client.send_raw(datagram));
        // The sender is not left waiting out its time-out.
        EXPECT_EQ(client.receive(2.0), kInvalid) << "after: " << datagram;
        // The same sender's next pair is read as a pair.
        EXPECT_EQ(client.request(kProbe), std::string("5")) << "after: " << datagram;
    }
    expect_still_serving();
}

TEST_F(BadInputTest, RequestsAreReadAsFarAsTheyArriveAndUpToAZeroByte)
{
    unit_test::AdminClient client;
    // Longer than announced: the rest is not part of the request.
    ASSERT_TRUE(client.send_raw(unit_test::length_datagram(7)));
    ASSERT_TRUE(client.send_raw("get-sms total-entries trigger^|^ctrl_data^|^"));
    EXPECT_EQ(client.receive(), kInvalid);

    // Shorter than announced.
    ASSERT_TRUE(client.send_raw(unit_test::length_datagram(5000)));
    ASSERT_TRUE(client.send_raw(kProbe));
    EXPECT_EQ(client.receive(), std::string("5"));

    // A zero byte ends the text.
    const std::string with_nul = bytes("get-sms\0 total-entries trigger^|^ctrl_data^|^", 45);
    EXPECT_EQ(client.request(with_nul), kInvalid);

    // A zero length announces an empty request.
    ASSERT_TRUE(client.send_raw(unit_test::length_datagram(0)));
    ASSERT_TRUE(client.send_raw(""));
    EXPECT_EQ(client.receive(), kInvalid);
    expect_still_serving();
}

TEST_F(BadInputTest, AHalfPairFromOneSenderDoesNotShiftAnother)
{
    unit_test::AdminClient a, b;
    ASSERT_TRUE(a.send_raw(unit_test::length_datagram(std::strlen(kProbe))));
    EXPECT_EQ(b.request("get-sms trigger sms^|^"), std::string("/var/config/trigger_broadcast"));
    ASSERT_TRUE(a.send_raw(kProbe));
    EXPECT_EQ(a.receive(), std::string("5"));
}

TEST_F(BadInputTest, CommandsWithEveryFieldMissingOrOverItsLimit)
{
    const std::string over(5000, 'x');
    const std::string commands[] = {
        "get-sms ", "add-sms ", "del-sms ", "edit-sms ", "get-sms phone_book ", "get-sms group ",
        "add-sms phone_book ", "add-sms groups ", "add-sms group ", "add-sms trigger ", "add-sms modem ",
        "del-sms group ", "del-sms trigger ", "edit-sms phone_book ", "edit-sms groups ", "edit-sms trigger ",
        "sort-address-book ", "set-sms-http ", "set-sms-http set-sms-status ",
        "add-sms phone_book " + over + "^|^1^|^d^|^", "get-sms group " + over + "^|^1^|^",
        "del-sms groups " + over + "^|^", std::string(60000, '^'), over + " " + over,
    };
    unit_test::AdminClient client;
    for (const auto& command : commands) {
        const auto reply = client.request(command);
        ASSERT_TRUE(reply) << command.substr(0, 40);
        EXPECT_FALSE(reply->empty()) << command.substr(0, 40);
        EXPECT_LE(reply->size(), 255u);
    }
    expect_still_serving();
}

TEST_F(BadInputTest, AFloodOfRequestsIsAnsweredOrDroppedAndServiceGoesOn)
{
    unit_test::AdminClient client;
    for (int i = 0; i < 1000; ++i)
        client.send_framed(kProbe);
    // Whatever came back is the right answer; datagrams beyond the socket's
    // room may be lost on the way, but none is answered wrongly.
    while (auto reply = client.receive(1.0))
        EXPECT_EQ(*reply, "5");
    expect_still_serving();
}

TEST_F(BadInputTest, OddMessagesOnTheModemSocketChangeNothing)
{
    const std::string messages[] = {
        "", "SMSG", "SMSG^|^", std::string(511, '^'), std::string(2000, 'S'), "SMSGapi", "SMSGapi x y",
        bytes("SMSG\0\0\0", 7), "P_JB extra", "xyz",
    };
    for (const auto& m : messages)
        ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", m));
    expect_still_serving();
}

TEST_F(BadInputTest, AFloodOfGarbageWritesAFewDebugLinesAndACountNotALineEach)
{
    const auto lines_now = [] {
        return unit_test::read_log_lines("/var/log/dispatchd.stderr").size() +
               unit_test::read_log_lines(unit_test::kSystemLog).size();
    };
    ASSERT_TRUE(unit_test::flush_system_log());
    const std::size_t before = lines_now();
    constexpr int kGarbage = 3000;
    {
        unit_test::AdminClient client;
        for (int i = 0; i < kGarbage; ++i) {
            ASSERT_TRUE(client.send_raw("garbage that is no length"));
            if (i % 100 == 99)
                while (client.receive(0.01)) {
                }
        }
        while (client.receive(0.3)) {
        }
    }
    // A window later the next stray datagram's line counts the ones held back.
    quillon::pause_seconds(90);
    unit_test::AdminClient late;
    ASSERT_TRUE(late.send_raw("more garbage"));
    EXPECT_EQ(late.receive(), kInvalid);
    ASSERT_TRUE(unit_test::flush_system_log());
    EXPECT_LT(lines_now() - before, static_cast<std::size_t>(kGarbage / 10));
    // "(N more not logged)" with N above 0.
    const auto counted = [] {
        for (const std::string& line : unit_test::read_log_lines("/var/log/dispatchd.stderr")) {
            const std::size_t at = line.find(" more not logged)");
            const std::size_t open = line.rfind('(', at);
            if (at != std::string::npos && open != std::string::npos && std::atol(line.c_str() + open + 1) > 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(unit_test::wait_until(counted));
    expect_still_serving();
}
