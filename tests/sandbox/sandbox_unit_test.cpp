// The unit as a test sees it from inside unit-sandbox: a fresh unit's files,
// a private /dev and network, the log daemon filing lines by identity and
// first word, the stand-ins of outside utilities, and the test library's
// own helpers (fresh-unit reset, programs, datagrams, records).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <net/if.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "process.h"
#include "unit_test_support.h"

using namespace unit_test;

namespace {

// A failed read is not reported. Tests that expect empty content must first make sure that the
// file exists.
std::string file_text(const std::string& path)
{
    std::string text;
    quillon::read_file(path, text);
    return text;
}

bool is_socket(const char* path)
{
    // stat follows symbolic links, so a link to a socket counts too. A missing path gives false.
    struct stat st {};
    return stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Runs a program of the unit; its exit status, and its output in `output`.
int run(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    // The capture file lies in the unit's own /tmp and is removed before and after each run, so it
    // neither carries old output over nor stays behind for a test to find.
    const std::string capture = "/tmp/run-output";
    quillon::remove_file(capture);
    quillon::SpawnOptions options;
    options.output = capture;
    int status = quillon::run_program(argv, options);
    if (output)
        *output = file_text(capture);
    quillon::remove_file(capture);
    return status;
}

class FreshUnit : public UnitFixture {};

// The number that opens a trigger_ctrl record counts the characters after it. For ADDENTRY that is
// five separators of 3, enc=0 with 5, the name twice with 16, and YES with 3: 39 in all.
// ADDPRECONFSMS has 13 letters, so its record gives 49.
TEST_F(FreshUnit, ShipsTheDefaultFiles)
{
    struct Case {
        const char* path;
        const char* content;
    };
    const Case cases[] = {
        {"/var/run/model-no", "QN-001A\n"},
        {"/var/config/version", "Version : 2.10\n"},
        {"/var/config/mdm0_initstrings", "status=enable\nsim_number=\nsignal_strength_cmd=AT+CSQ\n"},
        {"/var/config/international_dialing", "int-dialing=disable\nmax-digits=0\n"},
        {"/var/config/trigger_broadcast", ""},
        {"/var/config/preconf_sms", ""},
        {"/var/config/authenticate_list", ""},
    };
    for (const Case& c : cases) {
        // Three of the defaults are empty, and a missing file also reads as empty here. Without
        // this check their absence would go unnoticed.
        ASSERT_TRUE(quillon::is_regular_file(c.path)) << c.path;
        EXPECT_EQ(file_text(c.path), c.content) << c.path;
    }
    // Five length-prefixed action trigger records, in the order of their codes.
    EXPECT_EQ(file_text("/var/config/trigger_ctrl"),
              "39^|^enc=0^|^ADDENTRY^|^ADDENTRY^|^YES^|^"
              "39^|^enc=0^|^ADDGROUP^|^ADDGROUP^|^YES^|^"
              "49^|^enc=0^|^ADDPRECONFSMS^|^ADDPRECONFSMS^|^YES^|^"
              "39^|^enc=0^|^DELENTRY^|^DELENTRY^|^YES^|^"
              "39^|^enc=0^|^DELGROUP^|^DELGROUP^|^YES^|^");
    EXPECT_NE(file_text("/var/config/http_server_conf").find("status=disable\n"), std::string::npos);
    // The line end is part of the search, so port=8080 would not pass for port=80.
    EXPECT_NE(file_text("/var/config/http_server_conf_1").find("port=80\n"), std::string::npos);
}

TEST_F(FreshUnit, HasTheDirectoryLayoutOnItsOwnTmpfs)
{
    for (const char* dir : {"/var/run", "/var/config", "/var/log", "/var/tmp", "/var/AddressBook", "/var/Jobs",
                            "/var/Inbox", "/var/lock"}) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a directory would fail the check
        // below.
        ASSERT_EQ(lstat(dir, &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    }
    std::string why;
    EXPECT_TRUE(inside_unit(&why)) << why;
}

TEST_F(FreshUnit, HasAPrivateDevWithItsOwnTerminalsAndSystemLog)
{
    EXPECT_TRUE(is_socket("/dev/log"));
    // The write must succeed, which needs a /dev/null in the private /dev that the test may write
    // to.
    EXPECT_TRUE(quillon::write_file("/dev/null", "discarded"));

    // A pseudo-terminal of the unit's own devpts, as the modem simulator uses.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    // The slave side cannot be opened until the master has been unlocked, so grantpt and unlockpt
    // come before the open.
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to a static buffer; the string keeps its own copy.
    const std::string slave = ptsname(master);
    EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(s, 0) << slave;
    if (s >= 0)
        close(s);
    close(master);
}

TEST_F(FreshUnit, HasOnlyTheLoopbackNetwork)
{
    struct if_nameindex* names = if_nameindex();
    ASSERT_NE(names, nullptr);
    std::vector<std::string> interfaces;
    // The array ends with an entry whose index is 0. The names are copied into strings before the
    // array is freed.
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        interfaces.push_back(n->if_name);
    if_freenameindex(names);
    EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});

    UdpListener listener(20205);
    ASSERT_TRUE(listener.valid());
    // A loopback interface can exist and still be down. Sending a datagram to the unit's own port
    // shows that it carries traffic.
    ASSERT_TRUE(udp_send(20205, "ping"));
    EXPECT_EQ(listener.receive().value_or("<nothing>"), "ping");
}

// --- the log daemon -------------------------------------------------------

struct LogCase {
    // Names the sender. In the cases below plain modem is filed under modem0, and modemd3-modem
    // under modem3.
    const char* identity;
    int facility;
    const char* message;
    // Where the line should end up. log_line ignores it; only the tests compare against it.
    const char* file;
};

class LogFiling : public UnitFixture {
protected:
    static void log_line(const LogCase& c)
    {
        // openlog may keep the pointer instead of copying the text, so the identity must stay
        // valid until closelog. Options of 0 leave the process id out of the tag.
        openlog(c.identity, 0, c.facility);
        // The message is passed as an argument to %s, so a percent sign in it is not taken for a
        // format.
        syslog(LOG_INFO, "%s", c.message);
        closelog();
    }
};

TEST_F(LogFiling, FilesLinesByIdentityAndFirstWord)
{
    const LogCase cases[] = {
        {"modem", LOG_LOCAL0, "sentlog: [SENT TO] : +15551234 : [MSG] : hello", "/var/log/modem0_sent.log"},
        {"modem", LOG_LOCAL0, "recvlog: [RECV FROM] : +15551234 : [MSG] : hi", "/var/log/modem0_recv.log"},
        {"modem", LOG_LOCAL0, "faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number 5",
         "/var/log/modem0_fail.log"},
        {"modem", LOG_LOCAL0, "livelog: [+15551234] : Modem ready", "/var/log/modem0_live.log"},
        {"modemd3-modem", LOG_LOCAL0, "faillog: [FAILED TO] : TRIGGER : [MSG] : refused", "/var/log/modem3_fail.log"},
        {"modemd7-modem", LOG_LOCAL0, "sentlog: [SENT TO] : 1 : [MSG] : seven", "/var/log/modem7_sent.log"},
        {"boa", LOG_LOCAL0, "recvlivelog: delivered 2 messages", kRecvApiLiveLog},
        {"boa", LOG_LOCAL0, "recvfaillog: post failed", kRecvApiFailLog},
    };
    for (const LogCase& c : cases) {
        // Each line is awaited before the next is sent, so a failure names the case that caused
        // it.
        log_line(c);
        // The file line is the message exactly as logged.
        EXPECT_EQ(wait_for_log_line(c.file, c.message).value_or("<not filed>"), c.message)
            << c.identity << " -> " << c.file;
    }
    // The loop below looks without waiting, with a timeout of 0. Everything logged must have been
    // filed by then, or a misfiled line could arrive too late to be seen.
    ASSERT_TRUE(flush_system_log());
    for (const LogCase& c : cases)
        EXPECT_FALSE(wait_for_log_line(kSystemLog, c.message, 0)) << c.message << " also went to system.log";
}

TEST_F(LogFiling, ActivityLinesBeginWithTheTimeTheyWereFiled)
{
    const std::time_t before = std::time(nullptr);
    log_line({"modem", LOG_LOCAL0, "sentlog: [SENT TO] : +1555 : [MSG] : timed", "/var/log/modem0_sent.log"});
    ASSERT_TRUE(wait_for_log_line("/var/log/modem0_sent.log", "timed"));
    std::string raw;
    // Reads the file itself, because wait_for_log_line gives the message without the time in front
    // of it.
    ASSERT_TRUE(quillon::read_file("/var/log/modem0_sent.log", raw));
    // "YYYY-MM-DD HH:MM:SS " in local time, then the line exactly as logged.
    std::tm filed{};
    // strptime returns the position after the parsed time, or null if the text does not fit the
    // format. What follows must be the logged message.
    const char* rest = strptime(raw.c_str(), "%Y-%m-%d %H:%M:%S ", &filed);
    ASSERT_NE(rest, nullptr) << raw;
    EXPECT_EQ(std::string(rest), "sentlog: [SENT TO] : +1555 : [MSG] : timed\n");
    // strptime does not settle whether daylight saving applies. With -1, mktime works it out from
    // the date, which avoids an error of an hour.
    filed.tm_isdst = -1;
    const std::time_t at = std::mktime(&filed);
    // The filed time has whole seconds only, so one second of slack is allowed on either side.
    EXPECT_GE(at, before - 1);
    EXPECT_LE(at, std::time(nullptr) + 1);
}

TEST_F(LogFiling, SendsEverythingElseToTheSystemLog)
{
    // Each case looks like an activity line in part but misses on something: the first word, the
    // program, the word for that program, the modem number, or the identity and facility.
    const LogCase cases[] = {
        {"modem", LOG_LOCAL0, "debug: dispatchd.c: 12: main: not an activity line", kSystemLog},
        {"recvapi", LOG_USER, "debug: main_client.c: 3: main: started", kSystemLog},
        {"boa", LOG_LOCAL0, "livelog: a modem word under the web server", kSystemLog},
        {"modemd9-modem", LOG_LOCAL0, "sentlog: no such modem", kSystemLog},
        {"someone", LOG_DAEMON, "sentlog: not the modem's", kSystemLog},
    };
    for (const LogCase& c : cases) {
        log_line(c);
        const std::string line = wait_for_log_line(kSystemLog, c.message).value_or("<not filed>");
        // In the system log the identity stands before the message, as in "someone: sentlog: not
        // the modem's". The activity logs leave it out.
        EXPECT_EQ(line, std::string(c.identity) + ": " + c.message);
    }
    // Being in the system log is not enough: the cases that start with an activity word must not
    // have been filed in the activity logs as well.
    EXPECT_TRUE(read_log_lines("/var/log/modem0_sent.log").empty());
    EXPECT_TRUE(read_log_lines("/var/log/modem0_live.log").empty());
    EXPECT_TRUE(read_log_lines(kRecvApiLiveLog).empty());
}

TEST_F(LogFiling, KeepsLongLinesAndTabsWhole)
{
    // 13 characters of prefix, 3000 of filler and 4 at the end make 3017, far more than the 1024
    // bytes of a traditional syslog packet.
    const std::string text = "recvlivelog: " + std::string(3000, 'x') + "\tend";
    log_line({"boa", LOG_LOCAL0, text.c_str(), kRecvApiLiveLog});
    // Waits for the tail of the line, then compares all of it, so a cut line or a replaced tab
    // fails.
    EXPECT_EQ(wait_for_log_line(kRecvApiLiveLog, "\tend").value_or(""), text);
}

// --- the stand-ins ---------------------------------------------------------

class StandIns : public UnitFixture {};

TEST_F(StandIns, DateRecordsClockChangesAndChangesNothing)
{
    const std::vector<std::vector<std::string>> setting_calls = {
        {"/bin/date", "010203042030.05"}, // month, day, hours, minutes, year, seconds
        {"/bin/date", "0102030430.05"},
        {"/bin/date", "010203042030"},
        {"/bin/date", "-s", "2030-01-02 03:04:05"},
        {"/bin/date", "--set=2030-01-02"},
        {"date", "-u", "0102030430"},
    };
    std::string expected;
    for (const auto& argv : setting_calls) {
        const std::time_t before = std::time(nullptr);
        EXPECT_EQ(run(argv), 0) << argv.back();
        // The calls ask for 2030, so a clock that really moved there would be off by much more
        // than 60 seconds.
        EXPECT_LT(std::abs(std::time(nullptr) - before), 60) << "the clock moved for " << argv.back();
        std::string line;
        // Rebuilds the record: the arguments without the program name, joined by single spaces.
        // The -s call gives "-s 2030-01-02 03:04:05", with nothing to mark where an argument
        // ended.
        for (size_t i = 1; i < argv.size(); ++i)
            line += (i > 1 ? " " : "") + argv[i];
        expected += line + "\n";
    }
    // The calls add to one file, so this checks their order and number as well as their text.
    EXPECT_EQ(file_text("/var/run/unit-date-calls"), expected);
}

TEST_F(StandIns, DateRunsTheRealDateForEverythingElse)
{
    std::string output;
    // 86400 seconds is exactly one day after the start of 1970, and -u keeps the local time zone
    // from shifting the date.
    EXPECT_EQ(run({"/bin/date", "-u", "-d", "@86400", "+%Y-%m-%d"}, &output), 0);
    EXPECT_EQ(output, "1970-01-02\n");
    // A date given with -d is a date to show, even when it is all digits.
    EXPECT_EQ(run({"/bin/date", "-d", "20300102", "+%Y"}, &output), 0);
    EXPECT_EQ(output, "2030\n");
    EXPECT_EQ(run({"/bin/date", "+%G"}, &output), 0);
    char year[8];
    const std::time_t now = std::time(nullptr);
    // %G is the year of the ISO week, which can differ from the calendar year around New Year, so
    // the expected value uses the same format.
    std::strftime(year, sizeof year, "%G", std::localtime(&now));
    EXPECT_EQ(output, std::string(year) + "\n");
    EXPECT_FALSE(quillon::file_exists("/var/run/unit-date-calls"));
}

TEST_F(StandIns, MsntpAndApiStatsCleanupOnlyRecordTheirCalls)
{
    EXPECT_EQ(run({"/bin/msntp"}), 0);
    EXPECT_EQ(run({"/bin/msntp", "-r", "pool.example"}), 0);
    // The call without arguments leaves an empty line, which is the line end at the start of the
    // expected text.
    EXPECT_EQ(file_text("/var/run/unit-msntp-calls"), "\n-r pool.example\n");
    EXPECT_EQ(run({"api_stats_cleanup", "3"}), 0);
    EXPECT_EQ(file_text("/var/run/unit-api_stats_cleanup-calls"), "3\n");
}

TEST_F(StandIns, FlashKeepsTheArchiveAsThePartition)
{
    // The length is given because the bytes contain a zero, where a plain C string would stop
    // after 11. The 19 bytes are the 18 written here and the literal's own terminating zero.
    const std::string archive("\x1f\x8b archive \0 bytes", 19);
    ASSERT_TRUE(quillon::write_file("/var/Inbox.tar.gz", archive));
    EXPECT_EQ(run({"flash", "-w", "-c", "-f", "/var/Inbox.tar.gz", "-d", "/dev/mtd5"}), 0);
    EXPECT_EQ(file_text("/dev/mtd5"), archive);

    // Read back, as a boot step does before the inbox daemon starts.
    EXPECT_EQ(run({"flash", "-r", "-f", "/var/restored.tar.gz", "-d", "/dev/mtd5"}), 0);
    EXPECT_EQ(file_text("/var/restored.tar.gz"), archive);

    // It writes nothing but partitions.
    EXPECT_NE(run({"flash", "-w", "-f", "/var/Inbox.tar.gz", "-d", "/var/config/version"}), 0);
    EXPECT_EQ(file_text("/var/config/version"), "Version : 2.10\n");
    // A failed write must not empty the partition first: the earlier archive has to be there
    // still.
    EXPECT_NE(run({"flash", "-w", "-f", "/var/missing.tar.gz", "-d", "/dev/mtd5"}), 0);
    EXPECT_EQ(file_text("/dev/mtd5"), archive);
}

TEST_F(StandIns, RedbootConfigGivesTheModelAndTheMacAddresses)
{
    std::string dump;
    EXPECT_EQ(run({"/bin/redboot_config", "-s"}, &dump), 0);
    for (const char* key : {"model_number=", "npe_eth0_esa=", "npe_eth1_esa="})
        EXPECT_NE(dump.find(std::string("\n") + key), std::string::npos) << key;

    std::string value;
    EXPECT_EQ(run({"/bin/redboot_config", "-r", "-n", "model_number"}, &value), 0);
    EXPECT_EQ(value, "QN-001A\n");
    EXPECT_NE(run({"/bin/redboot_config", "-r", "-n", "no_such_key"}, &value), 0);

    // A test can stand another boot configuration in.
    ASSERT_TRUE(quillon::write_file("/var/run/unit-redboot_config", "model_number=AUTO\nnpe_eth2_esa=02:00:00:00:00:03\n"));
    EXPECT_EQ(run({"/bin/redboot_config", "-r", "-n", "model_number"}, &value), 0);
    EXPECT_EQ(value, "AUTO\n");
}

TEST_F(StandIns, CreateAddressBookTarPacksTheExportedBook)
{
    // With no exported book the tool must fail, and must not leave an empty archive that could be
    // offered for download.
    EXPECT_NE(run({"/sbin/create_address_book_tar"}), 0);
    EXPECT_FALSE(quillon::file_exists("/var/run/ab_csv.tar.gz"));

    const std::string csv = "Firstname,Lastname,Description,Phone-Number\r\nAnn,Lee,,+15551234\r\n";
    ASSERT_TRUE(quillon::write_file("/var/run/QN_Address_Book.csv", csv));
    EXPECT_EQ(run({"/sbin/create_address_book_tar"}), 0);
    // For the web server to offer, like any archive tar makes.
    struct stat st {};
    ASSERT_EQ(stat("/var/run/ab_csv.tar.gz", &st), 0);
    // Only the permission bits are compared: readable for everyone, writable for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::string unpacked;
    // -O sends the member to standard output, which run captures. The bare member name shows that
    // the book is packed without its directory.
    EXPECT_EQ(run({"tar", "-xzOf", "/var/run/ab_csv.tar.gz", "QN_Address_Book.csv"}, &unpacked), 0);
    EXPECT_EQ(unpacked, csv);
}

// --- the test library ------------------------------------------------------

TEST(UnitReset, BringsBackAFreshUnit)
{
    std::string error;
    // This test does not use the fixture, so it resets the unit itself to start from a known
    // state.
    ASSERT_TRUE(reset_unit(&error)) << error;

    // The changes are of different kinds, so that the reset has to restore a changed file and a
    // deleted one, and clear away new files, nested directories, a partition and a shared memory
    // segment.
    ASSERT_TRUE(quillon::write_file("/var/run/model-no", "QN008-A\n"));
    ASSERT_TRUE(quillon::remove_file("/var/config/trigger_ctrl"));
    ASSERT_TRUE(quillon::write_file("/var/config/extra", "x"));
    ASSERT_TRUE(quillon::make_directories("/var/Inbox/nested/deeper"));
    ASSERT_TRUE(quillon::write_file("/var/Inbox/nested/deeper/Inbox.db", "x"));
    ASSERT_TRUE(quillon::write_file("/var/Inbox.tar.gz", "x"));
    ASSERT_TRUE(quillon::write_file("/tmp/dispatchd-write-123456", "x"));
    ASSERT_TRUE(quillon::write_file("/dev/mtd5", "x"));
    int segment = shmget(99, 1, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(segment, 0) << std::strerror(errno);
    openlog("modem", 0, LOG_LOCAL0);
    // Logged just before the reset without waiting for it to be filed, so the reset itself has to
    // deal with a line still on its way.
    syslog(LOG_INFO, "sentlog: [SENT TO] : 1 : [MSG] : before the reset");
    closelog();

    ASSERT_TRUE(reset_unit(&error)) << error;

    EXPECT_EQ(file_text("/var/run/model-no"), "QN-001A\n");
    EXPECT_TRUE(quillon::is_regular_file("/var/config/trigger_ctrl"));
    for (const char* gone : {"/var/config/extra", "/var/Inbox/nested", "/var/Inbox.tar.gz",
                             "/tmp/dispatchd-write-123456", "/dev/mtd5"})
        EXPECT_FALSE(quillon::file_exists(gone)) << gone;
    // Only the contents of the inbox go; the directory belongs to a fresh unit.
    EXPECT_TRUE(quillon::file_exists("/var/Inbox"));
    // Without IPC_CREAT, shmget finds an existing segment but makes none, so failure means that
    // the key is gone.
    EXPECT_LT(shmget(99, 1, 0666), 0) << "shared memory key 99 survived";
    // The line logged before the reset was filed, then emptied with the log.
    EXPECT_TRUE(read_log_lines("/var/log/modem0_sent.log").empty());
    EXPECT_TRUE(is_socket("/dev/log"));
    // The log daemon still files into the emptied file.
    openlog("modem", 0, LOG_LOCAL0);
    syslog(LOG_INFO, "sentlog: after the reset");
    closelog();
    EXPECT_TRUE(wait_for_log_line("/var/log/modem0_sent.log", "sentlog: after the reset"));
    // Exactly one line: the message from before the reset has not come back with the new one.
    EXPECT_EQ(read_log_lines("/var/log/modem0_sent.log").size(), 1u);
}

// The helper programs below are this executable started again with
// "--helper" (see main): a UDP echo service, as a stand-in for a daemon.
std::string self_path()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(Programs, StartWaitExchangeAndStop)
{
    Program echo;
    ASSERT_TRUE(echo.start({self_path(), "--helper", "udp-echo", "20205"}, "/tmp/echo.out"));
    // A datagram sent before the helper has bound its port would be lost, so the test waits for
    // the port first.
    ASSERT_TRUE(wait_for_udp_port(20205)) << file_text("/tmp/echo.out");
    EXPECT_TRUE(echo.running());
    EXPECT_EQ(udp_exchange(20205, "^|^hello").value_or("<no reply>"), "echo ^|^hello");

    // The helper ends on SIGTERM with status 0; a program that ignores it is killed.
    int status = echo.stop();
    EXPECT_EQ(describe_status(status), "exit 0");
    EXPECT_FALSE(echo.running());
    EXPECT_FALSE(udp_port_bound(20205));

    Program stubborn;
    ASSERT_TRUE(stubborn.start({self_path(), "--helper", "ignore-term"}));
    // The helper makes this file only after it has set SIGTERM to be ignored. Stopping it earlier
    // could end it with signal 15 and fail the check.
    ASSERT_TRUE(wait_for_path("/tmp/ignoring"));
    // SIGTERM has no effect, so after 0.2 seconds stop falls back to SIGKILL, which no program can
    // ignore: signal 9.
    EXPECT_EQ(describe_status(stubborn.stop(SIGTERM, 0.2)), "signal 9");
}

TEST(Programs, WaitExitGivesTheStatusOfAProgramThatEnds)
{
    Program failing;
    ASSERT_TRUE(failing.start({"/bin/sh", "-c", "exit 3"}));
    int status = 0;
    ASSERT_TRUE(failing.wait_exit(&status));
    EXPECT_EQ(describe_status(status), "exit 3");
    // The path never appears, so this must come back false after 0.05 seconds instead of hanging.
    EXPECT_FALSE(wait_for_path("/var/run/never-there", 0.05));
}

TEST(Datagrams, UnixSendListenAndExchange)
{
    UnixListener inbox("/var/run/TEST_INBOX");
    ASSERT_TRUE(inbox.valid());
    // Five bytes with a zero at the end; the explicit length keeps that zero, and the datagram
    // must deliver it too.
    const std::string ready("P_JB\0", 5);
    ASSERT_TRUE(unix_send("/var/run/TEST_INBOX", ready));
    EXPECT_EQ(inbox.receive().value_or("<nothing>"), ready);
    EXPECT_FALSE(inbox.receive(0.05));

    Program server;
    ASSERT_TRUE(server.start({self_path(), "--helper", "unix-echo", "/var/run/TEST_SERVER"}));
    ASSERT_TRUE(wait_for_path("/var/run/TEST_SERVER"));
    // The last path is the sender's own address. A Unix datagram socket without a bound name
    // cannot be answered.
    EXPECT_EQ(unix_exchange("/var/run/TEST_SERVER", "question", "/var/run/TEST_REPLY").value_or("<no reply>"),
              "echo question");
    // The reply endpoint goes away with the exchange.
    EXPECT_FALSE(quillon::file_exists("/var/run/TEST_REPLY"));
    // Nobody has bound this path, so the exchange must give an empty result.
    EXPECT_FALSE(unix_exchange("/var/run/NOBODY_THERE", "x", "/var/run/TEST_REPLY", 0.05));
}

TEST(Records, ReadBackWhatWasWritten)
{
    BigEndianWriter writer;
    // The text field is always 50 bytes wide whatever its content, so the record is 4 + 2 + 4 + 50
    // + 1 + 3 = 64 bytes long.
    writer.u32(0x01020304).u16(0xBEEF).i32(-2).text("+15551234", 50).u8(7).bytes("^|^");
    const std::string& data = writer.data();
    ASSERT_EQ(data.size(), 4u + 2 + 4 + 50 + 1 + 3);
    EXPECT_EQ(data.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
    // The text starts at offset 10, after fields of 4, 2 and 4 bytes. Its 9 characters are
    // followed by zero padding.
    EXPECT_EQ(data.substr(10, 10), std::string("+15551234\0", 10));

    BigEndianReader reader(data);
    EXPECT_EQ(reader.u32(), 0x01020304u);
    EXPECT_EQ(reader.u16(), 0xBEEF);
    EXPECT_EQ(reader.i32(), -2);
    EXPECT_EQ(reader.text(50), "+15551234");
    EXPECT_EQ(reader.u8(), 7);
    EXPECT_EQ(reader.bytes(3), "^|^");
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0u);
    // Reading past the end gives 0 and clears ok, so a caller can read a whole record first and
    // check once at the end.
    EXPECT_EQ(reader.u16(), 0);
    EXPECT_FALSE(reader.ok());
}

TEST(Records, AFullWidthTextHasNoTerminatorAndALongOneIsCut)
{
    BigEndianWriter writer;
    writer.text("abcdef", 4);
    EXPECT_EQ(writer.data(), "abcd");
    BigEndianReader reader(writer.data());
    EXPECT_EQ(reader.text(4), "abcd");
    BigEndianReader short_reader(std::string_view("ab"));
    // Only 2 of the 4 bytes are there. The reader gives an empty text, not the part it has, and
    // marks the failure.
    EXPECT_EQ(short_reader.text(4), "");
    EXPECT_FALSE(short_reader.ok());
}

// --- helper programs -------------------------------------------------------

volatile sig_atomic_t stop_requested = 0;

int udp_echo(std::uint16_t port)
{
    // The handler is in place before the port is bound. The test takes the bound port as the sign
    // that the helper is ready and may stop it from then on.
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    UdpListener listener(port);
    if (!listener.valid())
        return 2;
    while (!stop_requested) {
        sockaddr_in from{};
        // The short timeout lets the loop look at stop_requested about every 0.05 seconds while no
        // requests come.
        auto request = listener.receive(0.05, &from);
        if (request)
            listener.reply(from, "echo " + *request);
    }
    return 0;
}

int unix_echo(const std::string& path)
{
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    UnixListener listener(path);
    if (!listener.valid())
        return 2;
    while (!stop_requested) {
        std::string from;
        auto request = listener.receive(0.05, &from);
        // A sender that has not bound a name leaves from empty, and there is then no address to
        // answer to.
        if (request && !from.empty())
            listener.reply(from, "echo " + *request);
    }
    return 0;
}

int ignore_term()
{
    // Must come before the file is written, since the test sends SIGTERM as soon as it sees the
    // file.
    std::signal(SIGTERM, SIG_IGN);
    quillon::write_file("/tmp/ignoring", "");
    // pause returns after a signal has been handled, so it is called in a loop. The helper runs
    // until it is killed.
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    // The tests start this executable again with --helper; handling it first keeps GoogleTest out
    // of the helper processes.
    if (argc >= 3 && std::string(argv[1]) == "--helper") {
        const std::string helper = argv[2];
        if (helper == "udp-echo" && argc == 4)
            return udp_echo(static_cast<std::uint16_t>(std::atoi(argv[3])));
        if (helper == "unix-echo" && argc == 4)
            return unix_echo(argv[3]);
        if (helper == "ignore-term")
            return ignore_term();
        // Unknown helper or wrong number of arguments, kept apart from the 2 of a helper that
        // could not bind its socket.
        return 64;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
