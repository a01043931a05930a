// The settings commands through the dispatcher: the files they write and
// the messages they send to the modems, the configuration service, vaultd
// and courier.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>

#include "Parse_Cgi.h"
#include "byteorder.h"
#include "datagrams.h"
#include "jobs_test_support.h"
#include "paths.h"
#include "process.h"
#include "settings_commands.h"

using namespace dispatchd;
using jobs_test::file;

namespace {

// Commands reach the modem as datagrams of exactly 100 bytes, filled up with zeros. replace()
// overwrites the start without changing the length, provided the command is no longer than 100
// characters.
std::string modem_datagram(const std::string& command)
{
    std::string d(100, '\0');
    d.replace(0, command.size(), command);
    return d;
}

// Pids of the unit's processes called `name`.
std::vector<pid_t> processes_named(const std::string& name)
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* e = ::readdir(proc)) {
        // Entries that are not processes, such as "self", turn into 0 here and are skipped.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream comm("/proc/" + std::string(e->d_name) + "/comm");
        std::string line;
        std::string stat;
        std::ifstream st("/proc/" + std::string(e->d_name) + "/stat");
        std::getline(st, stat);
        // The process name stands in parentheses and may itself contain one, so the last is
        // searched for. The state letter follows two places on: in "12 (courier) Z" the
        // parenthesis is at 11 and the Z at 13. Zombies are left out because a process that has
        // ended stays listed until its parent collects it.
        const std::size_t close = stat.rfind(')');
        const bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        // A process that ended after the directory was read has no comm file any more; the read
        // then fails and the entry is skipped. The kernel cuts comm to 15 characters, so a longer
        // name would not match.
        if (std::getline(comm, line) && line == name && !zombie)
            pids.push_back(pid);
    }
    ::closedir(proc);
    return pids;
}

class SettingsTest : public jobs_test::JobsFixture {
protected:
    void TearDown() override
    {
        // A test that fails halfway may leave a courier running, which would spoil the process
        // counts of the next test.
        quillon::signal_processes_named("courier", SIGKILL);
        JobsFixture::TearDown();
    }
    unit_test::UdpListener modem1_{40403};
};

} // namespace

TEST_F(SettingsTest, DisablingInternationalDialingZeroesTheLimitEverywhere)
{
    jobs_test::write(kInternationalDialing, "int-dialing=enable\nmax-digits=12\nother=1\n");
    // Starts at a value other than 0, so that the check below proves the command changed it.
    server_state().max_digits = 12;
    EXPECT_EQ(dispatch_admin_command("add-sms international-dialing dialing^|^disable^|^"), "SUCCESS");
    EXPECT_EQ(file(kInternationalDialing), "int-dialing=disable\nmax-digits=0\nmax-digits=0\n");
    EXPECT_EQ(server_state().max_digits, 0);
    EXPECT_EQ(modem1_.receive(2.0), modem_datagram("cmd set_international_num_dial 0"));
}

TEST_F(SettingsTest, MaxDigitsIsWrittenAndSentAndSentAgainWhenDialingIsEnabled)
{
    jobs_test::write(kInternationalDialing, "int-dialing=enable\nmax-digits=0\n");
    EXPECT_EQ(dispatch_admin_command("add-sms international-dialing max-digits^|^12^|^"), "SUCCESS");
    EXPECT_EQ(file(kInternationalDialing), "int-dialing=enable\nmax-digits=12\n");
    EXPECT_EQ(modem1_.receive(2.0), modem_datagram("cmd set_international_num_dial 12"));

    EXPECT_EQ(dispatch_admin_command("add-sms international-dialing dialing^|^enable^|^"), "SUCCESS");
    EXPECT_EQ(file(kInternationalDialing), "int-dialing=enable\nmax-digits=12\n");
    // The command that enables dialing carries no number, so the 12 has to come from the setting
    // kept earlier.
    EXPECT_EQ(modem1_.receive(2.0), modem_datagram("cmd set_international_num_dial 12"));

    // Reading back.
    EXPECT_EQ(dispatch_admin_command("get-sms international-dialing dialing^|^"), "SUCCESS");
    // An enabled setting reads back as "checked", a disabled one as empty text, as the next test
    // shows.
    EXPECT_EQ(reply_text().str(), "checked");
    EXPECT_EQ(dispatch_admin_command("get-sms international-dialing max-digits^|^"), "SUCCESS");
    EXPECT_EQ(reply_text().str(), "12");
}

TEST_F(SettingsTest, InternationalDialingCommandsThatChangeNothing)
{
    jobs_test::write(kInternationalDialing, "int-dialing=disable\nmax-digits=0\n");
    // Deliberately differs from the 0 in the file: reading the setting must also bring the
    // server's own copy in line with the file.
    server_state().max_digits = 7;
    EXPECT_EQ(dispatch_admin_command("get-sms international-dialing dialing^|^"), "SUCCESS");
    EXPECT_EQ(reply_text().str(), "");
    EXPECT_EQ(server_state().max_digits, 0);

    // A missing value and an unknown key both answer SUCCESS, so only the silent modem shows that
    // nothing was done.
    for (const char* command : {"add-sms international-dialing dialing^|^", "add-sms international-dialing other^|^5^|^"})
        EXPECT_EQ(dispatch_admin_command(command), "SUCCESS") << command;
    quillon::remove_file(kInternationalDialing);
    EXPECT_EQ(dispatch_admin_command("add-sms international-dialing max-digits^|^9^|^"), "SUCCESS");
    EXPECT_FALSE(quillon::file_exists(kInternationalDialing));
    EXPECT_FALSE(modem1_.receive(0.3));
}

TEST_F(SettingsTest, SignalStrengthCommandGoesToTheConfigServiceAndTheModem)
{
    unit_test::UdpListener config(32000);
    EXPECT_EQ(dispatch_admin_command("add-sms modem w1 AT+CSQ w3 1"), "SUCCESS");
    // The modem number, given after w3, is placed before the AT command. The text has 32
    // characters and the closing zero byte is the 33rd, so the length must be given for the zero
    // to be compared.
    EXPECT_EQ(config.receive(2.0), std::string("set signal_strength_cmd 1 AT+CSQ\0", 33));
    EXPECT_EQ(modem1_.receive(2.0), modem_datagram("cmd signal_strength_cmd AT+CSQ"));
    EXPECT_EQ(dispatch_admin_command("add-sms modem w1"), "ERROR");
}

TEST_F(SettingsTest, ModemResetGoesToThatModem)
{
    EXPECT_EQ(dispatch_admin_command("sms-modem-reset 1"), "SUCCESS");
    EXPECT_EQ(modem1_.receive(2.0), modem_datagram("cmd reset_modem"));
}

TEST_F(SettingsTest, CourierTimerIsSentAndKept)
{
    unit_test::UnixListener courier("/var/run/UNIXSOCKETHTTP");
    EXPECT_EQ(dispatch_admin_command("set-sms-http set-sms-timer 30 "), "SUCCESS");
    // Two spaces, the value, its ^|^ and one zero byte: 13 + 2 + 2 + 3 + 1 = 21.
    EXPECT_EQ(courier.receive(2.0), std::string("set-sms-timer  30^|^\0", 21));
    EXPECT_EQ(file(kHttpServerConf), "status=disable\nprotocol=1\ntimeout=30\n");
}

TEST_F(SettingsTest, ValuesOverTheirLimitsChangeNoFileAndTellNobody)
{
    unit_test::UnixListener courier("/var/run/UNIXSOCKETHTTP");
    const std::string http = file(kHttpServerConf);
    const std::string dialing = file("/var/config/international_dialing");
    const std::string padding(60000, '1');
    // Besides sheer length, these cover values that would spill into something else.
    // "status=enable" at the end of a long value could become a setting of its own if the line
    // were cut before it, a newline would add a second line to the file, and a carriage return
    // would end one AT command and begin another.
    const std::string refused[] = {
        "set-sms-http set-sms-timer " + padding + " ",
        "set-sms-http set-sms-timer " + std::string(254, '1') + "status=enable ",
        "set-sms-http set-sms-status " + std::string(300, 'x') + "status=enable ",
        "add-sms international-dialing max-digits^|^" + padding + "^|^",
        "add-sms international-dialing dialing^|^enable\nmax-digits=0^|^",
        "add-sms modem w1 AT+CSQ\rAT+CFUN=0 w3 1",
    };
    for (const std::string& command : refused)
        EXPECT_EQ(dispatch_admin_command(command), "ERROR") << command.substr(0, 60);
    EXPECT_EQ(file(kHttpServerConf), http);
    EXPECT_EQ(file("/var/config/international_dialing"), dialing);
    EXPECT_FALSE(courier.receive(0.2));
    // One wait at the end covers all the refused commands, since anything they had sent would
    // still be queued on the socket.
    EXPECT_FALSE(modem1_.receive(2.5));
}

TEST_F(SettingsTest, CourierIsStartedAndStoppedOnlyWhenTheStatusChanges)
{
    unit_test::UnixListener vaultd("/var/run/INBOXSQL_SMS");
    // Builds the eight bytes vaultd is sent: the word 4 and then the value, both big-endian. The
    // string is made with its length because most of the bytes are zero.
    auto header = [](std::uint32_t value) {
        unsigned char h[8];
        quillon::put_be32(h, 4);
        quillon::put_be32(h + 4, value);
        return std::string(reinterpret_cast<char*>(h), 8);
    };

    EXPECT_EQ(dispatch_admin_command("set-sms-http set-sms-status enable "), "SUCCESS");
    EXPECT_EQ(vaultd.receive(2.0), header(1));
    EXPECT_EQ(file(kHttpServerConf), "status=enable\nprotocol=1\ntimeout=60\n");
    EXPECT_TRUE(unit_test::wait_until([] { return processes_named("courier").size() == 1; }));

    // Already enabled: only the file is written, no second courier.
    EXPECT_EQ(dispatch_admin_command("set-sms-http set-sms-status enable "), "SUCCESS");
    // Neither a message nor a process may follow: the command is compared with the current status,
    // and only a change is acted upon.
    EXPECT_FALSE(vaultd.receive(0.3));
    EXPECT_EQ(processes_named("courier").size(), 1u);

    EXPECT_EQ(dispatch_admin_command("set-sms-http set-sms-status disable "), "SUCCESS");
    EXPECT_EQ(vaultd.receive(2.0), header(0));
    EXPECT_EQ(file(kHttpServerConf), "status=disable\nprotocol=1\ntimeout=60\n");
    // The stop takes effect some time after the reply, so the test polls. Reaping inside the loop
    // collects the ended child whenever it becomes ready.
    EXPECT_TRUE(unit_test::wait_until([] {
        reap_helper_children();
        return processes_named("courier").empty();
    }));

    EXPECT_EQ(dispatch_admin_command("set-sms-http set-sms-status "), "Invalid String to Parse");
}

TEST_F(SettingsTest, JobsCancelThroughTheDispatcher)
{
    EXPECT_EQ(dispatch_admin_command("sms-jobs-cancel 0"), "SUCCESS");
    EXPECT_EQ(dispatch_admin_command("sms-jobs-cancel -2"), "ERROR");
    // The cleanup is called for -2 as well, although that command answered ERROR. The list has -2
    // first although it was sent second, so it does not show the order of sending.
    const std::vector<std::string> expected{"-2", "0"};
    EXPECT_TRUE(unit_test::wait_until([&] { return jobs_test::cleanup_calls() == expected; }))
        << file("/var/run/unit-api_stats_cleanup-calls");
}

TEST(SetConfigValue, ReplacesOnlyTheKeyAndCreatesMissingFiles)
{
    const std::string path = "/var/config/set_config_test";
    struct Case {
        std::string before, key, value, after;
    };
    // The key must match as a whole: "time" leaves "timeout" alone and is added at the end. A last
    // line without a newline gets one first, or the new setting would be glued to it as "b=2c=3".
    // A value is cut at its first newline, so it cannot bring in a second setting.
    const Case cases[] = {
        {"last-done=103\ntimeout=30\n", "last-done", "104", "last-done=104\ntimeout=30\n"},
        {"timeout=30\n", "time", "5", "timeout=30\ntime=5\n"},
        {"a=1\nb=2", "c", "3", "a=1\nb=2\nc=3\n"},
        {"a=1\n", "a", "x\nb=evil", "a=x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " / " + c.key);
        jobs_test::write(path, c.before);
        EXPECT_EQ(set_config_value(path, c.key, c.value), 0);
        EXPECT_EQ(file(path), c.after);
    }
    quillon::remove_file(path);
    EXPECT_EQ(set_config_value(path, "status", "enable"), 0);
    EXPECT_EQ(file(path), "status=enable\n");
    // A missing file is created but a missing directory is not, and the caller learns of it
    // through -1.
    EXPECT_EQ(set_config_value("/nonexistent/dir/file", "k", "v"), -1);
}
