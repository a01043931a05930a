// SMS end to end: send requests through dispatchd's port become SMS at the
// simulated network, and SMS that the network delivers or the modem stores
// come through modemd and dispatchd to the inbox hand-off and fire their
// triggers. The test plays vaultd on the hand-off socket, so every record
// is compared byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "gateway_unit.h"
#include "process.h"
#include "send_requests.h"
#include "waiting.h"

using namespace end_to_end;
using unit_test::text_form;

namespace {

// An SMS the network should receive: number and text.
using Sms = std::pair<std::string, std::string>;

std::vector<Sms> as_sms(const std::vector<modemsim::NetworkMessage>& messages)
{
    std::vector<Sms> out;
    for (const auto& m : messages)
        out.emplace_back(m.number, m.text);
    return out;
}

// The same text to each number, in the order given.
std::vector<Sms> to_each(const std::vector<std::string>& numbers, const std::string& text)
{
    std::vector<Sms> out;
    for (const auto& number : numbers)
        out.emplace_back(number, text);
    return out;
}

std::string letters(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// The record a hand-off carries, with its terminator.
std::string record(const std::string& sender, const std::string& date, const std::string& time,
                   const std::string& text, const std::string& encoding = "0")
{
    return "SMSG^|^" + sender + "^|^" + date + "^|^" + time + "^|^" + text + "^|^" + encoding + "^|^" +
           std::string(1, '\0');
}

class SmsEndToEnd : public GatewayUnit {
protected:
    void SetUp() override
    {
        GatewayUnit::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_unit(false));
        // The time-settings message came back first.
        const auto loop_back = next_hand_off();
        ASSERT_TRUE(loop_back) << diagnostics();
        loop_back_ = *loop_back;
        ASSERT_EQ(fields_of(loop_back_.record).size(), 6u) << loop_back_.record;
        ASSERT_EQ(fields_of(loop_back_.record)[4], kLoopBackText);
    }

    HandOff loop_back_;

    // A small address book: Dan has two numbers; club and team share Bob.
    void make_book()
    {
        const char* commands[] = {
            "add-sms phone_book Ann^|^+1001^|^^|^",  "add-sms phone_book Bob^|^+1002^|^^|^",
            "add-sms phone_book Cid^|^+1003^|^^|^",  "add-sms phone_book Dan^|^+1004^|^^|^",
            "add-sms phone_book Dan^|^+1005^|^^|^",  "add-sms groups club^|^Ann^|^+1001^|^",
            "add-sms group club^|^Bob^|^+1002^|^",   "add-sms groups team^|^Bob^|^+1002^|^",
            "add-sms group team^|^Cid^|^+1003^|^",
        };
        for (const char* command : commands)
            ASSERT_EQ(admin(command), "SUCCESS") << command;
    }

    // The address-book entries with that number, as the pages read them.
    std::string entries_with_number(const std::string& number)
    {
        return admin("get-sms phone_number " + number + "^|^") == "/var/run/RESPONSE_FILE"
                   ? file("/var/run/RESPONSE_FILE")
                   : "";
    }

    // Sends one request and waits until the network has received what it
    // should: every recipient, every part, in order, and nothing else.
    void expect_sent(const std::string& path, const std::string& request, const std::vector<Sms>& expected,
                     bool api = false)
    {
        const std::size_t before = network_count();
        const std::string reply = send_request(path, request, api);
        // Empty when the modem took it at once, "OK" when it waited for the modem.
        EXPECT_TRUE(reply.empty() || reply == "OK") << reply;
        ASSERT_TRUE(wait_for_network(before + expected.size())) << diagnostics();
        EXPECT_EQ(as_sms(network_since(before)), expected);
    }
};

TEST_F(SmsEndToEnd, SendRequestsOfEveryFormReachEveryRecipient)
{
    ASSERT_NO_FATAL_FAILURE(make_book());
    const std::string long_text = letters(161);
    struct Case {
        const char* what;
        std::string path;
        std::string request;
        std::vector<Sms> expected;
    };
    const Case cases[] = {
        {"numbers, one given twice", "/tmp/numbers-0-2", text_form("admin", 0, "Numbers", "+2002^|^+2001^|^+2002^|^", "", ""),
         to_each({"+2001", "+2002"}, "Numbers")},
        {"a name looked up and a number with its name", "/tmp/names-0-2",
         text_form("admin", 0, "Names", "", "0^|^Dan^|^+2003^|^Eve^|^", ""), to_each({"+1004", "+1005", "+2003"}, "Names")},
        {"groups sharing a member, and a member given directly", "/tmp/groups-0-2",
         text_form("admin", 0, "Groups", "+1001^|^", "", "club^|^team^|^"), to_each({"+1001", "+1002", "+1003"}, "Groups")},
        {"the whole address book; later sections are ignored", "/tmp/all-0-2",
         text_form("admin", 0, "Everyone", "__ALL__", "", "club^|^"),
         to_each({"+1001", "+1002", "+1003", "+1004", "+1005"}, "Everyone")},
        {"every group", "/tmp/gall-0-2", text_form("admin", 0, "Members", "", "", "__GALL__"),
         to_each({"+1001", "+1002", "+1003"}, "Members")},
        {"a long text in two marked parts", "/tmp/long-0-2", text_form("admin", 0, long_text, "+3001^|^", "", ""),
         {{"+3001", "(1of2)" + long_text.substr(0, 154)}, {"+3001", "(2of2)" + long_text.substr(154)}}},
        {"extended ASCII", "/tmp/extended-0-2", text_form("admin", 1, "Plain letters", "+3002^|^", "", ""),
         {{"+3002", "Plain letters"}}},
        {"Unicode, four hexadecimal digits a character", "/tmp/unicode-0-2",
         text_form("admin", 2, "00480065006C006C006F", "+3003^|^", "", ""), {{"+3003", "00480065006C006C006F"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(expect_sent(c.path, c.request, c.expected));
        EXPECT_FALSE(quillon::file_exists(c.path)) << "the request file is removed once it is a job";
    }

    // The character set and coding the modem was switched to for each encoding.
    const auto all = network_since(0);
    const auto find = [&](const std::string& number) {
        for (const auto& m : all)
            if (m.number == number)
                return m;
        return modemsim::NetworkMessage{};
    };
    EXPECT_EQ(find("+2001").charset, "PCCP437");
    EXPECT_EQ(find("+2001").dcs, 0);
    EXPECT_EQ(find("+3002").charset, "GSM");
    EXPECT_EQ(find("+3002").dcs, 4);
    EXPECT_EQ(find("+3003").charset, "HEX");
    EXPECT_EQ(find("+3003").dcs, 8);
}

TEST_F(SmsEndToEnd, ASendInterfaceRequestReportsItsResult)
{
    ASSERT_NO_FATAL_FAILURE(expect_sent("/tmp/api-7-0-2", text_form("api", 0, "From the API", "+4001^|^+4002^|^", "", ""),
                                        to_each({"+4001", "+4002"}, "From the API"), true));
    // modemd reports "SMSGapi 7 0" at the end of the job: every part was sent.
    EXPECT_TRUE(unit_test::wait_until(
        [] { return file("/var/config/api.conf").find("last-done=7\n") != std::string::npos; }, kJobSeconds))
        << file("/var/config/api.conf") << diagnostics();
}

TEST_F(SmsEndToEnd, RequestsThatWaitForTheModemGoOutByPriority)
{
    // The first is handed over at once; the next two wait in the job
    // database while the modem is busy, and the urgent one goes first.
    const std::size_t before = network_count();
    EXPECT_EQ(send_request("/tmp/first-0-2", text_form("admin", 0, "First", "+5001^|^+5002^|^+5003^|^", "", "")), "");
    EXPECT_EQ(send_request("/tmp/low-0-1", text_form("admin", 0, "Low", "+5004^|^", "", "")), "OK");
    EXPECT_EQ(send_request("/tmp/urgent-0-3", text_form("admin", 0, "Urgent", "+5005^|^", "", "")), "OK");
    ASSERT_TRUE(wait_for_network(before + 5)) << diagnostics();
    EXPECT_EQ(as_sms(network_since(before)), (std::vector<Sms>{{"+5001", "First"},
                                                               {"+5002", "First"},
                                                               {"+5003", "First"},
                                                               {"+5005", "Urgent"},
                                                               {"+5004", "Low"}}));
}

TEST_F(SmsEndToEnd, ReceivedSmsReachTheInboxAndFireTheirTriggers)
{
    ASSERT_NO_FATAL_FAILURE(make_book());
    ASSERT_EQ(admin("add-sms trigger sms enc=0^|^2^|^JOIN^|^Welcome!^|^club]|[^|^NO^|^[null]]|[^|^"), "SUCCESS");
    ASSERT_EQ(admin("add-sms trigger auth-list Boss^|^+15550100^|^"), "SUCCESS");

    // Delivered directly: the broadcast goes to the group and a copy to the sender.
    std::size_t before = network_count();
    ASSERT_TRUE(sim_.deliver(incoming("+4900", "24/05/01,10:00:00+04", "join")));
    auto hand_off = next_hand_off();
    ASSERT_TRUE(hand_off) << diagnostics();
    EXPECT_EQ(hand_off->type, 1u);
    EXPECT_EQ(hand_off->record, record("+4900", "24/05/01", "10:00:00", "join"));
    EXPECT_EQ(hand_off->value, hand_off->record.size());
    ASSERT_TRUE(wait_for_network(before + 3)) << diagnostics();
    EXPECT_EQ(as_sms(network_since(before)), to_each({"+1001", "+1002", "+4900"}, "Welcome!"));

    // Stored on the SIM and announced: an action trigger from an authorised
    // sender adds an entry; the message leaves the modem's storage.
    ASSERT_GT(sim_.store(incoming("+15550100", "24/05/02,11:30:00-08", "ADDENTRY:Kim:+1777")), 0);
    hand_off = next_hand_off();
    ASSERT_TRUE(hand_off) << diagnostics();
    EXPECT_EQ(hand_off->record, record("+15550100", "24/05/02", "11:30:00", "ADDENTRY:Kim:+1777"));
    // The command after the record is answered after it was processed.
    EXPECT_EQ(entries_with_number("+1777"), "Kim^|^+1777^|^^|^\n");
    EXPECT_TRUE(unit_test::wait_until([&] { return sim_.request("messages SM") == std::string("OK total=0 start=0 count=0"); }))
        << sim_.request("messages SM").value_or("<no reply>");

    // The same trigger from a sender who is not authorised changes nothing.
    ASSERT_GT(sim_.store(incoming("+4999", "24/05/02,11:31:00+00", "ADDENTRY:Eve:+1666")), 0);
    hand_off = next_hand_off();
    ASSERT_TRUE(hand_off) << diagnostics();
    EXPECT_EQ(hand_off->record, record("+4999", "24/05/02", "11:31:00", "ADDENTRY:Eve:+1666"));
    EXPECT_EQ(entries_with_number("+1666"), "");

    // A UCS-2 message arrives as hexadecimal text with encoding 2.
    modemsim::SmsToModem unicode = incoming("+4901", "24/05/03,09:00:00+04", "");
    unicode.dcs = 8;
    unicode.ucs2_hex = "004800E9";
    ASSERT_TRUE(sim_.deliver(unicode));
    hand_off = next_hand_off();
    ASSERT_TRUE(hand_off) << diagnostics();
    EXPECT_EQ(hand_off->record, record("+4901", "24/05/03", "09:00:00", "004800E9", "2"));

    // Nothing else went out: no trigger fired for the last three.
    EXPECT_EQ(network_count(), before + 3);
}

TEST_F(SmsEndToEnd, TheTimeSettingsMessageSetsTheClockOnceAcrossModemRestarts)
{
    // SetUp saw it come back; the network got it to the unit's own number.
    const auto first = network_since(0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].number, kOwnNumber);
    EXPECT_EQ(first[0].text, kLoopBackText);
    // It came back from there, and the clock was set once from its date and time.
    const auto fields = fields_of(loop_back_.record);
    EXPECT_EQ(fields[0], "SMSG");
    EXPECT_EQ(fields[1], kOwnNumber);
    EXPECT_EQ(fields[5], "0");
    const auto calls = lines_of(kDateCalls);
    EXPECT_EQ(calls, std::vector<std::string>{clock_setting(fields[2], fields[3])});

    // A new modem process sends it again; it comes back and is stored, but
    // the clock is not set a second time.
    quillon::signal_processes_named("modemd", SIGKILL);
    ASSERT_TRUE(wait_for_network(2, kModemUpSeconds)) << diagnostics();
    const auto again = network_since(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].text, kLoopBackText);
    const auto hand_off = next_hand_off(kModemUpSeconds);
    ASSERT_TRUE(hand_off) << diagnostics();
    const auto returned = fields_of(hand_off->record);
    ASSERT_EQ(returned.size(), 6u) << hand_off->record;
    EXPECT_EQ(returned[1], kOwnNumber);
    EXPECT_EQ(returned[4], kLoopBackText);
    ASSERT_NE(admin("get-sms total-entries groups^|^"), "<no reply>");
    EXPECT_FALSE(unit_test::wait_until([] { return lines_of(kDateCalls).size() > 1; }, 2.0));
    EXPECT_EQ(lines_of(kDateCalls), calls);
}

} // namespace
