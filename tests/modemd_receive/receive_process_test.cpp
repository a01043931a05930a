// Receiving in the modem process against the modem simulator, at the unit's
// scaled time: messages delivered directly and stored on the modem reach
// dispatchd (played by the test on its socket) as exact "SMSG" records, are
// logged in the modem's receive log, and are acknowledged or deleted on the
// modem as the simulator's command log shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

#include "clock.h"
#include "files.h"
#include "modemd_harness.h"
#include "modemsim_client.h"
#include "unit_test_support.h"

namespace {

// Port on which the modem process takes datagrams; the reset test waits for it to open before it
// sends "cmd reset_modem".
constexpr std::uint16_t command_port = unit_test::modemd_command_port;

// Each test lets the simulator deliver, store or emit something and then checks two sides: the
// records that arrive on the test's dispatchd socket and the commands the simulator logged.
// Start-up already sends many of the same commands, so a test that looks for one of them again
// first notes commands().size() and searches from there.
class ReceivingModem : public unit_test::ModemdHarness {
protected:
    ReceivingModem() : ModemdHarness(MODEMSIM_PROGRAM) {}

    void listen() { listen_as_dispatchd(); }

    // Simulator and modem process up, the start-up's reset and listing done.
    void start(const std::vector<std::string>& simulator_options = {})
    {
        start_simulator(simulator_options);
        start_modemd();
        ASSERT_TRUE(wait_for_command("AT+CSQ")) << output();
    }

    // The next record dispatchd gets ("P_JB" is not one).
    std::optional<std::string> next_record(double timeout = 15)
    {
        // The timeout applies to each receive, so a skipped "P_JB" starts it afresh and the whole
        // wait can be longer than the value passed.
        while (auto message = dispatchd_->receive(timeout)) {
            if (*message != "P_JB")
                return message;
        }
        return std::nullopt;
    }

    long count(const std::string& line) const { return static_cast<long>(count_commands(line)); }
    // The modem has been quiet long enough for any pending exchange to end.
    void settle() { quillon::pause_seconds(40); }

    std::string output() const { return modemd_output(); }
};

// Sets sender, date and text and leaves the other fields at their defaults; tests that need
// another coding, a false length or a cut report change those fields afterwards.
modemsim::SmsToModem sms(const std::string& from, const std::string& date, const std::string& text)
{
    modemsim::SmsToModem message;
    message.from = from;
    message.date = date;
    message.text = text;
    return message;
}

TEST_F(ReceivingModem, DeliveredMessagesReachDispatchdAreLoggedAndAcknowledged)
{
    start();
    ASSERT_TRUE(sim_.deliver(sms("+15550001111", "24/01/02,10:20:30+04", "Hello there")));
    // 0x82 is e-acute in the PC character set (code page 437), so the record and the log line
    // below must hold 0xE9, its ISO 8859-1 code.
    ASSERT_TRUE(sim_.deliver(sms("+4477001", "24/01/03,23:59:01-20", "caf\x82!")));
    // The timestamp "24/01/02,10:20:30+04" is split at its comma into a date and a time field, and
    // the zone is dropped. The 0 after the text is the encoding.
    EXPECT_EQ(next_record(), "SMSG^|^+15550001111^|^24/01/02^|^10:20:30^|^Hello there^|^0^|^") << output();
    // The second comes once the first is acknowledged; the PC character is ISO 8859-1 now.
    EXPECT_EQ(next_record(), "SMSG^|^+4477001^|^24/01/03^|^23:59:01^|^caf\xe9!^|^0^|^") << output();
    EXPECT_TRUE(wait_for_command("AT+CNMA"));
    // The wait above is met by the first acknowledgement already; polling for a count of two
    // covers the second one as well, which may follow its record a little later.
    EXPECT_TRUE(unit_test::wait_until([&] { return count("AT+CNMA") == 2; }));

    const std::string log = unit_test::modem_log_path(0, "recv");
    EXPECT_TRUE(unit_test::wait_for_log_line(log, "recvlog: [RECV FROM] : +15550001111 : [MSG] : Hello there"));
    EXPECT_TRUE(unit_test::wait_for_log_line(log, "recvlog: [RECV FROM] : +4477001 : [MSG] : caf\xe9!"));
    // Nothing is left for the modem to store.
    EXPECT_EQ(sim_.status_value("ack_pending"), "0");
}

TEST_F(ReceivingModem, Ucs2MessagesKeepTheirDigitsAndCarryEncoding2)
{
    start();
    modemsim::SmsToModem message = sms("+15550001111", "24/01/02,10:20:30+04", "");
    message.dcs = 8;
    // The text goes to the simulator as hexadecimal digits, here "ABC". The record must carry the
    // same twelve digits undecoded, with encoding 2 in the field that is 0 for plain text.
    message.ucs2_hex = "004100420043";
    ASSERT_TRUE(sim_.deliver(message));
    EXPECT_EQ(next_record(), "SMSG^|^+15550001111^|^24/01/02^|^10:20:30^|^004100420043^|^2^|^") << output();
}

TEST_F(ReceivingModem, MultimediaNotificationsAndEmptyMessagesAreAcknowledgedAndDropped)
{
    start();
    // In this test dcs 245 together with fo 68 makes a message a multimedia notification; its text
    // is ordinary, so nothing but these two values can cause it to be dropped.
    modemsim::SmsToModem mms = sms("+15550001111", "24/01/02,10:20:30+04", "abc");
    mms.dcs = 245;
    mms.fo = 68;
    modemsim::SmsToModem empty = sms("+15550001111", "24/01/02,10:20:31+04", "x");
    // The length announced in the header is forced to 0 although the text is "x", so the message
    // counts as empty by its header.
    empty.length = 0;
    ASSERT_TRUE(sim_.deliver(mms));
    ASSERT_TRUE(sim_.deliver(empty));
    // This ordinary message is the marker: when it is the first record to arrive, the two before
    // it have produced none.
    ASSERT_TRUE(sim_.deliver(sms("+15550002222", "24/01/02,10:20:32+04", "after")));
    // The simulator holds each delivery until the one before is acknowledged.
    EXPECT_EQ(next_record(), "SMSG^|^+15550002222^|^24/01/02^|^10:20:32^|^after^|^0^|^") << output();
    // Three acknowledgements for one record: dropped messages must be acknowledged too, or the
    // simulator would hold back what follows them.
    EXPECT_TRUE(unit_test::wait_until([&] { return count("AT+CNMA") == 3; }));
}

TEST_F(ReceivingModem, AReportCutShortIsNotAcknowledgedAndIsReadFromStorageInstead)
{
    start();
    // A copy of the report the simulator sends for this message, needed just for its size.
    // Dropping the last six bytes takes "here" and the line end, which leaves "Hello t" against an
    // announced length of 11.
    const std::string report =
        "\r\n+CMT: \"+15550001111\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+12065550100\",145,11\r\nHello there\r\n";
    modemsim::SmsToModem message = sms("+15550001111", "24/01/02,10:20:30+04", "Hello there");
    message.cut = static_cast<long>(report.size()) - 6;
    const std::size_t before = commands().size();
    ASSERT_TRUE(sim_.deliver(message));
    // Without an acknowledgement the simulator stores it and notifies.
    EXPECT_EQ(next_record(), "SMSG^|^+15550001111^|^24/01/02^|^10:20:30^|^Hello there^|^0^|^") << output();
    // The deletion is the last step of reading from storage, so a log copied after it also holds
    // the read that came before.
    EXPECT_TRUE(wait_for_command("AT+CMGD=1", before));
    const auto log = commands();
    const std::vector<std::string> after(log.begin() + static_cast<long>(before), log.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), "AT+CNMA"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "AT+CMGR=1"), 1);
    // A cut text is no lost header: the initialisation is not sent again.
    EXPECT_EQ(std::count(after.begin(), after.end(), "AT+CSDH=1"), 0);
    // The message arrived twice, once cut and once from storage, but must be handed on once.
    EXPECT_FALSE(next_record(1).has_value());
}

TEST_F(ReceivingModem, AReportWithoutHeaderParametersReinitialisesTheModem)
{
    start();
    const std::size_t before = commands().size();
    // The header stops after the timestamp. The further parameters, the text length among them,
    // are what AT+CSDH=1 switches on, so their absence shows that the modem has lost its settings.
    ASSERT_TRUE(sim_.raw("\r\n+CMT: \"+15550001111\",,\"24/01/02,10:20:30+04\"\r\nhello\r\n"));
    // This is the last command of the sequence compared below; waiting for it ensures that the
    // copied log holds the sequence as a whole.
    ASSERT_TRUE(wait_for_command("AT+CNMI=2,2,0,0,0", before)) << output();
    const auto log = commands();
    const std::vector<std::string> after(log.begin() + static_cast<long>(before), log.end());
    // Compares the first eight commands after the report, so the initialisation must start at
    // once, in this order and with nothing in between. What follows it is left open.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 8),
              (std::vector<std::string>{"ATE0", "AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1",
                                        "AT+WIND=9", "AT+CNMI=2,2,0,0,0"}));
    EXPECT_EQ(std::count(after.begin(), after.end(), "AT+CNMA"), 0);
    EXPECT_FALSE(next_record(1).has_value());
}

TEST_F(ReceivingModem, ANotifiedStoredMessageIsReadHandedOnAndDeleted)
{
    start();
    const std::size_t before = commands().size();
    // store returns the place the message was given, from which the expected read and delete
    // commands are built.
    const int index = sim_.store(sms("+15550003333", "24/02/29,08:00:00+00", "stored one"), "SM");
    ASSERT_GT(index, 0);
    EXPECT_EQ(next_record(), "SMSG^|^+15550003333^|^24/02/29^|^08:00:00^|^stored one^|^0^|^") << output();
    const std::string read = "AT+CMGR=" + std::to_string(index);
    const std::string del = "AT+CMGD=" + std::to_string(index);
    ASSERT_TRUE(wait_for_command(del, before));
    const auto log = commands();
    // The message may be deleted only after it has been read. If the read were missing, find would
    // return the end of the log and the comparison would fail.
    EXPECT_LT(std::find(log.begin(), log.end(), read), std::find(log.begin(), log.end(), del));
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::modem_log_path(0, "recv"),
                                             "recvlog: [RECV FROM] : +15550003333 : [MSG] : stored one"));
    // Asks the simulator itself, so the test does not rest on the delete command having been sent
    // but on the message being gone.
    const auto listing = sim_.request("messages SM");
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->find("stored one"), std::string::npos) << *listing;
}

TEST_F(ReceivingModem, AResetListsAndEmptiesTheSimAndTheModemMemory)
{
    start();
    // The SIM is empty at this point, so the three messages must get the places 1 to 3, which the
    // expected commands below rely on.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(sim_.store(sms("+1555000000" + std::to_string(i), "24/01/0" + std::to_string(i) + ",09:00:00+00",
                                 "sim " + std::to_string(i)),
                             "SM", false),
                  i);
    // The modem memory numbers its places separately, so this message gets place 1 although the
    // SIM's place 1 is taken.
    ASSERT_EQ(sim_.store(sms("+15550000009", "24/01/09,09:00:00+00", "flash"), "ME", false), 1);
    // A datagram sent before the port is open would be lost, and the reset would never begin.
    ASSERT_TRUE(unit_test::wait_for_udp_port(command_port));
    const std::size_t before = commands().size();
    ASSERT_TRUE(unit_test::send_modemd_command("cmd reset_modem"));

    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) {
        // The longer timeout leaves room for the reset that comes before the listing.
        auto record = next_record(30);
        ASSERT_TRUE(record.has_value()) << output();
        got.push_back(*record);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "SMSG^|^+15550000001^|^24/01/01^|^09:00:00^|^sim 1^|^0^|^",
                       "SMSG^|^+15550000002^|^24/01/02^|^09:00:00^|^sim 2^|^0^|^",
                       "SMSG^|^+15550000003^|^24/01/03^|^09:00:00^|^sim 3^|^0^|^",
                       "SMSG^|^+15550000009^|^24/01/09^|^09:00:00^|^flash^|^0^|^",
                   }));
    // The search starts at the newest command, so the selection of the SIM that opens the listing
    // does not end the wait; the one that closes it does.
    ASSERT_TRUE(wait_for_command("AT+CPMS=\"SM\"", commands().size() - 1));
    const auto log = commands();
    std::vector<std::string> listing;
    // Keeps the message and storage commands. With the equals sign in the prefix, the query
    // "AT+CPMS?" is left out.
    for (auto it = log.begin() + static_cast<long>(before); it != log.end(); ++it)
        if (it->rfind("AT+CMG", 0) == 0 || it->rfind("AT+CPMS=", 0) == 0)
            listing.push_back(*it);
    // The prefix "AT+CMG" also matches "AT+CMGF=1" from the initialisation, so just the last 13
    // entries, the listing proper, are compared.
    const std::vector<std::string> tail(listing.end() - 13, listing.end());
    // Both storages are handled alike: select, list, then read and delete one message before the
    // next is read. The SIM is selected again at the end.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "AT+CPMS=\"SM\"", "AT+CMGL=\"REC UNREAD\"", "AT+CMGR=1", "AT+CMGD=1", "AT+CMGR=2",
                        "AT+CMGD=2", "AT+CMGR=3", "AT+CMGD=3", "AT+CPMS=\"ME\"", "AT+CMGL=\"REC UNREAD\"",
                        "AT+CMGR=1", "AT+CMGD=1", "AT+CPMS=\"SM\"",
                    }));
}

TEST_F(ReceivingModem, StoragesOnTheModemMemoryAreMovedToTheSimAndSaved)
{
    // The simulator starts with its storages on the modem memory, which the start-up has to
    // discover and change.
    start({"--storage", "ME"});
    const auto log = commands();
    const auto moved = std::find(log.begin(), log.end(), "AT+CPMS=\"SM\",\"SM\",\"SM\"");
    ASSERT_NE(moved, log.end());
    ASSERT_NE(moved + 1, log.end());
    // The save must follow the change directly: AT&W stores the current settings, so sent earlier
    // it would keep the old ones.
    EXPECT_EQ(*(moved + 1), "AT&W");
    EXPECT_EQ(*(moved - 1), "AT+CPMS?");
}

TEST_F(ReceivingModem, MessagesStayOnTheModemWhileDispatchdIsAway)
{
    start();
    // Closes the test's socket, so the modem process has nobody to hand a record to.
    dispatchd_.reset();
    const std::size_t before = commands().size();
    ASSERT_TRUE(sim_.deliver(sms("+15550004444", "24/03/01,12:00:00+00", "keep me")));
    // Not acknowledged: stored by the simulator, read, and left there.
    ASSERT_TRUE(wait_for_command("AT+CMGR=1", before, 30)) << output();
    // That a command is not sent cannot be waited for, so the line is given time in which a late
    // acknowledgement or deletion would show.
    settle();
    EXPECT_EQ(count("AT+CNMA"), 0);
    EXPECT_EQ(count("AT+CMGD=1"), 0);

    // The socket must be back before the reset, whose listing finds the stored message and hands
    // it on.
    listen();
    ASSERT_TRUE(unit_test::send_modemd_command("cmd reset_modem"));
    EXPECT_EQ(next_record(30), "SMSG^|^+15550004444^|^24/03/01^|^12:00:00^|^keep me^|^0^|^") << output();
    EXPECT_TRUE(wait_for_command("AT+CMGD=1", before));
}

TEST_F(ReceivingModem, ReportsQuotedInMessageTextsAreHandedOnAndActOnNothing)
{
    start();
    // The readiness flag lives in shared memory written by another process. It is attached
    // read-only here and read through a volatile pointer, so each poll looks at the memory again.
    void* attached = shmat(ready_id_, nullptr, SHM_RDONLY);
    ASSERT_NE(attached, reinterpret_cast<void*>(-1));
    const volatile char* ready = static_cast<const volatile char*>(attached);
    // The flag must be '1' before the texts arrive; otherwise finding '1' at the end would not
    // show that they left it alone.
    ASSERT_TRUE(unit_test::wait_until([&] { return *ready == '1'; })) << output();
    const std::size_t before = commands().size();

    // Stored and notified, one after the other: each is read from place 1.
    const std::string quoted_cmt =
        "+CMT: \"+19998887777\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+12065550100\",145,2\r\nhi";
    // Takes a fresh copy of the log on each call and counts from the noted position; the min keeps
    // the start within the copy.
    const auto count_since = [&](const std::string& line) {
        const auto log = commands();
        return std::count(log.begin() + static_cast<long>(std::min(before, log.size())), log.end(), line);
    };
    // Taken for real reports, these would clear the readiness flag, cause a read of place 5, and
    // be acknowledged as a delivery. The last one has a line end inside, so its "+CMT" header is
    // followed by a text line as in a true report.
    const std::string texts[] = {"+WIND: 0", "+CMTI: \"SM\",5", quoted_cmt};
    long deleted = 0;
    for (const std::string& text : texts) {
        ASSERT_EQ(sim_.store(sms("+15550003333", "24/02/29,08:00:00+00", text), "SM"), 1);
        EXPECT_EQ(next_record(), "SMSG^|^+15550003333^|^24/02/29^|^08:00:00^|^" + text + "^|^0^|^") << output();
        ++deleted;
        // The deletion frees place 1, which the next store is expected to get again. The count
        // grows from pass to pass because the noted position stays the same.
        ASSERT_TRUE(unit_test::wait_until([&] { return count_since("AT+CMGD=1") == deleted; })) << output();
    }
    // Delivered directly.
    ASSERT_TRUE(sim_.deliver(sms("+15550004444", "24/03/01,12:00:00+00", "+WIND: 0")));
    EXPECT_EQ(next_record(), "SMSG^|^+15550004444^|^24/03/01^|^12:00:00^|^+WIND: 0^|^0^|^") << output();
    settle();

    EXPECT_EQ(*ready, '1');
    EXPECT_FALSE(next_record(1).has_value());
    EXPECT_EQ(count_since("AT+CMGR=5"), 0);
    // One read for each of the three stored messages; the delivered one needs none.
    EXPECT_EQ(count_since("AT+CMGR=1"), 3);
    // Only the delivered message is acknowledged: no quoted one was taken for a delivery.
    EXPECT_EQ(count_since("AT+CNMA"), 1);

    // The modem's own report still counts.
    ASSERT_TRUE(sim_.wind(0));
    EXPECT_TRUE(unit_test::wait_until([&] { return *ready == '0'; })) << output();
    shmdt(attached);
}

TEST_F(ReceivingModem, NotificationsBeyondIndex99AreLeftForTheListing)
{
    start();
    const std::size_t before = commands().size();
    // Both notifications go out together with place 150 first, so by the time place 5 is read the
    // other one has had its turn.
    ASSERT_TRUE(sim_.raw("\r\n+CMTI: \"SM\",150\r\n\r\n+CMTI: \"SM\",5\r\n"));
    ASSERT_TRUE(wait_for_command("AT+CMGR=5", before)) << output();
    // The place is empty: the simulator says so, and it is deleted.
    EXPECT_TRUE(wait_for_command("AT+CMGD=5", before));
    EXPECT_EQ(count("AT+CMGR=150"), 0);
}

} // namespace
