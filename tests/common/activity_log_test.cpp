/*
 * Checks what the activity log writers hand to the system log, and in what order. The ActivityLog
 * tests install a sink whose three functions turn an open, a line or a close into a string in one
 * shared vector, which is then compared with the expected sequence. The fixture empties that
 * vector after opening the program's identity, so a test sees only its own calls. The
 * FiledActivityLog tests remove the sink and look for the lines in the files under /var/log, which
 * needs a log daemon; elsewhere they are skipped.
 */
#include "activity_log.h"

#include "logs.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the writers handed to the system log, in order: "open <ident>
// <facility>", "line <priority> <text>" and "close".
std::vector<std::string> calls;

// The text built here must agree to the letter with open_call(), since the tests compare whole
// strings.
void record_open(const char* identity, int facility)
{
    calls.push_back("open " + std::string(identity) + " " + std::to_string(facility));
}
// The priority is kept as a number in front of the text, so a line sent at any level but LOG_INFO
// differs from what line_call() builds.
void record_write(int priority, const char* line)
{
    calls.push_back("line " + std::to_string(priority) + " " + line);
}
void record_close() { calls.emplace_back("close"); }

// Stands at namespace scope, so the address given to set_log_sink() stays valid from one test to
// the next.
constexpr quillon::LogSink recording_sink{record_open, record_write, record_close};

std::string open_call(const char* identity, int facility)
{
    return "open " + std::string(identity) + " " + std::to_string(facility);
}
std::string line_call(const std::string& text) { return "line " + std::to_string(LOG_INFO) + " " + text; }

class ActivityLog : public testing::Test {
protected:
    void SetUp() override
    {
        quillon::set_log_sink(&recording_sink);
        // The sink is set before this call so that the open goes to the recorder, and the clear
        // after it keeps that open out of the expected calls.
        quillon::open_program_log("modem", LOG_LOCAL0);
        calls.clear();
    }
    // A null sink takes the recorder away; FiledActivityLog uses the same call to reach the real
    // system log.
    void TearDown() override { quillon::set_log_sink(nullptr); }
};

TEST_F(ActivityLog, RefusedTriggerOfModemZeroUnderTheProgramsIdentity)
{
    // For modem 0 the line is expected alone, with no open or close around it, because the
    // identity opened in SetUp() serves it already.
    quillon::write_modem_activity_line(0, "TRIGGER", "FAILED TO", "faillog",
                                       "Received Trigger from Unauthentic Number +4917012345");
    EXPECT_EQ(calls, std::vector<std::string>{line_call(
                         "faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number +4917012345")});
}

TEST_F(ActivityLog, OtherModemsIdentityIsOpenedForOneLineThenTheProgramsReturns)
{
    // Modem 3 needs a switch: open as modemd3-modem, the line, a close, then an open as modem.
    // Without that last open, the program's later lines would go out under the other modem's
    // identity.
    quillon::write_modem_activity_line(3, "TRIGGER", "FAILED TO", "faillog", "Received Trigger from Unauthentic Number 1");
    EXPECT_EQ(calls, (std::vector<std::string>{
                         open_call("modemd3-modem", LOG_LOCAL0),
                         line_call("faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number 1"),
                         "close",
                         open_call("modem", LOG_LOCAL0),
                     }));
}

struct ActivityCase {
    const char* status;
    const char* message;
    // Asks for the modem's answer to be cut off; it takes effect only with the status "RECV FROM",
    // as the "SENT TO" case with the flag set shows.
    bool cut;
    const char* logged;
};

class ActivityLine : public ActivityLog, public testing::WithParamInterface<ActivityCase> {};

TEST_P(ActivityLine, LayoutAndModemAnswerCut)
{
    const ActivityCase& c = GetParam();
    quillon::write_activity_line("+4917012345", c.status, "recvlog", c.message, c.cut);
    EXPECT_EQ(calls, std::vector<std::string>{line_call(std::string("recvlog: [") + c.status +
                                                        "] : +4917012345 : [MSG] : " + c.logged)});
}

// The cut drops the first "OK" with all that follows, and line ends left at the end. "hello
// there\r\n\r\nOK\r\n" becomes "hello there", and "BOOK me in" becomes "BO", because an OK inside
// a word counts as well. Without the flag the same kind of text passes unchanged, line ends
// included.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivityLine,
    testing::Values(ActivityCase{"RECV FROM", "hello there\r\n\r\nOK\r\n", true, "hello there"},
                    ActivityCase{"RECV FROM", "hello there\n", true, "hello there"},
                    ActivityCase{"RECV FROM", "BOOK me in", true, "BO"},
                    ActivityCase{"RECV FROM", "plain", true, "plain"},
                    ActivityCase{"RECV FROM", "hello\r\nOK", false, "hello\r\nOK"},
                    ActivityCase{"SENT TO", "hello\r\nOK", true, "hello\r\nOK"},
                    ActivityCase{"RECV FROM", "", true, ""}));

TEST_F(ActivityLog, LiveLine)
{
    // The message comes first in the call but last in the line, after the bracketed second
    // argument.
    quillon::write_live_line("Modem is ready", "MODEM");
    EXPECT_EQ(calls, std::vector<std::string>{line_call("livelog: [MODEM] : Modem is ready")});
}

// The lines one receive-interface log gets for `line` with prefix `p`.
std::vector<std::string> recv_api_lines(const std::string& p, const std::string& line)
{
    std::vector<std::string> out;
    // The counted length is one more than the number of characters, and the notice prints that
    // count: 1700 characters are announced as 1701.
    if (line.size() + 1 > 800) {
        out.push_back(line_call(p + " Message too long for a single log entry. Message displayed in multiple entries. "
                                    "Message length: " +
                                std::to_string(line.size() + 1)));
        // Positions count from 0 in steps of 800, and substr() shortens the last piece: 1700
        // characters give pieces of 800, 800 and 100.
        for (std::size_t at = 0; at < line.size(); at += 800)
            out.push_back(line_call(p + " position: " + std::to_string(at) + ": " + line.substr(at, 800)));
    }
    // The whole line goes out in either case, so a text of 1700 characters takes five lines: the
    // notice, three pieces and the full text.
    out.push_back(line_call(p + " " + line));
    return out;
}

// The letters run from a to z and start over. As 800 is no multiple of 26, the pieces begin with
// different letters: position 800 has 800 % 26 = 20, a 'u'. A piece cut at the wrong place or sent
// out of order therefore fails the comparison.
std::string numbered_text(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

TEST_F(ActivityLog, RecvApiLongLineGoesOutInChunksThenWhole)
{
    const std::string text = numbered_text(1700);
    // The null second text adds nothing to the line. The expected lines are written out below
    // instead of coming from recv_api_lines(), so the form that helper builds is checked here too.
    // No close is expected between the two opens, unlike in the switch between modems.
    quillon::write_recv_api_line(text.c_str(), nullptr, 0);
    const std::string p = "recvlivelog:";
    EXPECT_EQ(calls, (std::vector<std::string>{
                         open_call("boa", LOG_LOCAL0),
                         line_call(p + " Message too long for a single log entry. Message displayed in multiple "
                                       "entries. Message length: 1701"),
                         line_call(p + " position: 0: " + text.substr(0, 800)),
                         line_call(p + " position: 800: " + text.substr(800, 800)),
                         line_call(p + " position: 1600: " + text.substr(1600)),
                         line_call(p + " " + text),
                         open_call("recvapi", LOG_USER),
                     }));
}

struct TargetCase {
    // 0 selects the live log and 1 both logs; the other values tried, 2 and 5, select the fail log
    // alone.
    int target;
    bool live;
    bool fail;
};

class RecvApiTarget : public ActivityLog, public testing::WithParamInterface<TargetCase> {};

TEST_P(RecvApiTarget, WritesTheChosenLogsLiveFirst)
{
    // The second text adds 9 characters, and the joined length decides the split: 799 becomes 808
    // and goes out in pieces, though the first text alone would fit on one line.
    for (std::size_t length : {10u, 799u, 800u, 1700u}) {
        // SetUp() runs once for the whole loop, so the calls of the previous length have to be
        // dropped here.
        calls.clear();
        const std::string text = numbered_text(length);
        const std::string second = " [second]";
        quillon::write_recv_api_line(text.c_str(), second.c_str(), GetParam().target);
        std::vector<std::string> want{open_call("boa", LOG_LOCAL0)};
        if (GetParam().live)
            for (auto& l : recv_api_lines("recvlivelog:", text + second))
                want.push_back(l);
        if (GetParam().fail)
            for (auto& l : recv_api_lines("recvfaillog:", text + second))
                want.push_back(l);
        want.push_back(open_call("recvapi", LOG_USER));
        EXPECT_EQ(calls, want) << "length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RecvApiTarget,
                         testing::Values(TargetCase{0, true, false}, TargetCase{1, true, true},
                                         TargetCase{2, false, true}, TargetCase{5, false, true}));

TEST_F(ActivityLog, RecvApiChunkBoundary)
{
    // 799 characters count as 800: one line; 800 count as 801: one chunk.
    quillon::write_recv_api_line(std::string(799, 'x').c_str(), nullptr, 2);
    // The three calls are the one line and the opens before and after it.
    EXPECT_EQ(calls.size(), 3u);
    calls.clear();
    quillon::write_recv_api_line(std::string(800, 'x').c_str(), nullptr, 2);
    // The order is open, notice, piece, whole line, open, which puts the piece at index 2. The
    // check is an ASSERT because that index is read next.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2], line_call("recvfaillog: position: 0: " + std::string(800, 'x')));
}

// Through the real system log: the unit's log daemon files the lines by
// identity and first word.
bool wait_for_line(const std::string& path, const std::string& line)
{
    // The daemon files lines in its own time, so the file is read again up to 200 times, 50 ms
    // apart, which allows about ten seconds before the result is false.
    for (int i = 0; i < 200; ++i) {
        for (const auto& l : unit_test::read_log_lines(path))
            if (l == line)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class FiledActivityLog : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() returns at once and keeps the test body from running, so nothing is
        // written to the log of an ordinary machine.
        if (!common_test::in_unit_sandbox() || access("/dev/log", F_OK) != 0)
            GTEST_SKIP() << "needs the system log of a unit sandbox";
        quillon::set_log_sink(nullptr);
        quillon::open_program_log("modem", LOG_LOCAL0);
    }
};

TEST_F(FiledActivityLog, LinesReachTheirLogs)
{
    // The process number marks the lines of this run, so that a line left in the file by an
    // earlier run does not satisfy the wait.
    const std::string tag = std::to_string(getpid());
    quillon::write_activity_line("+4917012345", "SENT TO", "sentlog", ("hello " + tag).c_str());
    quillon::write_modem_activity_line(2, "TRIGGER", "FAILED TO", "faillog",
                                       ("Received Trigger from Unauthentic Number " + tag).c_str());
    quillon::write_live_line(("ready " + tag).c_str(), "MODEM");
    quillon::write_activity_line("+4917012345", "RECV FROM", "recvlog", ("in " + tag + "\r\nOK\r\n").c_str(), true);

    EXPECT_TRUE(wait_for_line("/var/log/modem0_sent.log", "sentlog: [SENT TO] : +4917012345 : [MSG] : hello " + tag));
    EXPECT_TRUE(wait_for_line("/var/log/modem2_fail.log",
                              "faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number " + tag));
    EXPECT_TRUE(wait_for_line("/var/log/modem0_live.log", "livelog: [MODEM] : ready " + tag));
    EXPECT_TRUE(wait_for_line("/var/log/modem0_recv.log", "recvlog: [RECV FROM] : +4917012345 : [MSG] : in " + tag));

    // The program's own identity is back after the one-line switch.
    quillon::write_activity_line("+1", "SENT TO", "sentlog", ("after " + tag).c_str());
    EXPECT_TRUE(wait_for_line("/var/log/modem0_sent.log", "sentlog: [SENT TO] : +1 : [MSG] : after " + tag));
}

TEST_F(FiledActivityLog, LongReceiveInterfaceLineIsFiledInChunks)
{
    const std::string text = "id " + std::to_string(getpid()) + " " + numbered_text(1700);
    quillon::write_recv_api_line(text.c_str(), nullptr, 1);
    for (const char* path : {"/var/log/recv_api_live.log", "/var/log/recv_api_fail.log"}) {
        const std::string p = std::string(path).find("live") != std::string::npos ? "recvlivelog:" : "recvfaillog:";
        // The whole line is the last one written to either log, so once it is there the pieces
        // before it have been filed too.
        ASSERT_TRUE(wait_for_line(path, p + " " + text)) << path;
        std::vector<std::string> want;
        // line_call("") is just the prefix the recorder format adds; cutting off its length leaves
        // the text as the file holds it.
        for (const auto& l : recv_api_lines(p, text))
            want.push_back(l.substr(line_call("").size()));
        std::vector<std::string> got = unit_test::read_log_lines(path);
        // Keeps the iterator below, counted back from the end, inside the vector.
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(want.size()), got.end()), want) << path;
    }
}

} // namespace
