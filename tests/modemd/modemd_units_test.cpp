// The modem process's units called directly: the command datagrams, the pid
// table record, the serial line and the AT exchange over a pseudo-terminal
// whose other end the test plays as the modem, the SIM reports, the timer,
// the statistics file, the unfinished-jobs file and the dialing limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clock.h"
#include "datagrams.h"
#include "files.h"
#include "modem_status.h"
#include "process_loop.h"
#include "receive_stored_sms.h"
#include "records.h"
#include "send_queue.h"
#include "send_sms.h"
#include "unit_files.h"
#include "utilities.h"

namespace {

// The session the units under test are handed, as the process loop would
// hand it; each fixture starts a fresh one.
modemd::ModemSession session;

// Puts the shared session back to its defaults. The order matters: the assignment replaces the
// whole object, its unsolicited-report handler included, so the handler has to be installed
// afterwards or reports would reach nobody.
void fresh_session()
{
    session = modemd::ModemSession{};
    modemd::install_unsolicited_handler(session);
}

TEST(PidTable, RecordHoldsPathPidAndDialOutFlagBigEndian)
{
    const std::string bytes = modemd::pid_record("/dev/ttyS0", 0x1234);
    unit_test::BigEndianReader record(bytes);
    // Sixteen bytes of path and two 16-bit numbers make 16 + 2 + 2 = 20. The reads below take the
    // fields in that order, so each check also depends on the one before it having used the right
    // width.
    EXPECT_EQ(record.remaining(), 20u);
    EXPECT_EQ(record.text(16), "/dev/ttyS0");
    EXPECT_EQ(record.u16(), 0x1234);
    EXPECT_EQ(record.u16(), 0);

    // A path that does not fit is cut, and its field stays terminated.
    const std::string long_record = modemd::pid_record("/dev/a-very-long-device", 7);
    // The field keeps 15 characters and a terminator: "/dev/a-very-lon" is 5 + 10 = 15 bytes, and
    // the sixteenth is the zero. The expected string is built with an explicit length of 16,
    // because without it the constructor would stop at that zero.
    ASSERT_EQ(long_record.size(), 20u);
    EXPECT_EQ(long_record.substr(0, 16), std::string("/dev/a-very-lon\0", 16));
}

TEST(Leds, StrengthLightsPinsAboveTheirLimitsAndBelow50)
{
    struct Case {
        int strength;
        bool pin7, pin8, pin9;
    };
    // The strengths sit on both sides of each step: pin 7 lights from 7, pin 8 from 15, pin 9 from
    // 24, and at 50 all three go dark again. So 49 still lights everything, while 99 lights
    // nothing.
    const Case cases[] = {
        {0, false, false, false},  {6, false, false, false}, {7, true, false, false},  {14, true, false, false},
        {15, true, true, false},   {23, true, true, false},  {24, true, true, true},   {31, true, true, true},
        {49, true, true, true},    {50, false, false, false}, {99, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modemd::led_lit(0, c.strength), c.pin7) << c.strength;
        EXPECT_EQ(modemd::led_lit(1, c.strength), c.pin8) << c.strength;
        EXPECT_EQ(modemd::led_lit(2, c.strength), c.pin9) << c.strength;
    }
}

TEST(SerialSpeed, KnownRatesSelectTheirCodeAndAnythingElse115200)
{
    // A rate without a code of its own is not refused but falls back to 115200. That covers 0, a
    // plausible but unlisted rate such as 14400, and a negative number.
    EXPECT_EQ(modemd::speed_code_for(0), static_cast<unsigned>(B115200));
    EXPECT_EQ(modemd::speed_code_for(9600), static_cast<unsigned>(B9600));
    EXPECT_EQ(modemd::speed_code_for(921600), static_cast<unsigned>(B921600));
    EXPECT_EQ(modemd::speed_code_for(14400), static_cast<unsigned>(B115200));
    EXPECT_EQ(modemd::speed_code_for(-1), static_cast<unsigned>(B115200));
}

TEST(Responses, FinalResultCodesAreRecognised)
{
    // `size` is the capacity of the buffer the text is collected in, and `pattern` is an answer
    // that must be seen first, or null. An outcome of 1 means the answer is complete, 0 means keep
    // reading, and -1 means an error answer or a full buffer.
    struct Case {
        std::string text;
        const char* pattern;
        int size;
        int outcome;
    };
    // The announced length decides what belongs to a message. With 9 announced, "hi\r\nOK\r\nx" is
    // 2 + 2 + 2 + 2 + 1 = 9 bytes, so its OK is text and only the OK behind it ends the answer.
    // "hi\r\nERROR" is 9 bytes as well, so that error is text too. In the last two cases a buffer
    // of 64 counts as full at 62 bytes, two below its size, while 61 still leaves room.
    const Case cases[] = {
        {"\r\nOK\r\n", nullptr, 2048, 1},
        {"\r\n+CSQ: 20,0\r\n\r\nOK\r\n", nullptr, 2048, 1},
        {"OK", nullptr, 2048, 0},
        {"\r\nERROR\r\n", nullptr, 2048, -1},
        {"\r\n+CMS ERROR: 512\r\n", nullptr, 2048, -1},
        {"\r\n+CME ERROR: 10\r\n", nullptr, 2048, -1},
        {"\r\n+CMGR: \"REC UNREAD\"\r\n", "+CMGR:", 2048, 0},
        {"\r\nOK\r\n\r\n+CMGR: \"x\"\r\n", "+CMGR:", 2048, 0},
        {"\r\n+CMGR: \"x\"\r\nhi\r\n\r\nOK\r\n", "+CMGR:", 2048, 1},
        // An OK inside a text ends nothing, neither before the text is all there nor after.
        {"\r\n+CMGR: \"x\",145,9\r\nhi\r\nOK\r\n", "+CMGR:", 2048, 0},
        {"\r\n+CMGR: \"x\",145,9\r\nhi\r\nOK\r\nx", "+CMGR:", 2048, 0},
        {"\r\n+CMGR: \"x\",145,9\r\nhi\r\nOK\r\nx\r\n\r\nOK\r\n", "+CMGR:", 2048, 1},
        {"\r\n+CMGR: \"x\",145,9\r\nhi\r\nERROR\r\n", "+CMGR:", 2048, 0},
        {std::string(62, 'x'), nullptr, 64, -1},
        {std::string(61, 'x'), nullptr, 64, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modemd::classify_response(c.text.c_str(), c.text.size(), c.size, c.pattern), c.outcome) << c.text;
}

// Message headers as the modem writes them, with full header parameters
// (the last field announces the text's length) and without.
std::string cmt_header(int length, int dcs = 0)
{
    // `dcs` fills the data coding field after "145,4,0,". With 8, which marks UCS-2, the text
    // arrives as hexadecimal digits, four for each character, so an announced length of 1 goes
    // with four characters on the line.
    return "+CMT: \"+15550001111\",,\"24/01/02,10:20:30+04\",145,4,0," + std::to_string(dcs) +
           ",\"+12065550100\",145," + std::to_string(length);
}
std::string cmgr_header(int length)
{
    return "+CMGR: \"REC UNREAD\",\"+15550001111\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+12065550100\",145," +
           std::to_string(length);
}
// This form has no length field, so where the text ends can only be told from the final answer
// that follows it.
const std::string short_cmgr_header = "+CMGR: \"REC UNREAD\",\"+15550001111\",,\"24/01/02,10:20:30+04\"";
std::string cmgl_header(int index, int length)
{
    // In a listing header the length comes directly after the address type 145, without the fields
    // that a delivered or singly read message has in between.
    return "+CMGL: " + std::to_string(index) + ",\"REC UNREAD\",\"+15550001111\",,\"24/01/02,10:20:30+04\",145," +
           std::to_string(length);
}
std::string short_cmgl_header(int index)
{
    return "+CMGL: " + std::to_string(index) + ",\"REC UNREAD\",\"+15550001111\",,\"24/01/02,10:20:30+04\"";
}
// A text that quotes a whole delivered message, header and all.
const std::string quoted_cmt = cmt_header(2) + "\r\nhi";

// Copies each line that `report_lines` yields into a string of its own, so that the result no
// longer refers to the characters of `text` and can be compared with a list of expected strings as
// a whole.
std::vector<std::string> report_lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string_view line : modemd::report_lines(text.c_str()))
        lines.emplace_back(line);
    return lines;
}

TEST(ReportLines, AreTheModemsOwnLinesWithoutTheTextsOfMessages)
{
    using Lines = std::vector<std::string>;
    // `lines` holds everything that should remain, in order: headers, reports and final answers,
    // but neither message texts nor blank lines. An ordinary line is kept whole, so "xx +WIND: 0"
    // stays one line that merely contains a report's words.
    struct Case {
        std::string name;
        std::string text;
        Lines lines;
    };
    // The announced lengths are counted to the byte, line ends included, so a changed text needs a
    // new number. "+WIND: 0" is 8. "hi\r\n+CMTI: \"SM\",5" is 2 + 2 + 13 = 17. The text quoting a
    // final answer is 1 + 4 + 2 + 4 + 8 = 19. The listing's second text is 10 + 2 + 13 = 25. The
    // cases announcing 30, 20 and 11 deliberately promise more than arrives.
    const Case cases[] = {
        // The modem's own output, reports in the middle of an answer too.
        {"answer with a notification in it", "\r\n+CMTI: \"SM\",3\r\n\r\n+CSQ: 20,0\r\n\r\nOK\r\n",
         Lines{"+CMTI: \"SM\",3", "+CSQ: 20,0", "OK"}},
        {"a report at the very start", "+CMTI: \"SM\",9", Lines{"+CMTI: \"SM\",9"}},
        {"a read begun inside a line end", "\n+WIND: 4\r\n", Lines{"+WIND: 4"}},
        {"nothing", "", Lines{}},
        {"a report inside a line is no report", "xx +WIND: 0\r\n", Lines{"xx +WIND: 0"}},

        // Stored messages: the text follows the header.
        {"stored text quoting a report",
         "\r\n" + cmgr_header(8) + "\r\n+WIND: 0\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",4\r\n",
         Lines{cmgr_header(8), "OK", "+CMTI: \"SM\",4"}},
        {"stored text of several lines", cmgr_header(17) + "\r\nhi\r\n+CMTI: \"SM\",5\r\n\r\nOK\r\n",
         Lines{cmgr_header(17), "OK"}},
        {"stored text quoting a whole delivered message",
         cmgr_header(static_cast<int>(quoted_cmt.size())) + "\r\n" + quoted_cmt + "\r\n\r\nOK\r\n",
         Lines{cmgr_header(static_cast<int>(quoted_cmt.size())), "OK"}},
        {"stored text that quotes the final answer", cmgr_header(19) + "\r\nx\r\n\r\nOK\r\n\r\n+WIND: 0\r\n\r\nOK\r\n",
         Lines{cmgr_header(19), "OK"}},
        {"without header parameters the text runs to the final answer",
         short_cmgr_header + "\r\nhi\r\n+WIND: 0\r\n\r\nOK\r\n\r\n+WIND: 1\r\n",
         Lines{short_cmgr_header, "OK", "+WIND: 1"}},
        {"an empty stored text", cmgr_header(0) + "\r\n\r\nOK\r\n", Lines{cmgr_header(0), "OK"}},
        {"a stored answer cut inside its text", cmgr_header(20) + "\r\n+WIND: 0", Lines{cmgr_header(20)}},

        // Listings: each entry's text after its header.
        {"listing whose texts quote entries and reports",
         "\r\n" + cmgl_header(1, 3) + "\r\nm1!\r\n" + cmgl_header(2, 25) + "\r\n+CMGL: 9,x\r\n+CMTI: \"SM\",5\r\n" +
             cmgl_header(3, 8) + "\r\n+WIND: 0\r\n\r\nOK\r\n",
         Lines{cmgl_header(1, 3), cmgl_header(2, 25), cmgl_header(3, 8), "OK"}},
        {"listing without header parameters",
         short_cmgl_header(1) + "\r\n+CMTI: \"SM\",5\r\n" + short_cmgl_header(2) + "\r\nx\r\n\r\nOK\r\n",
         Lines{short_cmgl_header(1), short_cmgl_header(2), "OK"}},

        // Delivered messages.
        {"delivered text quoting a report", "\r\n" + cmt_header(8) + "\r\n+WIND: 0\r\n\r\n+WIND: 4\r\n",
         Lines{cmt_header(8), "+WIND: 4"}},
        {"delivered text quoting a delivered message",
         "\r\n" + cmt_header(static_cast<int>(quoted_cmt.size())) + "\r\n" + quoted_cmt + "\r\n",
         Lines{cmt_header(static_cast<int>(quoted_cmt.size()))}},
        {"two delivered messages", "\r\n" + cmt_header(5) + "\r\nfirst\r\n\r\n" + cmt_header(6) + "\r\nsecond\r\n",
         Lines{cmt_header(5), cmt_header(6)}},
        {"UCS-2 digits are longer than their count", cmt_header(1, 8) + "\r\n00E9\r\n+CMTI: \"SM\",2\r\n",
         Lines{cmt_header(1, 8), "+CMTI: \"SM\",2"}},
        {"an empty delivered text", cmt_header(0) + "\r\n\r\n+CMTI: \"SM\",2\r\n", Lines{cmt_header(0), "+CMTI: \"SM\",2"}},
        {"an empty text without its line", cmt_header(0) + "\r\n+CMTI: \"SM\",2\r\n",
         Lines{cmt_header(0), "+CMTI: \"SM\",2"}},
        {"a text shorter than announced is one line", cmt_header(30) + "\r\nhello\r\n+CMTI: \"SM\",2\r\n",
         Lines{cmt_header(30), "+CMTI: \"SM\",2"}},
        {"a report cut inside its text", "\r\n" + cmt_header(11) + "\r\nHello", Lines{cmt_header(11)}},
    };
    // Whole lists are compared, so a quoted line that slips through fails the case just as a lost
    // report does, and so does a change of order.
    for (const Case& c : cases)
        EXPECT_EQ(report_lines_of(c.text), c.lines) << c.name;
}

TEST(ReportLines, AReportIsFoundWhereItsLineStarts)
{
    // The 8 announced bytes cover exactly the first "+WIND: 0", so that one is message text, while
    // "+WIND: 1" stands on a line of the modem's own after the final answer.
    const std::string text = "\r\n" + cmgr_header(8) + "\r\n+WIND: 0\r\n\r\nOK\r\n\r\n+WIND: 1\r\n";
    const char* found = modemd::find_report(text.c_str(), "+WIND: 1");
    ASSERT_NE(found, nullptr);
    // The result points into the caller's text rather than at a copy, so the offset can be
    // checked, and the pointer is only good for as long as that text lives.
    EXPECT_EQ(found - text.c_str(), static_cast<long>(text.find("+WIND: 1")));
    EXPECT_EQ(modemd::find_report(text.c_str(), "+WIND: 0"), nullptr);
    // A sender's name in a header is no report either.
    EXPECT_EQ(modemd::find_report("+CMT: \"+WIND: 0\",,\"24/01/02,10:20:30+04\"\r\nhi\r\n", "+WIND: 0"), nullptr);
    // A null text is accepted and counts as containing no report.
    EXPECT_EQ(modemd::find_report(nullptr, "+WIND: 0"), nullptr);
}

TEST(LineClaim, HoldsTheLineUntilItEndsAndLeavesAClaimAroundItHeld)
{
    modemd::ModemSession line_owner;
    EXPECT_FALSE(line_owner.line_busy());
    {
        const modemd::LineClaim outer(line_owner);
        EXPECT_TRUE(outer.took_free_line());
        {
            // The line is already claimed, so this claim takes nothing and its end must release
            // nothing. If it freed the line, a command issued inside another exchange would leave
            // the outer one unprotected for its remaining steps.
            const modemd::LineClaim inner(line_owner);
            EXPECT_FALSE(inner.took_free_line());
            EXPECT_TRUE(line_owner.line_busy());
        }
        EXPECT_TRUE(line_owner.line_busy());
    }
    EXPECT_FALSE(line_owner.line_busy());
}

TEST(UnsolicitedReports, AreHandedToTheInstalledHandlerOnlyFromTheModemsOwnLines)
{
    modemd::ModemSession watched;
    std::vector<std::string> handed;
    // The handler records what it is given in `handed`. It captures that vector by reference, so
    // the loop below can empty it before each case.
    watched.set_unsolicited_handler([&handed](const char* text) { handed.emplace_back(text); });
    struct Case {
        std::string text;
        bool handed;
    };
    const Case cases[] = {
        {"\r\n+CMTI: \"SM\",3\r\n", true},
        {"\r\n+CMT: \"+1\",,\"24/01/02,10:20:30+04\"\r\nhi\r\n", true},
        {"\r\nOK\r\n\r\n+WIND: 4\r\n", true},
        {"\r\n+CDS: 6,1\r\n", true},
        {"\r\nOK\r\n", false},
        {"\r\n+CSQ: 20,0\r\n\r\nOK\r\n", false},
        // A stored message's text that quotes a notification is no report.
        {"\r\n" + cmgr_header(16) + "\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        handed.clear();
        modemd::check_response_for_events(watched, c.text.c_str());
        // The handler receives the complete text and not just the line with the report, and it is
        // called once for a text. A final answer before the report, as in the "+WIND: 4" case,
        // does not hide it.
        EXPECT_EQ(handed, c.handed ? std::vector<std::string>{c.text} : std::vector<std::string>{}) << c.text;
    }
    // The line acts on nothing itself: without a handler a SIM report
    // leaves the status as it was.
    modemd::ModemSession unwatched;
    // Starts out true so that acting on "+WIND: 0", which would turn it off, could be noticed.
    unwatched.status.allow_send = true;
    modemd::check_response_for_events(unwatched, "\r\n+WIND: 0\r\n");
    EXPECT_TRUE(unwatched.status.allow_send);
}

TEST(DialingLimit, IsReadFromTheFirstDecidingLine)
{
    struct Case {
        const char* content;
        int limit;
    };
    // Reading stops at the first line that settles the limit. "int-dialing=disable" settles it as
    // 0, and "max-digits" settles it with its number, so 9 wins over a later disable.
    // "int-dialing=enable" settles nothing by itself, and the reader goes on to find 12.
    const Case cases[] = {
        {"int-dialing=disable\nmax-digits=0\n", 0},
        {"int-dialing=enable\nmax-digits=12\n", 12},
        {"max-digits=9\nint-dialing=disable\n", 9},
        {"other=1\n", 33},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(quillon::write_file(modemd::international_dialing_file, c.content));
        // 33 occurs in none of the contents, so finding it afterwards proves that a file without a
        // deciding line leaves the old limit alone.
        session.status.max_digits = 33;
        modemd::read_international_dialing(session);
        EXPECT_EQ(session.status.max_digits, c.limit) << c.content;
    }
    // With the file gone the limit is likewise kept, here 5, and does not fall back to 0 or to
    // some default.
    quillon::remove_file(modemd::international_dialing_file);
    session.status.max_digits = 5;
    modemd::read_international_dialing(session);
    EXPECT_EQ(session.status.max_digits, 5);
}

// Gives every test a fresh session, empty queues and a readiness byte of its own. The modem starts
// as not ready, and delivered messages are allowed. No serial line is opened here; the derived
// fixture adds one.
class ModemUnits : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        fresh_session();
        // A fresh session is not enough: the send queue and the queue of stored-message
        // notifications are read without naming a session, so entries left by an earlier test
        // would still be there.
        modemd::clear_send_queue(session);
        modemd::cmti_queue_clear();
        session.status.allow_send = false;
        session.status.check_stored_pending = false;
        session.status.cmt_allowed = true;
        modemd::attach_modem_ready_byte(&ready_byte_);
        ready_byte_ = '0';
    }
    // The attached byte is a member of this fixture, which is destroyed after each test. Detaching
    // it keeps the units from writing through a pointer to an object that no longer exists.
    void TearDown() override { modemd::attach_modem_ready_byte(nullptr); }

    // Holds the character '0' or '1', not the number. The units change it through the pointer
    // attached in SetUp.
    volatile char ready_byte_ = '0';
};

TEST_F(ModemUnits, SimReportsDisableTheModem)
{
    ready_byte_ = '1';
    session.status.allow_send = true;
    // Zero is far from the present time, so the comparison below can only succeed if the report
    // stamped the moment of disabling.
    session.status.last_disable_time = 0;
    modemd::update_sim_status(session, "\r\n+WIND: 0\r\n");
    EXPECT_FALSE(session.status.allow_send);
    EXPECT_EQ(ready_byte_, '0');
    EXPECT_STREQ(modemd::sim_status.get(), "Disabled - No SIM");
    // The stamp was taken slightly before this second look at the clock. The allowance is
    // multiplied by the time scale because the unit's seconds pass at the scaled rate.
    EXPECT_NEAR(session.status.last_disable_time, modemd::wall_clock_seconds(), 5 * quillon::time_scale());

    // Both flags are raised again by hand; otherwise the second report would find the modem
    // already disabled and its own effect could not be told from that of the first.
    session.status.allow_send = true;
    ready_byte_ = '1';
    modemd::update_sim_status(session, "\r\n+WIND: 1\r\n");
    EXPECT_FALSE(session.status.allow_send);
    EXPECT_EQ(ready_byte_, '0');
    EXPECT_STREQ(modemd::sim_status.get(), "Disabled - SIM Inactive");

    // Text without a report changes nothing.
    modemd::update_sim_status(session, "\r\n+WIND: 7\r\n");
    EXPECT_STREQ(modemd::sim_status.get(), "Disabled - SIM Inactive");
}

TEST_F(ModemUnits, ReportsQuotedInMessageTextsChangeNothing)
{
    // Each length again covers the quoted reports completely. In the second text "hi", a line end,
    // "+WIND: 1", another line end and the notification make 2 + 2 + 8 + 2 + 13 = 27 bytes.
    const std::string texts[] = {
        "\r\n" + cmgr_header(8) + "\r\n+WIND: 0\r\n\r\nOK\r\n",
        "\r\n" + cmgr_header(27) + "\r\nhi\r\n+WIND: 1\r\n+CMTI: \"SM\",5\r\n\r\nOK\r\n",
        "\r\n" + cmgl_header(1, 8) + "\r\n+WIND: 0\r\n\r\nOK\r\n",
        "\r\n" + cmt_header(8) + "\r\n+WIND: 0\r\n",
    };
    for (const std::string& text : texts) {
        // Everything is set to the enabled state before each text, since a quoted report that was
        // wrongly obeyed would show as a change away from it.
        ready_byte_ = '1';
        session.status.allow_send = true;
        modemd::sim_status.set("Enabled");
        // No sending of messages or acknowledgements here: only the checks.
        session.status.cmt_allowed = false;
        modemd::check_response_for_events(session, text.c_str());
        EXPECT_TRUE(session.status.allow_send) << text;
        EXPECT_EQ(ready_byte_, '1') << text;
        EXPECT_STREQ(modemd::sim_status.get(), "Enabled") << text;
        EXPECT_EQ(modemd::cmti_queue(), "") << text;
    }

    // The modem's own reports behind a message still count.
    modemd::check_response_for_events(session, 
        ("\r\n" + cmgr_header(8) + "\r\n+WIND: 0\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",5\r\n\r\n+WIND: 1\r\n").c_str());
    // The three reports lead to different results, which shows which were obeyed: the quoted
    // "+WIND: 0" would have given "Disabled - No SIM", the real "+WIND: 1" gives "Disabled - SIM
    // Inactive", and the notification queues its index as "5,".
    EXPECT_FALSE(session.status.allow_send);
    EXPECT_EQ(ready_byte_, '0');
    EXPECT_STREQ(modemd::sim_status.get(), "Disabled - SIM Inactive");
    EXPECT_EQ(modemd::cmti_queue(), "5,");
    modemd::cmti_queue_clear();
}

TEST_F(ModemUnits, WatchdogWaitsTenMinutesAndRestartsItsIntervalAfterAClockStep)
{
    const double now = modemd::wall_clock_seconds();
    // Within the first 600 seconds nothing happens and the interval stays.
    session.status.last_disable_time = now - 300;
    modemd::check_allow_send_timeout(session);
    // Exact comparison of the doubles is intended: 300 seconds are below the limit of 600, so the
    // value must not have been written at all.
    EXPECT_EQ(session.status.last_disable_time, now - 300);

    // A clock stepped backwards or far forwards only restarts the interval.
    for (double start : {now + 500, now - 5000}) {
        // The first start lies 500 seconds ahead and gives a negative wait; the second gives a
        // wait of 5000 seconds, far past the limit of 600. Both are taken as a change of the
        // clock, and the interval begins again at the present time.
        session.status.last_disable_time = start;
        modemd::check_allow_send_timeout(session);
        EXPECT_NEAR(session.status.last_disable_time, modemd::wall_clock_seconds(), 5 * quillon::time_scale());
    }

    // Ready: the watchdog does not look.
    session.status.allow_send = true;
    // The same start that was replaced in the loop above now stays, because `allow_send` is set
    // and the interval only matters while the modem is not ready.
    session.status.last_disable_time = now - 5000;
    modemd::check_allow_send_timeout(session);
    EXPECT_EQ(session.status.last_disable_time, now - 5000);
}

TEST_F(ModemUnits, TimerTicksQueueTheSignalRequestUpdateRatesAndAskForStoredMessages)
{
    session.counters.tick_counter = 2;
    session.counters.sent_count = 90;
    session.counters.recv_count = 7;
    session.counters.fail_count = 3;
    // The signal handler only notes the tick. Queueing, rates and counters are the work of
    // `service_timer_ticks`, which the loop calls outside signal context, and so the two calls go
    // together.
    modemd::signal_strength_timer_handler(SIGALRM);
    modemd::service_timer_ticks(session);
    // The rates are whole numbers: 90 sent messages give 45, and 7 received give 3, with the half
    // dropped. The counts then return to zero, so the next interval starts afresh.
    EXPECT_EQ(modemd::send_rate, 45);
    EXPECT_EQ(modemd::recv_rate, 3);
    EXPECT_EQ(session.counters.sent_count, 0);
    EXPECT_EQ(session.counters.recv_count, 0);
    EXPECT_EQ(session.counters.fail_count, 0);
    ASSERT_EQ(modemd::send_queue_length(), 1u);
    EXPECT_EQ(modemd::send_queue_head().filename, modemd::signal_strength_job);
    EXPECT_FALSE(session.status.check_stored_pending);

    // Ticks counted while the loop was busy are all served; the ninth tick
    // of the process asks for the stored messages.
    for (int i = 0; i < 7; ++i)
        modemd::signal_strength_timer_handler(SIGALRM);
    modemd::service_timer_ticks(session);
    // Every tick adds a signal request of its own, even when one is still waiting: 1 from before
    // and 7 from this round make 8.
    EXPECT_EQ(modemd::send_queue_length(), 8u);
    EXPECT_FALSE(session.status.check_stored_pending);
    modemd::signal_strength_timer_handler(SIGALRM);
    modemd::service_timer_ticks(session);
    // Nine ticks have taken the counter from 2 to 20, which is 2 for each.
    EXPECT_EQ(session.counters.tick_counter, 20);
    EXPECT_TRUE(session.status.check_stored_pending);
}

TEST_F(ModemUnits, StatisticsFileIsWrittenWholeAndRestored)
{
    modemd::sigVal.set("17");
    modemd::smsCount = 5;
    modemd::send_rate = 45;
    modemd::recv_rate = 2;
    modemd::sim_status.set("Enabled");
    // `write_stats_file` has the signature of a signal handler and cannot be told which modem it
    // serves, so the modem number is given here first.
    modemd::prepare_stats_file(0);
    modemd::write_stats_file(SIGUSR1);

    std::string content;
    ASSERT_TRUE(quillon::read_file("/var/run/sms_stats_modem0", content));
    EXPECT_EQ(content, "sigVal=17\nsmsCount=5\nsend_rate=45\nrecv_rate=2\nsim_status=Enabled\n");

    // The values are overwritten before reading, so that finding the old ones again shows they
    // came from the file and were not simply still in memory.
    modemd::sigVal.set("0");
    modemd::smsCount = 0;
    modemd::send_rate = 0;
    modemd::recv_rate = 0;
    modemd::sim_status.set("Disabled - No SIM");
    modemd::read_stats_file(0);
    EXPECT_STREQ(modemd::sigVal.get(), "17");
    EXPECT_EQ(modemd::smsCount, 5);
    EXPECT_EQ(modemd::send_rate, 45);
    EXPECT_EQ(modemd::recv_rate, 2);
    EXPECT_STREQ(modemd::sim_status.get(), "Enabled");

    // A status longer than 29 characters is cut on restore; a missing key keeps its value.
    ASSERT_TRUE(quillon::write_file("/var/run/sms_stats_modem0",
                                    "smsCount=9\nsim_status=Disabled - SIM Inactive and more text\n"));
    // This file has no "sigVal" line, so 17 stays from the restore before. The status is cut after
    // "Disabled - SIM Inactive and m", which is exactly 29 characters.
    modemd::read_stats_file(0);
    EXPECT_EQ(modemd::smsCount, 9);
    EXPECT_STREQ(modemd::sigVal.get(), "17");
    EXPECT_STREQ(modemd::sim_status.get(), "Disabled - SIM Inactive and m");
}

TEST_F(ModemUnits, UnfinishedJobsAreKeptUntilDoneAndRestoredWithTheirPosition)
{
    modemd::add_to_jobs_file("/tmp/jobA-0-2");
    modemd::add_to_jobs_file("api /tmp/jobB-17-0-3");
    modemd::add_to_jobs_file("/tmp/jobC-0-1");
    std::string content;
    ASSERT_TRUE(quillon::read_file(modemd::unfinished_jobs_file, content));
    EXPECT_EQ(content, "/tmp/jobA-0-2\napi /tmp/jobB-17-0-3\n/tmp/jobC-0-1\n");

    modemd::remove_from_jobs_file("/tmp/jobA-0-2");
    ASSERT_TRUE(quillon::read_file(modemd::unfinished_jobs_file, content));
    EXPECT_EQ(content, "api /tmp/jobB-17-0-3\n/tmp/jobC-0-1\n");

    ASSERT_TRUE(quillon::write_file(modemd::job_position_file, "162\n"));
    // The saved position belongs to the job that was being worked on, which is the first line of
    // the file. Only that one resumes at 162; the job after it begins at 0.
    modemd::process_unfinished_jobs(session);
    ASSERT_EQ(modemd::send_queue_length(), 2u);
    // Taking the head removes it from the queue, which is why the calls to `send_queue_head` below
    // already see the second job.
    modemd::sendquenode first = modemd::take_send_queue_head();
    EXPECT_EQ(first.filename, "api /tmp/jobB-17-0-3");
    EXPECT_EQ(first.file_pos, 162);
    EXPECT_EQ(modemd::send_queue_head().filename, "/tmp/jobC-0-1");
    EXPECT_EQ(modemd::send_queue_head().file_pos, 0);
    // The lines stay in the file until the jobs are done.
    ASSERT_TRUE(quillon::read_file(modemd::unfinished_jobs_file, content));
    EXPECT_EQ(content, "api /tmp/jobB-17-0-3\n/tmp/jobC-0-1\n");
}

TEST_F(ModemUnits, AFinishedJobTakesOnlyItsOwnLineFromTheJobsFile)
{
    // The lines are near misses of one another: "/tmp/jobA-0-21" and "/tmp/jobA-0-2.old" both
    // begin with the path of a listed job. Removal by prefix or by substring would take them too,
    // and those jobs would be lost after a restart.
    const std::string lines = "/tmp/jobA-0-21\napi /tmp/jobB-0-2\nISABROADCASTTRIGGER 0 /tmp/jobC-0-2\n"
                              "/tmp/jobA-0-2\n/tmp/jobA-0-2.old\napi \n";
    struct Case {
        const char* path;
        std::string kept;
    };
    // A path is matched as a whole after any "api " or "ISABROADCASTTRIGGER 0 " in front of it, so
    // the job may be named with or without its "api " and the same line goes. The empty path
    // matches only the line that has nothing after "api ".
    const Case cases[] = {
        {"/tmp/jobA-0-2",
         "/tmp/jobA-0-21\napi /tmp/jobB-0-2\nISABROADCASTTRIGGER 0 /tmp/jobC-0-2\n/tmp/jobA-0-2.old\napi \n"},
        {"/tmp/jobB-0-2", "/tmp/jobA-0-21\nISABROADCASTTRIGGER 0 /tmp/jobC-0-2\n/tmp/jobA-0-2\n/tmp/jobA-0-2.old\napi \n"},
        {"api /tmp/jobB-0-2",
         "/tmp/jobA-0-21\nISABROADCASTTRIGGER 0 /tmp/jobC-0-2\n/tmp/jobA-0-2\n/tmp/jobA-0-2.old\napi \n"},
        {"/tmp/jobC-0-2", "/tmp/jobA-0-21\napi /tmp/jobB-0-2\n/tmp/jobA-0-2\n/tmp/jobA-0-2.old\napi \n"},
        // A job whose notification held no path takes only its own line.
        {"", "/tmp/jobA-0-21\napi /tmp/jobB-0-2\nISABROADCASTTRIGGER 0 /tmp/jobC-0-2\n/tmp/jobA-0-2\n/tmp/jobA-0-2.old\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from the full list again, since the call before has rewritten the file.
        ASSERT_TRUE(quillon::write_file(modemd::unfinished_jobs_file, lines));
        modemd::remove_from_jobs_file(c.path);
        std::string content;
        ASSERT_TRUE(quillon::read_file(modemd::unfinished_jobs_file, content));
        EXPECT_EQ(content, c.kept) << c.path;
    }
}

TEST_F(ModemUnits, JobNotificationsAreQueuedAndRecordedAtOnce)
{
    // Queueing and recording happen in one step: the line is already in the file when the call
    // returns, so a job accepted just before the process ends can still be restored from it.
    modemd::handle_command(session, "/tmp/jobA-0-2");
    modemd::handle_command(session, "api /tmp/jobB-17-0-3");
    // A path dispatchd cannot have written is refused rather than cut to another name.
    modemd::handle_command(session, "/tmp/" + std::string(120, 'x'));
    ASSERT_EQ(modemd::send_queue_length(), 2u);
    std::string content;
    ASSERT_TRUE(quillon::read_file(modemd::unfinished_jobs_file, content));
    EXPECT_EQ(content, "/tmp/jobA-0-2\napi /tmp/jobB-17-0-3\n");

    modemd::handle_command(session, "cmd set_international_num_dial 10");
    EXPECT_EQ(session.status.max_digits, 10);
    modemd::handle_command(session, "cmd set_international_num_dial 0");
    EXPECT_EQ(session.status.max_digits, 0);

    modemd::handle_command(session, "cmd signal_strength_cmd AT+CESQ");
    EXPECT_EQ(modemd::signal_query_command(), "AT+CESQ");
    // These 63 characters are too long for a query command, and the refusal leaves the command set
    // before in force instead of storing a shortened one.
    modemd::handle_command(session, "cmd signal_strength_cmd AT+" + std::string(60, 'Q'));
    EXPECT_EQ(modemd::signal_query_command(), "AT+CESQ");
    // The query command is not part of the session, so it outlasts this test and is put back by
    // hand.
    modemd::handle_command(session, "cmd signal_strength_cmd AT+CSQ");
    EXPECT_EQ(modemd::signal_query_command(), "AT+CSQ");
    EXPECT_EQ(modemd::send_queue_length(), 2u);
}

TEST_F(ModemUnits, NextJobIsAskedForUnlessAJobSetAsideCanGoOn)
{
    // The listening end has to exist before `start_unix_domain` is called for the same path, and
    // it stays in scope so that the test can read what the modem process asks for.
    unit_test::UnixListener dispatchd(modemd::dispatchd_socket_path);
    ASSERT_TRUE(dispatchd.valid());
    ASSERT_GE(modemd::start_unix_domain(modemd::dispatchd_socket_path), 0);

    modemd::request_next_job(session);
    EXPECT_EQ(dispatchd.receive(), "P_JB");

    // With no priority-3 job waiting, the job set aside goes back on the
    // queue and nothing is asked for.
    modemd::sendquenode held;
    held.filename = "/tmp/jobP-0-2";
    held.file_pos = 700;
    held.recipients_done = 10;
    modemd::hold_preempted_job(held);
    session.status.preemption_flag = true;
    modemd::request_next_job(session);
    // Silence has to be waited for: 0.3 seconds without a message stand for "nothing was asked".
    EXPECT_FALSE(dispatchd.receive(0.3).has_value());
    ASSERT_EQ(modemd::send_queue_length(), 1u);
    EXPECT_EQ(modemd::send_queue_head().filename, "/tmp/jobP-0-2");
    // Position and recipient count come back with the file name, so the job goes on at 700 with 10
    // recipients done instead of sending to them a second time.
    EXPECT_EQ(modemd::send_queue_head().file_pos, 700);
    EXPECT_EQ(modemd::send_queue_head().recipients_done, 10);
    // The place for the job set aside and its flag are cleared together, because the job now lives
    // on the queue only.
    EXPECT_FALSE(modemd::preempted_job_held());
    EXPECT_FALSE(session.status.preemption_flag);
}

// A pseudo-terminal: modemd holds the line, the test is the modem.
class SerialLine : public ModemUnits {
protected:
    void SetUp() override
    {
        ModemUnits::SetUp();
        // The other end can be opened only after `grantpt` and `unlockpt`, so these steps must
        // come before `getserialfd`. O_NOCTTY keeps the terminal from becoming the controlling one
        // of the test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        // `ptsname` returns a buffer that a later call may overwrite, so the name is copied into a
        // member.
        slave_path_ = ptsname(master_);
        session.line.device = slave_path_;
        session.line.settings = {};
        session.line.settings.port_name = slave_path_;
        session.line.fd = modemd::getserialfd(session.line.settings);
        ASSERT_GE(session.line.fd, 0);
    }
    void TearDown() override
    {
        // Both descriptors are checked because a failed assertion in SetUp can leave either one
        // unopened. The session outlives the fixture, so its descriptor is reset to -1 and cannot
        // be closed twice or used by a later test.
        if (session.line.fd >= 0)
            close(session.line.fd);
        session.line.fd = -1;
        if (master_ >= 0)
            close(master_);
        ModemUnits::TearDown();
    }

    // ASSERT_TRUE needs a function without a return value and leaves only this one: after a failed
    // write the test is marked as failed, but the caller carries on.
    void modem_says(const std::string& bytes) { ASSERT_TRUE(quillon::write_all(master_, bytes.data(), bytes.size())); }

    // What modemd wrote to the line within `seconds` (real).
    std::string line_output(double seconds = 0.5)
    {
        std::string out;
        pollfd p{master_, POLLIN, 0};
        // `seconds` limits the wait for the first bytes. After that, the collecting goes on until
        // the line has been quiet for a moment, so output that arrives in pieces is returned in
        // one string.
        while (poll(&p, 1, static_cast<int>(seconds * 1000)) > 0) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            // Zero or an error means there is nothing more to come, for instance when the other
            // end has been closed. What was read so far is still returned.
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
            seconds = 0.2;
        }
        return out;
    }

    int master_ = -1;
    std::string slave_path_;
};

TEST_F(SerialLine, LineRunsRawAt115200With8N1AndHardwareFlowControl)
{
    termios attributes{};
    ASSERT_EQ(tcgetattr(session.line.fd, &attributes), 0);
    EXPECT_EQ(cfgetospeed(&attributes), static_cast<speed_t>(B115200));
    EXPECT_EQ(attributes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(attributes.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(attributes.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // No input translation at all: carriage returns and line feeds must arrive unchanged, since
    // the final answers are recognised by them.
    EXPECT_EQ(attributes.c_iflag, 0u);
    // With both values at 0 a read returns at once with whatever is there, possibly nothing. That
    // is where the immediate return comes from; the descriptor itself is not in non-blocking mode,
    // as the last check shows.
    EXPECT_EQ(attributes.c_cc[VMIN], 0);
    EXPECT_EQ(attributes.c_cc[VTIME], 0);
    EXPECT_EQ(fcntl(session.line.fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SerialLine, PathsThatAreNoCharacterDeviceAreRefused)
{
    ASSERT_TRUE(quillon::write_file("/var/run/not-a-tty", "x"));
    for (const char* path : {"/var/run/not-a-tty", "/dev/ttyS9-missing", ""}) {
        session.line.settings.port_name = path;
        // The result is only compared and never stored, so the session keeps the descriptor opened
        // in SetUp and TearDown can close it.
        EXPECT_EQ(modemd::getserialfd(session.line.settings), -1) << path;
    }
}

TEST_F(SerialLine, ReceivedControlBytesBecomeSpaces)
{
    // The literal is split after \x07 because a hexadecimal escape takes every digit that follows,
    // and the C would become part of it. The length 11 is given because of the zero byte inside.
    modem_says(std::string("\r\nA\0B\x07" "C\xE9\x1b\r\n", 11));
    char buffer[modemd::response_size];
    const int n = modemd::read_from_modem(session.line.fd, buffer, sizeof buffer, 5);
    ASSERT_EQ(n, 11);
    // The length is unchanged, as each control byte is replaced by one space. The zero is replaced
    // too, so string functions do not stop early. Line ends and bytes above 0x7F, such as 0xE9,
    // are kept.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "\r\nA B C\xE9 \r\n");

    // A read with nothing there gives 0 at once; a size below 2 is refused.
    EXPECT_EQ(modemd::read_tty(session.line.fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(modemd::read_tty(session.line.fd, buffer, 1), -1);
    EXPECT_EQ(modemd::read_from_modem(session.line.fd, buffer, 1, 5), -1);
}

TEST_F(SerialLine, ErrorAnswersEndTheWaitAtOnce)
{
    modem_says("\r\n+CME ERROR: 10\r\n");
    char buffer[modemd::response_size];
    const double started = quillon::monotonic_seconds();
    EXPECT_EQ(modemd::wait_for_response(session, buffer, sizeof buffer, nullptr, 30), -1);
    // The limit lies well below the 30 seconds allowed for an answer, so it fails if the error is
    // noticed only when the time runs out.
    EXPECT_LT(quillon::monotonic_seconds() - started, 10);
    EXPECT_STREQ(buffer, "\r\n+CME ERROR: 10\r\n");
}

TEST_F(SerialLine, ResponsesAreCollectedAcrossReadsAndReportsInThemActedOn)
{
    // The storage notification comes before the final answer, in another read.
    modem_says("\r\n+CMTI: \"SM\",3\r\n");
    char buffer[modemd::response_size];
    // The second part comes from another thread because `wait_for_response` blocks this one. The
    // pause ensures that the notification is read on its own first.
    std::thread late([this] {
        quillon::pause_seconds(2);
        modem_says("\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    });
    const int n = modemd::wait_for_response(session, buffer, sizeof buffer, nullptr, 30);
    // Joined before the checks, so that the thread has finished with the fixture even when one of
    // them fails.
    late.join();
    EXPECT_EQ(std::string(buffer), "\r\n+CMTI: \"SM\",3\r\n\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
    EXPECT_EQ(modemd::cmti_queue(), "3,");
}

TEST_F(SerialLine, APatternMustComeBeforeTheFinalOk)
{
    char buffer[modemd::response_size];
    // The OK alone does not end the wait; the quiet line then does.
    modem_says("\r\nOK\r\n");
    // The value -2 means that the line went quiet, as opposed to -1 for an error answer or a full
    // buffer. This call also uses up the lone OK, so the next one starts with an empty line.
    EXPECT_EQ(modemd::wait_for_response(session, buffer, sizeof buffer, "+CMGR:", 3), -2);
    modem_says("\r\n+CMGR: \"REC UNREAD\",\"+1555\"\r\nhi\r\n\r\nOK\r\n");
    EXPECT_GT(modemd::wait_for_response(session, buffer, sizeof buffer, "+CMGR:", 3), 0);
}

TEST_F(SerialLine, SilenceAndAFullBufferFail)
{
    char buffer[64];
    EXPECT_EQ(modemd::wait_for_response(session, buffer, sizeof buffer, nullptr, 2), -2);
    modem_says(std::string(100, 'x'));
    EXPECT_EQ(modemd::wait_for_response(session, buffer, sizeof buffer, nullptr, 30), -1);
    // A buffer of 64 is full at 62 characters and is still terminated. The other 38 of the 100
    // bytes sent do not enter it.
    EXPECT_EQ(std::strlen(buffer), 62u);
}

TEST_F(SerialLine, SimpleCommandGivesUpAfterThreeSilentTries)
{
    modemd::issue_command_to_modem(session, "AT+XYZ");
    // Nobody reads the line while the command runs. The pseudo-terminal holds the output, so all
    // three tries can be collected afterwards.
    EXPECT_EQ(line_output(), "AT+XYZ\r\nAT+XYZ\r\nAT+XYZ\r\n");
    EXPECT_FALSE(session.line_busy());

    // An answer with OK ends it at the first try; a caller's claim stays.
    {
        const modemd::LineClaim caller(session);
        // The answer is placed on the line before the command is sent. One try is enough, which
        // shows that waiting input is not thrown away first.
        modem_says("\r\nOK\r\n");
        modemd::issue_command_to_modem(session, "AT");
        EXPECT_EQ(line_output(), "AT\r\n");
        EXPECT_TRUE(session.line_busy());
    }
    EXPECT_FALSE(session.line_busy());
}

TEST_F(SerialLine, SimpleCommandTakesOnlyTheModemsOwnFinalOkForSuccess)
{
    // "OK" inside a message's text or inside an answer's wording is no final
    // result: every try is used up.
    session.status.cmt_allowed = false;
    // Each answer has the letters OK in a place that does not count: as the whole text of a
    // message with 2 bytes announced, inside the word BOOKING, and at the start of the line "OK?".
    const std::string answers[] = {
        "\r\n+CMT: \"+1555\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+1\",145,2\r\nOK\r\n",
        "\r\n+CPBR: 1,\"BOOKING\",129\r\n",
        "\r\n+CME ERROR: 10\r\nOK?\r\n",
    };
    for (const std::string& answer : answers) {
        modem_says(answer);
        modemd::issue_command_to_modem(session, "AT+XYZ");
        EXPECT_EQ(line_output(), "AT+XYZ\r\nAT+XYZ\r\nAT+XYZ\r\n") << answer;
    }
    session.status.cmt_allowed = true;
}

TEST_F(SerialLine, CommandWaitingForOkRetriesAfterAnError)
{
    std::thread modem([this] {
        // First attempt: an error; second: OK.
        std::string seen;
        // The command may arrive in several pieces, so output is gathered until the complete line
        // has been seen, and only then is the answer given.
        while (seen.find("AT+CMEE=1\r\n") == std::string::npos)
            seen += line_output(5);
        modem_says("\r\nERROR\r\n");
        // Without this the first attempt would still be found in `seen`, and the OK would go out
        // before the command had been repeated.
        seen.clear();
        while (seen.find("AT+CMEE=1\r\n") == std::string::npos)
            seen += line_output(5);
        modem_says("\r\nOK\r\n");
    });
    EXPECT_EQ(modemd::issue_command_and_wait_for_OK(session, "AT+CMEE=1"), 0);
    modem.join();
}

TEST_F(SerialLine, UserInitStringsAreSentOneALineAndSetTheDefaultEncoding)
{
    ASSERT_TRUE(quillon::write_file(modemd::initstrings_path(0),
                                    "status=enable\n"
                                    "initstring1=AT+CSCS=\"HEX\"\n"
                                    "initstring2=ATS0=0\rAT+CFUN=1\n"
                                    "initstring3=\n"
                                    "sim_number=\n"
                                    "signal_strength_cmd=AT+CSQ\n"));
    session.status.default_encoding = 0;
    session.status.encoding_switch = 0;
    modemd::issue_user_init_strings(session);
    // Two of the six lines are sent, each once although no answer comes. The second is cut at its
    // carriage return, so "AT+CFUN=1" cannot ride along as a command of its own. The empty string
    // and the keys that are no init strings send nothing.
    EXPECT_EQ(line_output(), "AT+CSCS=\"HEX\"\r\nATS0=0\r\n");
    // The character set "HEX" named in the first string selects encoding 2, both as the default
    // and as the one in use.
    EXPECT_EQ(session.status.default_encoding, 2);
    EXPECT_EQ(session.status.enctype_current, 2);

    // A missing file sends nothing.
    quillon::remove_file(modemd::initstrings_path(0));
    modemd::issue_user_init_strings(session);
    EXPECT_EQ(line_output(0.2), "");
    session.status.default_encoding = 0;
}

TEST_F(SerialLine, MissingLedDeviceIsNoError)
{
    // Without an LED device to drive, the call still returns 0, so units without LEDs work like
    // the others.
    EXPECT_EQ(modemd::toggle_gpio_pins(15), 0);
}

} // namespace
