// The modem simulator as the modem driver meets it: a raw serial line on
// which commands get exact answers, and a control socket through which the
// test plays the network. Every test starts its own simulator with its line
// and control socket in a fresh directory (the paths can be chosen with
// --device and --control), so the tests run inside a unit or beside one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "modemsim_client.h"

namespace {

std::string g_device;   // empty: a fresh directory per test
// Used only together with g_device; main refuses one without the other.
std::string g_control;
// The build supplies the default path; --modemsim replaces it.
std::string g_program = MODEMSIM_PROGRAM;

// Seconds on the monotonic clock, so that setting the system time cannot stretch or cut a
// deadline. These are real seconds: UNIT_TIME_SCALE does not touch them, and time-outs in the
// tests must be chosen with that in mind.
double real_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Ends a message text at the prompt and hands it over for sending; esc abandons the text instead.
const std::string ctrl_z = "\x1a";
const std::string esc = "\x1b";

// The driver's side of the line: raw, as the modem driver sets it up.
class ModemLine {
public:
    // Overwrites fd_, so an earlier line has to be closed first. When only the terminal settings
    // fail, the descriptor stays held and the destructor closes it.
    bool open(const std::string& device)
    {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        termios tio{};
        tcgetattr(fd_, &tio);
        // Raw mode switches off echo, line editing and the translation of carriage returns and
        // line feeds on this side; without it the byte-exact comparisons in the tests could not
        // hold.
        cfmakeraw(&tio);
        tio.c_cflag |= CREAD | CLOCAL;
        // With both values 0 a read returns at once with what is there. The waiting is done by
        // poll in read_some.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        // Drops bytes left over from an earlier user of the line, which would otherwise be taken
        // for the first answer.
        tcflush(fd_, TCIOFLUSH);
        return tcsetattr(fd_, TCSAFLUSH, &tio) == 0;
    }
    ~ModemLine() { close(); }
    // May be called repeatedly: fd_ goes back to -1, so the destructor does not close a descriptor
    // twice.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // A short write counts as a failure. The assertion leaves only this function, so the test goes
    // on and usually fails again at the answer it then waits for.
    void send(const std::string& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `needle` has arrived (then a short quiet spell for anything
    // that follows) or the time-out passes; everything read.
    std::string read_until(const std::string& needle, double timeout = 3.0)
    {
        std::string got;
        double deadline = real_now() + timeout;
        while (got.find(needle) == std::string::npos && real_now() < deadline)
            read_some(got, deadline - real_now());
        // The 30 ms spell lets unexpected extra bytes show up in an exact comparison. Whatever
        // arrives in it is returned here and is gone for the next read, so a test that wants two
        // reports apart needs a longer pause between them.
        double quiet_end = real_now() + 0.03;
        while (real_now() < quiet_end)
            read_some(got, quiet_end - real_now());
        // After a time-out this is what came so far, possibly nothing; the caller's comparison
        // turns that into a failure.
        return got;
    }

    // Everything that arrives within `seconds` (real time).
    std::string read_for(double seconds)
    {
        std::string got;
        double end = real_now() + seconds;
        while (real_now() < end)
            read_some(got, end - real_now());
        return got;
    }

    // Sends a command line as the driver does (command and "\r\n") and
    // returns the answer, complete once `last` has arrived.
    std::string command(const std::string& cmd, const std::string& last = "\r\n")
    {
        send(cmd + "\r\n");
        return read_until(last);
    }

    // Unlike command(), needs no text to wait for: it reads until final_seen recognises the end of
    // an answer or three seconds have passed, then 30 ms more for anything that trails behind.
    // With echo on, the echoed command is part of what it returns.
    std::string answer(const std::string& cmd)
    {
        send(cmd + "\r\n");
        std::string got;
        double deadline = real_now() + 3;
        while (real_now() < deadline && !final_seen(got))
            read_some(got, deadline - real_now());
        got += read_for(0.03);
        return got;
    }

private:
    static bool final_seen(const std::string& s)
    {
        // The prompt for a message text counts as an end too, so answer() works for AT+CMGS as for
        // other commands.
        for (const char* f : {"\r\nOK\r\n", "\r\nERROR\r\n", "ERROR: ", "\r\n> ", "NO CARRIER\r\n"}) {
            auto p = s.find(f);
            // A numbered error is complete only with its line end. Without this check "+CMS ERROR:
            // 51" would pass for the whole of "+CMS ERROR: 512" when the bytes arrive in two
            // reads.
            if (p != std::string::npos && (std::strcmp(f, "ERROR: ") != 0 || (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0)))
                return true;
        }
        return false;
    }

    // One wait and at most one read, appended to what the caller has. A time-out, an error or an
    // empty read adds nothing; the callers loop against their own deadline.
    void read_some(std::string& got, double seconds)
    {
        if (seconds <= 0)
            return;
        pollfd p{fd_, POLLIN, 0};
        // The added millisecond makes up for the cut fraction: with 0.4 ms left poll would
        // otherwise get 0 and the caller would spin until its deadline.
        if (poll(&p, 1, static_cast<int>(seconds * 1000) + 1) <= 0)
            return;
        char buf[4096];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    }

    int fd_ = -1;
};

class ModemsimTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    // Runs from SetUp without options and may be called again by a test that needs some: the
    // running simulator is stopped and a new one takes its place, so settings made through the
    // control socket have to be made again. A failed assertion leaves only this function when a
    // test calls it.
    void start(const std::vector<std::string>& options)
    {
        line_.close();
        sim_.stop();
        // Removes the directory only if it is empty; the result is not looked at. It therefore
        // comes after the simulator has stopped.
        if (!dir_.empty())
            rmdir(dir_.c_str());
        dir_.clear();
        if (g_device.empty()) {
            // A writable array, because mkdtemp puts the chosen name in place of the X characters.
            char dir_template[] = "/tmp/modemsim-test.XXXXXX";
            ASSERT_NE(mkdtemp(dir_template), nullptr);
            dir_ = dir_template;
            device_ = dir_ + "/ttyS0";
            control_ = dir_ + "/modemsim.ctl";
        } else {
            device_ = g_device;
            control_ = g_control;
        }
        // The simulator has to be up before the control client and the line are set to its paths.
        ASSERT_TRUE(sim_.start(g_program, device_, control_, options)) << "the simulator did not come up";
        ctl_ = modemsim::Client(control_);
        ASSERT_TRUE(line_.open(device_)) << std::strerror(errno);
    }

    void TearDown() override
    {
        line_.close();
        sim_.stop();
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }

    // The driver's fixed initialisation list, answers checked on the way.
    void initialise()
    {
        // The modem must still have echo on here, as it has after a start or after a restart
        // without saved settings. The echo is the command with its carriage return; the line feed
        // is not echoed, which is why "ATE0\r" is followed directly by "\r\nOK\r\n".
        line_.send("ATE0\r\n");
        ASSERT_EQ(line_.read_until("OK\r\n"), "ATE0\r\r\nOK\r\n");
        // Settings the later tests lean on: numbered errors, text mode, the long message header
        // and direct delivery of incoming messages to the line.
        for (const char* cmd : {"AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1", "AT+WUSS=1", "AT+WIND=9", "AT+CNMI=2,2,0,0,0"})
            ASSERT_EQ(line_.answer(cmd), "\r\nOK\r\n") << cmd;
        ASSERT_EQ(line_.answer("AT+CSMS=1"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
        // Tests that compare the command log see only what they sent after this point.
        ASSERT_TRUE(ctl_.clear_log());
    }

    std::string dir_, device_, control_;
    modemsim::Simulator sim_;
    modemsim::Client ctl_{""};
    ModemLine line_;
};

// --- commands and their answers -------------------------------------------

TEST_F(ModemsimTest, InitialisationListIsAnsweredAndLoggedInOrder)
{
    line_.send("ATE0\r\n");
    EXPECT_EQ(line_.read_until("OK\r\n"), "ATE0\r\r\nOK\r\n"); // echo is on until ATE0
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"AT+CMEE=1", "\r\nOK\r\n"},
        {"AT+CMGF=1", "\r\nOK\r\n"},
        {"AT+CSDH=1", "\r\nOK\r\n"},
        {"AT+WUSS=1", "\r\nOK\r\n"},
        {"AT+CSMS=1", "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"},
        {"AT+WIND=9", "\r\nOK\r\n"},
        {"AT+CNMI=2,2,0,0,0", "\r\nOK\r\n"},
        {"AT+CNMI?", "\r\n+CNMI: 2,2,0,0,0\r\n\r\nOK\r\n"},
        {"AT+CSQ", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n"},
        {"AT+CSMP=1,167,0,8", "\r\nOK\r\n"},
        {"AT+CSMP?", "\r\n+CSMP: 1,167,0,8\r\n\r\nOK\r\n"},
        {"AT+CSCS=\"HEX\"", "\r\nOK\r\n"},
        {"AT+CSCS?", "\r\n+CSCS: \"HEX\"\r\n\r\nOK\r\n"},
        {"AT+CMGF?", "\r\n+CMGF: 1\r\n\r\nOK\r\n"},
        {"AT+WIND?", "\r\n+WIND: 9\r\n\r\nOK\r\n"},
        {"AT&W", "\r\nOK\r\n"},
        {"AT+CNMA", "\r\n+CMS ERROR: 340\r\n"},         // nothing to acknowledge
        {"AT+XYZZY=1,\"a;b\"", "\r\nOK\r\n"},          // a user init string it does not model
        {"ATS0=0;+CMGF=1", "\r\nOK\r\n"},               // several commands on one line
        {"at+csq", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n"},     // case does not matter
        {"AT+CMGF=7", "\r\n+CME ERROR: 3\r\n"},
        {"AT+CSCS=\"KLINGON\"", "\r\n+CME ERROR: 3\r\n"},
        {"AT+", "\r\nERROR\r\n"},
        {"AT+CSQ junk", "\r\nERROR\r\n"},
        {"AT+CPMS=\"XX\"", "\r\n+CMS ERROR: 302\r\n"},
    };
    // The log holds the lines as they were typed, in order, refused ones included: "at+csq" stays
    // in small letters.
    std::vector<std::string> expected_log = {"ATE0"};
    for (const Case& c : cases) {
        EXPECT_EQ(line_.answer(c.command), c.answer) << c.command;
        expected_log.push_back(c.command);
    }
    EXPECT_EQ(ctl_.command_log(), expected_log);
}

TEST_F(ModemsimTest, ResultCodeFormAndEcho)
{
    line_.send("ATE0\r\n");
    line_.read_until("OK\r\n");
    // The setting already governs its own answer: it comes back as the digit 0 and a carriage
    // return, without the leading line break.
    EXPECT_EQ(line_.command("ATV0", "0\r"), "0\r");
    EXPECT_EQ(line_.command("AT+CMGF=9", "4\r"), "4\r"); // no +CMEE yet: plain error code
    // Only the result code changes its form; the information line before it still ends in a line
    // break.
    EXPECT_EQ(line_.command("AT+CSQ", "0\r"), "+CSQ: 20,0\r\n0\r");
    // Echo was still off when this line was typed, so the answer carries none; the next command is
    // the first to be echoed.
    EXPECT_EQ(line_.command("ATV1E1", "OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT"), "AT\r\r\nOK\r\n");
    // Text before "AT" is not part of the command; a line without it gets no answer.
    EXPECT_EQ(line_.answer("\x1b" "AT+CMGF?"), "\x1b" "AT+CMGF?\r\r\n+CMGF: 0\r\n\r\nOK\r\n");
    line_.send("ATE0\r\n");
    line_.read_until("OK\r\n");
    line_.send("HELLO\r\n");
    // Silence can only be shown by waiting it out, here for 0.15 real seconds.
    EXPECT_EQ(line_.read_for(0.15), "");
    auto log = ctl_.command_log();
    ASSERT_GE(log.size(), 2u);
    // The last three entries are this command, ATE0 and HELLO. The escape character typed before
    // "AT" is not in the log.
    EXPECT_EQ(log[log.size() - 3], "AT+CMGF?");
    // A line without "AT" gets no answer but is logged all the same.
    EXPECT_EQ(log.back(), "HELLO");
}

TEST_F(ModemsimTest, ConfiguredCommandsAnswerError)
{
    // Replaces the simulator that SetUp started, so echo is on again and has to be switched off
    // anew.
    start({"--error-cmd", "AT+WUSS"});
    line_.send("ATE0\r\n");
    line_.read_until("OK\r\n");
    EXPECT_EQ(line_.answer("AT+WUSS=1"), "\r\nERROR\r\n");
    // The configured text is matched as a prefix: AT+CGATT catches AT+CGATT=1 but leaves
    // AT+CGREG=1 alone.
    EXPECT_TRUE(ctl_.ok("reject AT+CGATT"));
    EXPECT_EQ(line_.answer("AT+CGATT=1"), "\r\nERROR\r\n");
    EXPECT_EQ(line_.answer("AT+CGREG=1"), "\r\nOK\r\n");
    // Clearing also lifts the rejection given as a start option, not just those added over the
    // control socket.
    EXPECT_TRUE(ctl_.ok("reject clear"));
    EXPECT_EQ(line_.answer("AT+WUSS=1"), "\r\nOK\r\n");
}

TEST_F(ModemsimTest, SignalStrengthFollowsTheControl)
{
    line_.send("ATE0\r\n");
    line_.read_until("OK\r\n");
    ASSERT_TRUE(ctl_.signal(15, 3));
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\n+CSQ: 15,3\r\n\r\nOK\r\n");
    // 99 stands for an unknown value and is passed through like other numbers.
    ASSERT_TRUE(ctl_.signal(99, 99));
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
}

// --- restarts and SIM reports ---------------------------------------------

class RestartTest : public ModemsimTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each function level of AT+CFUN; both are expected to restart the modem in the same
// way.
TEST_P(RestartTest, ModemIsDeafThenReportsReadyWithItsSavedProfile)
{
    // Five simulated seconds are 0.1 real seconds at the scale of 50 that main sets. The 30 ms
    // tail in answer() and the 5 ms of listening below both have to fit in that time.
    start({"--boot-delay", "5"});
    initialise();
    ASSERT_EQ(line_.answer("AT+CMGF=0"), "\r\nOK\r\n"); // not saved: gone after the restart
    EXPECT_EQ(line_.answer(GetParam()), "\r\nOK\r\n");
    // While it restarts, the modem hears nothing.
    line_.send("AT\r\n");
    std::string early = line_.read_for(0.005);
    EXPECT_EQ(early, "");
    // The exact comparison also shows that the AT sent during the restart was dropped and not kept
    // for later, since its echo or OK would stand before or after the report.
    std::string report = line_.read_until("+WIND: 4\r\n");
    EXPECT_EQ(report, "\r\n+WIND: 4\r\n");
    // The saved profile is the factory one with echo: ATE0 was never saved.
    EXPECT_EQ(line_.answer("AT+CMGF?"), "AT+CMGF?\r\r\n+CMGF: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(ctl_.status_value("restarts"), "1");
}

INSTANTIATE_TEST_SUITE_P(BothFunctionLevels, RestartTest, ::testing::Values("AT+CFUN=1", "AT+CFUN=0"));

TEST_F(ModemsimTest, SmsCommandsWaitForReadiness)
{
    // At a scale of 50 the modem boots after 20 ms and is ready after 0.4 s, which leaves a window
    // between the two for the commands below.
    start({"--ready-delay", "20", "--boot-delay", "1"});
    initialise();
    // Saves echo off and numbered errors, so that after the restart the refusal reads "+CMS ERROR:
    // 515" and not an echoed command with a plain ERROR.
    ASSERT_EQ(line_.answer("AT&W"), "\r\nOK\r\n");
    ASSERT_EQ(line_.answer("AT+CFUN=1"), "\r\nOK\r\n");
    // Booted but not ready: basic commands work, SMS commands are refused.
    std::string status;
    double deadline = real_now() + 3;
    // The line shows nothing when booting ends, so the state is asked for over the control socket;
    // the short read serves as the pause between two questions.
    while ((status = ctl_.status_value("state")) == "booting" && real_now() < deadline)
        line_.read_for(0.01);
    ASSERT_EQ(status, "command");
    EXPECT_EQ(line_.answer("AT+CPMS?"), "\r\n+CMS ERROR: 515\r\n");
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.read_until("+WIND: 4\r\n", 5), "\r\n+WIND: 4\r\n");
    EXPECT_EQ(line_.answer("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n");
}

TEST_F(ModemsimTest, SimReportsChangeWhatTheModemCanDo)
{
    initialise();
    ASSERT_TRUE(ctl_.wind(0));
    EXPECT_EQ(line_.read_until("\r\n+WIND: 0\r\n"), "\r\n+WIND: 0\r\n");
    // Refused at once with an error and no prompt.
    EXPECT_EQ(line_.answer("AT+CMGS=123"), "\r\n+CMS ERROR: 310\r\n");
    // Without a SIM a restart never ends in readiness.
    ASSERT_EQ(line_.answer("AT+CFUN=1"), "\r\nOK\r\n");
    // Half a real second is 25 simulated seconds at the default scale.
    EXPECT_EQ(line_.read_for(0.5), "");
    ASSERT_TRUE(ctl_.wind(1));
    EXPECT_EQ(line_.read_until("\r\n+WIND: 1\r\n"), "\r\n+WIND: 1\r\n");
    // Restarted into the factory profile: echo, and plain ERROR (no +CMEE).
    EXPECT_EQ(line_.answer("AT+CMGL"), "AT+CMGL\r\r\nERROR\r\n");
    ASSERT_TRUE(ctl_.wind(4));
    EXPECT_EQ(line_.read_until("\r\n+WIND: 4\r\n"), "\r\n+WIND: 4\r\n");
    // The restart lost text mode, so it is set again on the same line. Two commands on one line
    // share a single OK, and an empty list adds nothing to it.
    EXPECT_EQ(line_.answer("AT+CMGF=1;+CMGL"), "AT+CMGF=1;+CMGL\r\r\nOK\r\n");
}

TEST_F(ModemsimTest, StorageSettingIsSavedAcrossRestarts)
{
    // Starts with the modem's own memory, so the SM expected at the end can only come from the
    // saved profile.
    start({"--storage", "ME"});
    initialise();
    EXPECT_EQ(line_.answer("AT+CPMS?"), "\r\n+CPMS: \"ME\",0,99,\"ME\",0,99,\"ME\",0,99\r\n\r\nOK\r\n");
    // The setting form answers with used and total places for the three storages, without their
    // names.
    EXPECT_EQ(line_.answer("AT+CPMS=\"SM\",\"SM\",\"SM\""), "\r\n+CPMS: 0,30,0,30,0,30\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT&W"), "\r\nOK\r\n");
    // Changes the first storage only, and after AT&W, so the restart has to undo it.
    EXPECT_EQ(line_.answer("AT+CPMS=\"ME\""), "\r\n+CPMS: 0,99,0,30,0,30\r\n\r\nOK\r\n");
    ASSERT_EQ(line_.answer("AT+CFUN=1"), "\r\nOK\r\n");
    ASSERT_EQ(line_.read_until("+WIND: 4\r\n"), "\r\n+WIND: 4\r\n");
    // Saved with echo off (initialise's ATE0 was in force at AT&W).
    EXPECT_EQ(line_.answer("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n");
}

// --- sending --------------------------------------------------------------

TEST_F(ModemsimTest, SendDialogueAndTheNetworksRecord)
{
    initialise();
    ASSERT_EQ(line_.answer("AT+CSMP=1,167,0,0"), "\r\nOK\r\n");
    ASSERT_EQ(line_.answer("AT+CSCS=\"PCCP437\""), "\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGS=+15551234"), "\r\n> ");
    // The line feed and the byte 0x82 are part of the text and must reach the network's record
    // unchanged; only the control character ends it.
    line_.send("Hello\n\x82 there" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");

    ASSERT_EQ(line_.answer("AT+CSMP=1,167,0,8"), "\r\nOK\r\n");
    ASSERT_EQ(line_.answer("AT+CSCS=\"HEX\""), "\r\nOK\r\n");
    // The number may be given with or without quotes, and the record holds it without them.
    EXPECT_EQ(line_.answer("AT+CMGS=\"5551234\""), "\r\n> ");
    line_.send("004800E9" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 2\r\n\r\nOK\r\n");

    // Escape abandons the text: nothing reaches the network.
    EXPECT_EQ(line_.answer("AT+CMGS=999"), "\r\n> ");
    line_.send("never" + esc);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\nOK\r\n");

    auto sent = ctl_.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The leading plus sign decides the type of address: 145 with it, 129 without.
    EXPECT_EQ(sent[0].number, "+15551234");
    EXPECT_EQ(sent[0].toda, 145);
    EXPECT_EQ(sent[0].text, "Hello\n\x82 there");
    EXPECT_EQ(sent[0].charset, "PCCP437");
    EXPECT_EQ(sent[0].fo, 1);
    EXPECT_EQ(sent[0].vp, 167);
    EXPECT_EQ(sent[0].dcs, 0);
    // The reference is the number the modem gave in its "+CMGS: 1" answer.
    EXPECT_EQ(sent[0].mr, 1);
    EXPECT_EQ(sent[1].number, "5551234");
    EXPECT_EQ(sent[1].toda, 129);
    // Kept as the digits that were typed, not decoded; charset and dcs tell how to read them.
    EXPECT_EQ(sent[1].text, "004800E9");
    EXPECT_EQ(sent[1].charset, "HEX");
    EXPECT_EQ(sent[1].dcs, 8);
    // The message texts are not in the log, only the command lines, including that of the
    // abandoned message.
    EXPECT_EQ(ctl_.command_log(), (std::vector<std::string>{"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\"", "AT+CMGS=+15551234",
                                                            "AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\"", "AT+CMGS=\"5551234\"",
                                                            "AT+CMGS=999"}));
}

TEST_F(ModemsimTest, TextsAModemCannotSendAreRefused)
{
    initialise();
    // Both sides of each limit: 160 characters for coding 0, 140 for coding 4 and 280 hexadecimal
    // digits for coding 8. The 284 digits are one 16-bit character too many.
    struct Case {
        const char* charset;
        int dcs;
        std::string text;
        bool accepted;
    } cases[] = {
        {"PCCP437", 0, std::string(160, 'a'), true},
        {"PCCP437", 0, std::string(161, 'a'), false},
        {"GSM", 4, std::string(140, 'b'), true},
        {"GSM", 4, std::string(141, 'b'), false},
        {"HEX", 8, std::string(280, 'F'), true},
        {"HEX", 8, std::string(284, 'F'), false},
        {"HEX", 8, "00G1", false}, // not hexadecimal
        {"HEX", 8, "004", false},  // odd length
    };
    for (const Case& c : cases) {
        ASSERT_EQ(line_.answer("AT+CSMP=1,167,0," + std::to_string(c.dcs)), "\r\nOK\r\n");
        ASSERT_EQ(line_.answer(std::string("AT+CSCS=\"") + c.charset + "\""), "\r\nOK\r\n");
        // The modem cannot judge the text yet, so the prompt comes in either case and the refusal
        // follows the text.
        ASSERT_EQ(line_.answer("AT+CMGS=5551234"), "\r\n> ");
        line_.send(c.text + ctrl_z);
        // Waiting for the answer that should come keeps the test quick; a wrong answer costs the
        // full time-out and then fails below.
        std::string answer = line_.read_until(c.accepted ? "OK\r\n" : "ERROR: 305\r\n");
        if (c.accepted)
            EXPECT_NE(answer.find("+CMGS: "), std::string::npos) << c.charset << " " << c.text.size();
        else
            EXPECT_EQ(answer, "\r\n+CMS ERROR: 305\r\n") << c.charset << " " << c.text;
    }
    // The three accepted rows and nothing of the refused ones.
    EXPECT_EQ(ctl_.sent().size(), 3u);
}

TEST_F(ModemsimTest, MessageToTheOwnNumberComesBack)
{
    start({"--own-number", "+15557654321"});
    initialise();
    // Dialled without the plus sign that the configured number has; the two must still be
    // recognised as the same number.
    ASSERT_EQ(line_.answer("AT+CMGS=15557654321"), "\r\n> ");
    line_.send("TIMESETTINGS_LOOP_BACK_MSG" + ctrl_z);
    // The message has to come back later than the 30 ms quiet spell after OK, or it would be read
    // here and spoil the comparison.
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    std::string report = line_.read_until("LOOP_BACK_MSG\r\n");
    // The date between head and tail is the simulator's own and cannot be foretold, so the two
    // ends are checked separately. The 26 at the end is the length of the text.
    const std::string head = "\r\n+CMT: \"+15557654321\",,\"";
    ASSERT_EQ(report.compare(0, head.size(), head), 0) << report;
    EXPECT_NE(report.find("\",145,4,0,0,\"+12065550100\",145,26\r\nTIMESETTINGS_LOOP_BACK_MSG\r\n"), std::string::npos) << report;
}

// --- receiving ------------------------------------------------------------

TEST_F(ModemsimTest, DirectDeliveryHasTheFullHeaderAndWaitsForTheAcknowledgement)
{
    initialise();
    modemsim::SmsToModem sms;
    sms.from = "+15551230000";
    sms.alpha = "Jo";
    sms.date = "09/05/12,10:20:30+08";
    sms.text = "Hello \x82";
    ASSERT_TRUE(ctl_.deliver(sms));
    // The last field counts the characters of the text, 7 for "Hello" with a space and one more
    // byte.
    EXPECT_EQ(line_.read_until("\x82\r\n"),
              "\r\n+CMT: \"+15551230000\",\"Jo\",\"09/05/12,10:20:30+08\",145,4,0,0,\"+12065550100\",145,7\r\nHello \x82\r\n");

    // Until it is acknowledged no other message comes.
    sms.alpha.clear();
    sms.from = "5550000";
    sms.date = "09/05/12,10:20:31-04";
    sms.dcs = 8;
    // The text of the first message is still set in the structure; the report below shows that the
    // hexadecimal form is the one delivered. Its 12 digits are three characters, and the report
    // gives the length as 3.
    sms.ucs2_hex = "004800E90021";
    ASSERT_TRUE(ctl_.deliver(sms));
    EXPECT_EQ(line_.read_for(0.1), "");
    EXPECT_EQ(ctl_.status_value("queued"), "1");
    // Sent without answer(), because the waiting message follows the OK immediately and both are
    // compared as one piece.
    line_.send("AT+CNMA\r\n");
    EXPECT_EQ(line_.read_until("0021\r\n"),
              "\r\nOK\r\n\r\n+CMT: \"5550000\",,\"09/05/12,10:20:31-04\",129,4,0,8,\"+12065550100\",145,3\r\n004800E90021\r\n");
    EXPECT_EQ(line_.answer("AT+CNMA"), "\r\nOK\r\n");
    // Both messages are acknowledged by now, so a further acknowledgement has nothing to refer to.
    EXPECT_EQ(line_.answer("AT+CNMA"), "\r\n+CMS ERROR: 340\r\n");
}

TEST_F(ModemsimTest, ShortHeaderWithoutHeaderParameters)
{
    initialise();
    // Drops the fields behind the date: address type, coding, service centre and length.
    ASSERT_EQ(line_.answer("AT+CSDH=0"), "\r\nOK\r\n");
    modemsim::SmsToModem sms;
    sms.from = "+1555";
    sms.date = "10/01/02,03:04:05+00";
    sms.text = "hi";
    ASSERT_TRUE(ctl_.deliver(sms));
    EXPECT_EQ(line_.read_until("hi\r\n"), "\r\n+CMT: \"+1555\",,\"10/01/02,03:04:05+00\"\r\nhi\r\n");
}

TEST_F(ModemsimTest, UnacknowledgedDeliveryEndsUpStored)
{
    // Five simulated seconds are 0.1 real seconds at a scale of 50, longer than the 30 ms quiet
    // spell after the message, so the notification is left for the next read.
    start({"--ack-timeout", "5"});
    initialise();
    modemsim::SmsToModem sms;
    sms.text = "lost ack";
    ASSERT_TRUE(ctl_.deliver(sms));
    ASSERT_NE(line_.read_until("lost ack\r\n").find("+CMT: "), std::string::npos);
    EXPECT_EQ(line_.read_until("+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    // Once the message is stored, the acknowledgement comes too late and is refused.
    EXPECT_EQ(line_.answer("AT+CNMA"), "\r\n+CMS ERROR: 340\r\n");
}

TEST_F(ModemsimTest, StoredMessagesAreNotifiedReadListedAndDeleted)
{
    initialise();
    modemsim::SmsToModem sms;
    sms.from = "+15551230000";
    sms.date = "09/05/12,10:20:30+08";
    sms.text = "first";
    EXPECT_EQ(ctl_.store(sms), 1);
    EXPECT_EQ(line_.read_until("\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    sms.text = "second";
    sms.from = "5550000";
    // Stored without a notification, which the silence on the next line confirms.
    EXPECT_EQ(ctl_.store(sms, "SM", false), 2);
    EXPECT_EQ(line_.read_for(0.05), "");
    sms.text = "in the modem";
    // Places are numbered separately in each storage, so the first message in ME is number 1
    // again.
    EXPECT_EQ(ctl_.store(sms, "ME"), 1);
    EXPECT_EQ(line_.read_until("\r\n+CMTI: \"ME\",1\r\n"), "\r\n+CMTI: \"ME\",1\r\n");

    // Reading marks the message as read, which is why the list of unread ones that follows starts
    // with number 2.
    EXPECT_EQ(line_.answer("AT+CMGR=1"),
              "\r\n+CMGR: \"REC UNREAD\",\"+15551230000\",,\"09/05/12,10:20:30+08\",145,4,0,0,\"+12065550100\",145,5\r\n"
              "first\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGL=\"REC UNREAD\""),
              "\r\n+CMGL: 2,\"REC UNREAD\",\"5550000\",,\"09/05/12,10:20:30+08\",129,6\r\nsecond\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGL=\"REC UNREAD\""), "\r\nOK\r\n"); // listing marks them read
    EXPECT_EQ(line_.answer("AT+CMGL=\"ALL\""),
              "\r\n+CMGL: 1,\"REC READ\",\"+15551230000\",,\"09/05/12,10:20:30+08\",145,5\r\nfirst\r\n"
              "+CMGL: 2,\"REC READ\",\"5550000\",,\"09/05/12,10:20:30+08\",129,6\r\nsecond\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGR=1"), "\r\n+CMS ERROR: 321\r\n");
    // A place beyond the capacity of 30 gets the same error as an empty one.
    EXPECT_EQ(line_.answer("AT+CMGR=31"), "\r\n+CMS ERROR: 321\r\n");
    // Switches the answer for an empty place from error 321 to a bare OK, so that a driver can be
    // tried against both.
    EXPECT_TRUE(ctl_.set("empty_read", "ok"));
    EXPECT_EQ(line_.answer("AT+CMGR=1"), "\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CPMS?"), "\r\n+CPMS: \"SM\",1,30,\"SM\",1,30,\"SM\",1,30\r\n\r\nOK\r\n");

    // The modem memory is read once it is the reading storage.
    EXPECT_EQ(line_.answer("AT+CPMS=\"ME\""), "\r\n+CPMS: 1,99,1,30,1,30\r\n\r\nOK\r\n");
    // Without an argument the list shows unread messages.
    EXPECT_EQ(line_.answer("AT+CMGL"),
              "\r\n+CMGL: 1,\"REC UNREAD\",\"5550000\",,\"09/05/12,10:20:30+08\",129,12\r\nin the modem\r\n\r\nOK\r\n");
    // With 4 as second argument the whole storage is emptied, whatever place is named first.
    EXPECT_EQ(line_.answer("AT+CMGD=1,4"), "\r\nOK\r\n");
    EXPECT_EQ(ctl_.status_value("me"), "0/99");
}

TEST_F(ModemsimTest, IndicationSettingDecidesBetweenDirectAndStored)
{
    initialise();
    ASSERT_EQ(line_.answer("AT+CNMI=2,1,0,0,0"), "\r\nOK\r\n");
    // The control reply tells which way the message took: stored, delivered to the line, or queued
    // behind one that awaits acknowledgement.
    EXPECT_EQ(ctl_.request("deliver text=kept"), "OK stored SM 1");
    EXPECT_EQ(line_.read_until("\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_EQ(line_.answer("AT+CNMI=2,0,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(ctl_.request("deliver text=kept quietly"), "OK stored SM 2");
    EXPECT_EQ(line_.read_for(0.1), "");
    ASSERT_EQ(line_.answer("AT+CNMI=2,2,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(ctl_.request("deliver text=direct"), "OK delivered");
    EXPECT_EQ(ctl_.request("deliver text=after the first"), "OK queued");
    // The two stored at the start; the direct and the queued message take up no place.
    EXPECT_EQ(ctl_.status_value("sm"), "2/30");
}

TEST_F(ModemsimTest, HexCharacterSetReportsTextAsHexDigits)
{
    initialise();
    ASSERT_EQ(line_.answer("AT+CSCS=\"HEX\""), "\r\nOK\r\n");
    modemsim::SmsToModem sms;
    sms.from = "+1555";
    sms.date = "10/01/02,03:04:05+00";
    sms.text = "Hi";
    ASSERT_TRUE(ctl_.deliver(sms));
    // The length counts the digits reported, 4 for the two letters, unlike coding 8, where it
    // counts characters.
    EXPECT_EQ(line_.read_until("4869\r\n"),
              "\r\n+CMT: \"+1555\",,\"10/01/02,03:04:05+00\",145,4,0,0,\"+12065550100\",145,4\r\n4869\r\n");
}

// --- the modem's moods ----------------------------------------------------

TEST_F(ModemsimTest, InjectedAnswersErrorsAndSilence)
{
    initialise();
    // The injection is used up by one command; the same command then gets its real answer.
    ASSERT_TRUE(ctl_.fail(1, "ERROR"));
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\nERROR\r\n");
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");

    ASSERT_TRUE(ctl_.fail(2, "silence"));
    // Both lines go out in one write and use up one silence each, so the AT that follows is
    // answered normally.
    line_.send("AT+CSQ\r\nAT+CMGF=1\r\n");
    EXPECT_EQ(line_.read_for(0.15), "");
    EXPECT_EQ(line_.answer("AT"), "\r\nOK\r\n");

    // Only the commands that start with the prefix are answered so.
    ASSERT_TRUE(ctl_.ok("fail 1 cmd=AT+CPMS 302"));
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CPMS?"), "\r\n+CMS ERROR: 302\r\n");
    // The AT+CSQ in between did not match the prefix and used nothing up; AT+CPMS? took the last
    // one.
    EXPECT_EQ(ctl_.status_value("injections"), "0");
}

TEST_F(ModemsimTest, NetworkRefusalsComeAfterTheText)
{
    initialise();
    // Without the last argument the failure replaces the network's answer, so the prompt still
    // comes and the text is still taken. Refused messages use up no reference number: the third
    // attempt gets 1.
    ASSERT_TRUE(ctl_.fail(2, "+CMS ERROR: 512", "AT+CMGS"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(line_.answer("AT+CMGS=5551234"), "\r\n> ") << attempt;
        line_.send("congested" + ctrl_z);
        std::string expected = attempt < 2 ? "\r\n+CMS ERROR: 512\r\n" : "\r\n+CMGS: 1\r\n\r\nOK\r\n";
        EXPECT_EQ(line_.read_until(attempt < 2 ? "512\r\n" : "OK\r\n"), expected) << attempt;
    }
    EXPECT_EQ(ctl_.sent().size(), 1u);

    // At the prompt: no prompt at all, and the modem stays in command mode.
    ASSERT_TRUE(ctl_.fail(1, "silence", "AT+CMGS", true));
    line_.send("AT+CMGS=5551234\r\n");
    EXPECT_EQ(line_.read_for(0.15), "");
    // Escape clears away a possible half-open prompt and, as text before "AT", does no harm in
    // command mode. OK without a prompt shows that the modem was in command mode.
    EXPECT_EQ(line_.answer(esc + "AT"), "\r\nOK\r\n");
}

TEST_F(ModemsimTest, CutReportsAndRawBytes)
{
    initialise();
    modemsim::SmsToModem sms;
    sms.from = "+1555";
    sms.date = "10/01/02,03:04:05+00";
    sms.text = "cut me";
    // The uncut report, by which the cut positions below are measured.
    const std::string whole = "\r\n+CMT: \"+1555\",,\"10/01/02,03:04:05+00\",145,4,0,0,\"+12065550100\",145,6\r\ncut me\r\n";

    sms.cut = 20;
    ASSERT_TRUE(ctl_.deliver(sms));
    EXPECT_EQ(line_.read_for(0.2), whole.substr(0, 20)); // the rest never comes
    // A report that was cut still counts as delivered, so it waits for its acknowledgement and
    // would hold back the next one.
    ASSERT_EQ(line_.answer("AT+CNMA"), "\r\nOK\r\n");

    // Leaves off the last three bytes, "e\r\n", which come after the pause. The pause has to
    // outlast the quiet spell in read_until, or the first read would take them too.
    sms.cut = whole.size() - 3;
    sms.resume = 10;
    ASSERT_TRUE(ctl_.deliver(sms));
    EXPECT_EQ(line_.read_until("cut m"), whole.substr(0, whole.size() - 3));
    EXPECT_EQ(line_.read_until("\r\n"), "e\r\n");
    ASSERT_EQ(line_.answer("AT+CNMA"), "\r\nOK\r\n");

    // A restart ends a cut report for good.
    sms.resume = 10;
    ASSERT_TRUE(ctl_.deliver(sms));
    EXPECT_EQ(line_.read_until("cut m"), whole.substr(0, whole.size() - 3));
    ASSERT_TRUE(ctl_.reset());
    // An exact comparison, so the missing three bytes may not appear before the report either; the
    // read below waits for them a little longer.
    EXPECT_EQ(line_.read_until("+WIND: 4\r\n"), "\r\n+WIND: 4\r\n");
    EXPECT_EQ(line_.read_for(0.3), "");
    // The reset went back to the unsaved profile with echo on, which is what initialise expects.
    initialise();

    // Any response can be cut.
    ASSERT_TRUE(ctl_.cut_next(10));
    EXPECT_EQ(line_.command("AT+CSQ", "+CSQ: 20"), "\r\n+CSQ: 20");
    EXPECT_EQ(line_.answer("AT"), "\r\nOK\r\n");

    // The length of 14 is given because the string starts with a zero byte, at which a plain
    // literal would end.
    const std::string raw("\0\x01\x7f\xff+WIND: 1\r\n", 14);
    ASSERT_TRUE(ctl_.raw(raw));
    EXPECT_EQ(line_.read_until("+WIND: 1\r\n"), raw);
    ASSERT_TRUE(ctl_.ok("garbage 3000 seed=7"));
    std::string garbage = line_.read_for(0.3);
    // The count shows that no byte is swallowed or translated on the way, zero bytes included.
    EXPECT_EQ(garbage.size(), 3000u);
    EXPECT_NE(garbage.find('\0'), std::string::npos);
}

TEST_F(ModemsimTest, ReopeningTheLineAbandonsAHalfTypedMessage)
{
    initialise();
    ASSERT_EQ(line_.answer("AT+CMGS=5551234"), "\r\n> ");
    line_.send("half a mess");
    // Closing the line in the middle of the text stands for a driver that dies while sending.
    line_.close();
    ASSERT_TRUE(line_.open(device_));
    // The new user of the line finds the modem in command mode.
    EXPECT_EQ(line_.answer("AT+CSQ"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_TRUE(ctl_.sent().empty());
}

TEST_F(ModemsimTest, ReportsWaitWhileTheModemIsInATextDialogue)
{
    initialise();
    ASSERT_EQ(line_.answer("AT+CMGS=5551234"), "\r\n> ");
    modemsim::SmsToModem sms;
    sms.text = "while typing";
    // The message is stored at once; only its notification is held back until the dialogue is
    // over.
    EXPECT_EQ(ctl_.store(sms), 1);
    EXPECT_EQ(line_.read_for(0.05), "");
    line_.send("text" + ctrl_z);
    // The notification has to come after the final OK, not inside the answer to the message.
    EXPECT_EQ(line_.read_until("+CMTI: \"SM\",1\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",1\r\n");
}

TEST_F(ModemsimTest, IndicationModeDecidesWhenReportsReachTheLine)
{
    initialise();
    modemsim::SmsToModem sms;
    sms.text = "stored";

    // Mode 1 drops what comes while the link is reserved.
    ASSERT_EQ(line_.answer("AT+CNMI=1,1,0,0,0"), "\r\nOK\r\n");
    ASSERT_EQ(line_.answer("AT+CMGS=5551234"), "\r\n> ");
    // The message itself is stored in place 1; what mode 1 drops is the notification.
    EXPECT_EQ(ctl_.store(sms), 1);
    line_.send("text" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.read_for(0.1), "");

    // Mode 0 keeps every report in the modem until a forwarding mode is
    // chosen: then they follow its OK, or are dropped with <bfr> 1.
    ASSERT_EQ(line_.answer("AT+CNMI=0,1,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(ctl_.store(sms), 2);
    EXPECT_EQ(line_.read_for(0.1), "");
    // The held report belongs to message 2. The one dropped for message 1 does not come back.
    EXPECT_EQ(line_.command("AT+CNMI=2,1,0,0,0", "+CMTI: \"SM\",2\r\n"), "\r\nOK\r\n\r\n+CMTI: \"SM\",2\r\n");
    ASSERT_EQ(line_.answer("AT+CNMI=0,1,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(ctl_.store(sms), 3);
    EXPECT_EQ(line_.answer("AT+CNMI=2,1,0,0,1"), "\r\nOK\r\n");
    EXPECT_EQ(line_.read_for(0.1), "");
}

TEST_F(ModemsimTest, LineBreaksInTheTextArePartOfTheMessage)
{
    initialise();
    ASSERT_EQ(line_.answer("AT+CMGS=5551234"), "\r\n> ");
    // Each new line of the text gets a new prompt.
    line_.send("two\r");
    // The carriage return alone brings the new prompt; the line feed sent next already belongs to
    // the second line and stays in the text.
    EXPECT_EQ(line_.read_until("> "), "\r\n> ");
    line_.send("\nlines" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    auto sent = ctl_.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "two\r\nlines");
}

// --- the control socket ---------------------------------------------------

TEST_F(ModemsimTest, ControlCommandsRefuseWhatTheyDoNotUnderstand)
{
    auto help = ctl_.request("help");
    ASSERT_TRUE(help);
    // In the help text a command stands at the start of its own line, indented by two spaces;
    // searching with them keeps a word in some explanation from counting.
    for (const char* word : {"deliver", "store", "wind", "fail", "cut", "raw", "garbage", "signal", "sent", "log"})
        EXPECT_NE(help->find(std::string("\n  ") + word), std::string::npos) << word;
    struct Case {
        const char* command;
        const char* reply_start;
    } cases[] = {
        {"frobnicate", "ERROR unknown command"},
        {"deliver from=+1", "ERROR the message needs"},
        {"deliver colour=red text=x", "ERROR unknown key"},
        {"deliver hex=ABC", "ERROR hex= needs"},
        {"deliver dcs=300 text=x", "ERROR dcs needs"},
        {"wind", "ERROR usage"},
        {"fail 0 ERROR", "ERROR fail needs a count"},
        {"fail 2", "ERROR usage"},
        {"signal x", "ERROR usage"},
        {"set colour red", "ERROR unknown setting"},
        {"store mem=XX text=x", "ERROR storage"},
        {"deliver text=fine", "OK"},
    };
    for (const Case& c : cases) {
        auto reply = ctl_.request(c.command);
        ASSERT_TRUE(reply) << c.command;
        // Only the start of the reply is fixed here, which leaves the explanation behind it free
        // to change.
        EXPECT_EQ(reply->compare(0, std::strlen(c.reply_start), c.reply_start), 0) << c.command << " -> " << *reply;
    }
    // A command too long to take whole is not done in part.
    const std::string stored = ctl_.status_value("sm");
    // Only the first 28 characters are compared. A missing reply becomes an empty string and fails
    // the comparison instead of ending the program.
    EXPECT_EQ(ctl_.request("deliver text=" + std::string(9000, 'x')).value_or("").substr(0, 28),
              "ERROR command longer than 81");
    // Neither stored nor queued: the count is compared with the one taken just before, since the
    // accepted delivery above may have changed it.
    EXPECT_EQ(ctl_.status_value("sm"), stored);
    EXPECT_EQ(ctl_.status_value("queued"), "0");
}

TEST_F(ModemsimTest, StorageListingsArePagedToo)
{
    initialise();
    modemsim::SmsToModem sms;
    // Three messages in SM without notifications, so nothing piles up on the line; the fourth goes
    // to ME.
    for (const char* text : {"one", "two", "three"}) {
        sms.text = text;
        ASSERT_GT(ctl_.store(sms, "SM", false), 0);
    }
    sms.text = "four";
    ASSERT_EQ(ctl_.store(sms, "ME", false), 1);
    // The number is how many messages to skip, not a place: "messages SM 1" starts at index 2.
    // Without a storage the list runs through SM and then ME, so skipping 3 leaves the one in ME.
    struct Case {
        const char* command;
        const char* reply_start;
        const char* last_text;
    } cases[] = {
        {"messages", "OK total=4 start=0 count=4\n", "text=four"},
        {"messages SM", "OK total=3 start=0 count=3\n", "text=three"},
        {"messages SM 1", "OK total=3 start=1 count=2\nmem=SM\tindex=2\t", "text=three"},
        {"messages 3", "OK total=4 start=3 count=1\nmem=ME\tindex=1\t", "text=four"},
    };
    for (const Case& c : cases) {
        auto reply = ctl_.request(c.command);
        ASSERT_TRUE(reply) << c.command;
        EXPECT_EQ(reply->compare(0, std::strlen(c.reply_start), c.reply_start), 0) << c.command << " -> " << *reply;
        // The text is the last tab-separated field of a line, so what follows the last tab is the
        // text of the last message listed.
        EXPECT_EQ(reply->substr(reply->rfind('\t') + 1), c.last_text) << c.command;
    }
}

TEST_F(ModemsimTest, LongLogsArePaged)
{
    initialise();
    std::vector<std::string> expected;
    // 120 commands of about 1000 characters make some 120,000 bytes of log, more than one reply
    // below 65536 can hold.
    const std::string filler(1000, 'x');
    for (int i = 0; i < 120; ++i) {
        std::string cmd = "AT+Z" + std::to_string(i) + "=\"" + filler + "\"";
        line_.send(cmd + "\r\n");
        expected.push_back(cmd);
    }
    // Takes the answers off the line and gives the simulator time to work through all the commands
    // before the log is asked for.
    line_.read_for(0.3);
    auto first = ctl_.request("log");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->compare(0, 14, "OK total=120 s"), 0);
    EXPECT_LT(first->size(), 65536u);
    // The client has to fetch further pages and join them without a gap or a repeat.
    EXPECT_EQ(ctl_.command_log(), expected);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Google Test has taken out its own options by now. An option that comes last without a value
    // is passed over.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--device")
            g_device = argv[++i];
        else if (opt == "--control")
            g_control = argv[++i];
        else if (opt == "--modemsim")
            g_program = argv[++i];
    }
    // With only one path given, a test could not tell where the other end of the simulator is.
    if (g_device.empty() != g_control.empty()) {
        std::fprintf(stderr, "--device and --control go together\n");
        return 2;
    }
    // The simulator's pauses are system seconds; run them fast unless the
    // unit already says how fast.
    setenv("UNIT_TIME_SCALE", "50", 0);
    // This includes the PDU tests defined below main, as tests register themselves during static
    // initialisation, before main runs.
    return RUN_ALL_TESTS();
}

// --- PDU mode ---------------------------------------------------------------

class PduModeTest : public ModemsimTest {
protected:
    // initialise() switches to text mode, so PDU mode has to be chosen after it.
    void SetUp() override
    {
        ModemsimTest::SetUp();
        initialise();
        ASSERT_EQ(line_.answer("AT+CMGF=0"), "\r\nOK\r\n");
    }
};

TEST_F(PduModeTest, SubmitsAreSentAndConcatenatedPartsJoinedInTheNetworksView)
{
    EXPECT_EQ(line_.answer("AT+CMGF=?"), "\r\n+CMGF: (0,1)\r\n\r\nOK\r\n");
    // The length counts the octets after the service centre field: the 48 digits are 24 octets,
    // the first of which, 00, names no centre, so 23 are left.
    EXPECT_EQ(line_.answer("AT+CMGS=23"), "\r\n> ");
    line_.send("0011000B916407281553F80000AA0AE8329BFD4697D9EC37" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    // Two parts of one message, the second first.
    EXPECT_EQ(line_.answer("AT+CMGS=25"), "\r\n> ");
    // The user data begins with 050003010202: reference 01, two parts, this one the second. The
    // next submit differs only in its part number, 01.
    line_.send("0051000B916407281553F80000AA0C050003010202D06536FB0D" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 2\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGS=25"), "\r\n> ");
    line_.send("0051000B916407281553F80000AA0C050003010201D06536FB0D" + ctrl_z);
    EXPECT_EQ(line_.read_until("OK\r\n"), "\r\n+CMGS: 3\r\n\r\nOK\r\n");

    const auto sent = ctl_.sent();
    // Each part is a message of its own in the record of what was sent; "texts" below shows the
    // joined view, in which the pair appears once under the number of the part that came first.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].number, "+46708251358");
    EXPECT_EQ(sent[0].text, "hellohello");
    EXPECT_EQ(sent[0].charset, "PDU");
    const auto texts = ctl_.request("texts");
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, "OK total=2 start=0 count=2\n"
                      "seq=1\tto=+46708251358\tparts=1/1\ttext=hellohello\n"
                      "seq=2\tto=+46708251358\tparts=2/2\ttext=hellohello");
}

TEST_F(PduModeTest, BrokenPdusAreAnsweredWithAnError)
{
    for (const char* pdu : {"0011000B916407281553F80000AA0AE8329BFD4697D9EC3", // odd hexadecimal
                            "0011000B916407281553F80000AA0BE8329BFD4697D9EC37", // user data beyond the data
                            "0011000B916407281553F8000CAA0AE8329BFD4697D9EC37"}) { // unknown coding
        // The announced length is acceptable, so the prompt comes and the fault is found only in
        // the PDU itself.
        EXPECT_EQ(line_.answer("AT+CMGS=23"), "\r\n> ");
        line_.send(std::string(pdu) + ctrl_z);
        // The awaited line break is already the first two bytes of the answer; the quiet spell in
        // read_until collects the rest.
        EXPECT_EQ(line_.read_until("\r\n", 3), "\r\n+CMS ERROR: 304\r\n") << pdu;
    }
    // Three octets are too few for a submit, so this is refused without a prompt.
    EXPECT_EQ(line_.answer("AT+CMGS=3"), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_TRUE(ctl_.sent().empty());
}

TEST_F(PduModeTest, DeliveredStoredAndReportedMessagesComeAsPdus)
{
    modemsim::SmsToModem sms;
    sms.from = "+31628870634";
    sms.date = "99/03/29,15:16:59+08";
    sms.text = "hellohello";
    ASSERT_TRUE(ctl_.set("smsc", "+31624000000"));
    ASSERT_TRUE(ctl_.deliver(sms));
    // 28 octets follow the eight of the service centre field. Digits are swapped in pairs, so the
    // number 31628870634 reads 1326880736F4, with F filling the odd place.
    EXPECT_EQ(line_.read_until("37\r\n"),
              "\r\n+CMT: ,28\r\n07911326040000F0040B911326880736F40000993092516195800AE8329BFD4697D9EC37\r\n");
    EXPECT_EQ(line_.answer("AT+CNMA"), "\r\nOK\r\n");

    // A text longer than one SMS arrives as its parts, each acknowledged.
    sms.text = std::string(170, 'x');
    ASSERT_TRUE(ctl_.deliver(sms));
    const std::string first = line_.read_for(0.3);
    // With a joining header a part holds 153 characters, so 170 become 153 and 17. The first PDU
    // has 19 octets of header fields and 140 of user data, 159 together.
    EXPECT_EQ(first.substr(0, 14), "\r\n+CMT: ,159\r\n");
    EXPECT_NE(first.find("A00500030102"), std::string::npos) << first; // 160 septets, part 1 of 2
    // The acknowledgement releases the second part, which may arrive during either read, so both
    // are joined. Its 17 characters and the joining header fill 21 octets, and 19 more make 40.
    const std::string second = line_.answer("AT+CNMA") + line_.read_for(0.3);
    EXPECT_EQ(second.substr(0, 19), "\r\nOK\r\n\r\n+CMT: ,40\r\n") << second;
    EXPECT_NE(second.find("0500030102"), std::string::npos) << second;
    EXPECT_EQ(line_.answer("AT+CNMA"), "\r\nOK\r\n");

    modemsim::SmsToModem stored;
    stored.from = "5550000";
    stored.date = "09/05/12,10:20:31-04";
    stored.text = "hello";
    const int index = ctl_.store(stored, "SM", false);
    ASSERT_GT(index, 0);
    // The zone -04 appears as 48: the digits are swapped to 40 and the minus sign adds 8.
    const std::string hex = "07911326040000F0040781550500F000009050210102134805E8329BFD06";
    EXPECT_EQ(line_.answer("AT+CMGR=" + std::to_string(index)),
              "\r\n+CMGR: 0,,22\r\n" + hex + "\r\n\r\nOK\r\n");
    // PDU mode takes numbers for the states, and 4 lists all messages. The status is now 1, read,
    // because AT+CMGR showed it as 0 and marked it.
    EXPECT_EQ(line_.answer("AT+CMGL=4"), "\r\n+CMGL: " + std::to_string(index) + ",1,,22\r\n" + hex + "\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGL=0"), "\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGL=5"), "\r\n+CMS ERROR: 302\r\n");

    // A delivery report, when asked for and routed to the line.
    ASSERT_EQ(line_.answer("AT+CNMI=2,2,0,1,0"), "\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CMGS=23"), "\r\n> ");
    // The same submit as in the first PDU test but with 31 for 11 as its first octet after the
    // centre: the added bit asks for a delivery report.
    line_.send("0031000B916407281553F80000AA0AE8329BFD4697D9EC37" + ctrl_z);
    // The first read stops soon after the report's head, so a second one makes sure that its PDU
    // line is there as well.
    const std::string report = line_.read_until("+CDS: ") + line_.read_for(0.2);
    const std::string mr = std::to_string(ctl_.sent().back().mr);
    const std::string answer = "\r\n+CMGS: " + mr + "\r\n\r\nOK\r\n\r\n+CDS: 25\r\n";
    EXPECT_EQ(report.substr(0, answer.size()), answer) << report;
    // No service centre, a status report for the message reference, to the recipient.
    EXPECT_NE(report.find("0006" + std::string(mr.size() == 1 ? "0" : "") + mr + "0B916407281553F8"), std::string::npos)
        << report;
}

TEST_F(PduModeTest, IdentificationCommandsAnswerAsAModemDoes)
{
    EXPECT_EQ(line_.answer("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    // The identity comes as a bare line without the name of the command in front, as does the
    // maker's name below.
    EXPECT_EQ(line_.answer("AT+CIMI"), "\r\n001010123456789\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CGMI"), "\r\nQUILLON\r\n\r\nOK\r\n");
    EXPECT_EQ(line_.answer("AT+CSCA?"), "\r\n+CSCA: \"+12065550100\",145\r\n\r\nOK\r\n");
}
