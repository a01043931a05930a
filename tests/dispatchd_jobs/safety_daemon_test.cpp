// What a local process that is neither root nor the web front can make
// dispatchd do with request files, run against the real daemon: a directory
// of its own swapped for a link to "/var/config" while requests name files
// below it, a queued request whose directory is swapped before it is
// rebuilt, the unit's own files in "/var/run", request files of its own,
// and a full "/var". The test plays modemd (UDP 40403) and the outbox store.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "accounts.h"
#include "admin_client.h"
#include "jobs_test_support.h"
#include "process.h"
#include "unit_test_support.h"
#include "unprivileged.h"

using jobs_test::api_status_of;
using jobs_test::file;
using jobs_test::job_bytes;
using jobs_test::text_form;

namespace {

constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";
constexpr int kRaceRounds = 200;

class SafetyTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        jobs_test::make_api_status_file();
        outbox_.emplace("/var/run/SQL_SMS");
        ASSERT_TRUE(daemon_.start({"/bin/dispatchd"}, kErrorLog));
        ASSERT_TRUE(unit_test::wait_for_admin_port());
    }

    void TearDown() override
    {
        if (attacker_ > 0) {
            ::kill(attacker_, SIGKILL);
            ::waitpid(attacker_, nullptr, 0);
        }
        daemon_.stop(SIGKILL);
        quillon::signal_processes_named("modemd", SIGKILL);
    }

    std::optional<std::string> send(const std::string& path, bool api = false)
    {
        return unit_test::admin_request(std::string(api ? "send-sms api " : "send-sms ") + path);
    }

    // modemd asks for its next job; the round trip on the port makes sure
    // dispatchd has served it.
    void modem_is_idle()
    {
        ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", "P_JB"));
        ASSERT_TRUE(unit_test::admin_request("get-sms total-entries phone_book^|^"));
    }

    std::string next_job(double timeout = 3.0)
    {
        const auto n = modemd_.receive(timeout);
        if (!n)
            return "<none>";
        std::string path = n->substr(0, n->find('\0'));
        if (path.starts_with("api "))
            path.erase(0, 4);
        return file(path);
    }

    unit_test::Program daemon_;
    unit_test::UdpListener modemd_{40403};
    std::optional<unit_test::UnixListener> outbox_;
    pid_t attacker_ = -1;
};

// The attacker's playground: /var/tmp/rc/d is a directory of its own and
// /var/tmp/rc/l a link to "/var/config"; once "/var/tmp/rc/go" exists the
// two are swapped back and forth without pause.
int swap_directory_and_link()
{
    if (::mkdir("/var/tmp/rc", 0755) != 0 || ::mkdir("/var/tmp/rc/d", 0755) != 0 ||
        ::symlink("/var/config", "/var/tmp/rc/l") != 0)
        return 1;
    for (const char* name : {"/var/tmp/rc/d/trigger_ctrl", "/var/tmp/rc/d/authenticate_list"}) {
        FILE* f = std::fopen(name, "w");
        if (f == nullptr)
            return 1;
        std::fputs("PWNED-BY-NOBODY", f);
        std::fclose(f);
    }
    FILE* ready = std::fopen("/var/tmp/rc/ready", "w");
    if (ready == nullptr)
        return 1;
    std::fclose(ready);
    while (::access("/var/tmp/rc/go", F_OK) != 0)
        ::usleep(1000);
    for (;;)
        ::syscall(SYS_renameat2, AT_FDCWD, "/var/tmp/rc/d", AT_FDCWD, "/var/tmp/rc/l", RENAME_EXCHANGE);
}

} // namespace

TEST_F(SafetyTest, SwappingADirectoryForALinkNeverReachesTheFilesBehindIt)
{
    // As nobody where the unit can switch users; else as root, which the
    // walk without links must stop just the same.
    std::string why;
    const bool unprivileged = unit_test::can_become(unit_test::kNobody, &why);
    if (unprivileged) {
        ASSERT_EQ(::chmod("/var/tmp", 01777), 0);
        attacker_ = unit_test::start_as(unit_test::kNobody, swap_directory_and_link);
    } else {
        attacker_ = ::fork();
        if (attacker_ == 0)
            ::_exit(swap_directory_and_link());
    }
    ASSERT_GT(attacker_, 0);
    ASSERT_TRUE(unit_test::wait_for_path("/var/tmp/rc/ready")) << (unprivileged ? "" : why);

    const std::string trigger_ctrl = file("/var/config/trigger_ctrl");
    ASSERT_NE(trigger_ctrl, "<missing>");
    jobs_test::write("/var/config/authenticate_list", "precious");
    const std::string inbox = "inbox bytes";
    jobs_test::write("/var/Inbox/Inbox.db", inbox);

    // A request of root's own waits in the swapped directory while the
    // modem is busy (it has not asked for a job yet).
    jobs_test::write("/var/tmp/rc/d/queued-0-2", text_form("admin", 0, "queued", "301^|^", "", ""));
    EXPECT_EQ(send("/var/tmp/rc/d/queued-0-2"), "OK");
    EXPECT_FALSE(quillon::file_exists("/var/tmp/rc/d/queued-0-2"));

    jobs_test::write("/var/tmp/rc/go", "");
    for (int round = 0; round < kRaceRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(send("/var/tmp/rc/d/trigger_ctrl"));
        ASSERT_TRUE(send("/var/tmp/rc/d/authenticate_list", true));
        ASSERT_TRUE(send("/var/tmp/rc/d/../../../Inbox/Inbox.db"));
        ASSERT_EQ(file("/var/config/trigger_ctrl"), trigger_ctrl);
        ASSERT_EQ(file("/var/config/authenticate_list"), "precious");
    }
    // The queued request is rebuilt in dispatchd's own directory: nothing is
    // written where it once was, whatever stands there now.
    modem_is_idle();
    EXPECT_EQ(next_job(), job_bytes(0, "queued", {"301"}));
    EXPECT_EQ(file("/var/config/trigger_ctrl"), trigger_ctrl);
    EXPECT_EQ(file("/var/config/authenticate_list"), "precious");
    EXPECT_EQ(file("/var/Inbox/Inbox.db"), inbox);
    EXPECT_FALSE(quillon::file_exists("/var/config/queued-0-2"));
    EXPECT_TRUE(daemon_.running());
}

TEST_F(SafetyTest, TheUnitsOwnFilesInVarRunAreNoRequestFiles)
{
    modem_is_idle();
    for (const char* path : {"/var/run/trig_stat", "/var/run/model-no", "/var/run/modemd_pid_file"}) {
        SCOPED_TRACE(path);
        const std::string before = file(path);
        ASSERT_NE(before, "<missing>");
        EXPECT_EQ(send(path), "ERROR");
        EXPECT_EQ(file(path), before);
    }
    // Also while the modem is busy (with this job, or still with one before
    // it), and for the trigger requests.
    jobs_test::write("/tmp/busy-0-2", text_form("u", 0, "busy", "5^|^", "", ""));
    const auto reply = send("/tmp/busy-0-2");
    EXPECT_TRUE(reply == "" || reply == "OK") << reply.value_or("<none>");
    const std::string stats = file("/var/run/trig_stat");
    EXPECT_EQ(send("/var/run/trig_stat"), "ERROR");
    EXPECT_EQ(unit_test::admin_request("send-sms api2 /var/run/trig_stat"), "OK");
    EXPECT_EQ(file("/var/run/trig_stat"), stats);
}

TEST_F(SafetyTest, RequestFilesOfOtherUsersAreRefusedAndThoseOfTheWebFrontTaken)
{
    std::string why;
    if (!unit_test::can_become(unit_test::kNobody, &why))
        GTEST_SKIP() << why;
    modem_is_idle();
    const std::string form = text_form("u", 0, "hi", "5^|^", "", "");
    ASSERT_EQ(unit_test::run_as(unit_test::kNobody, [&] {
                  return quillon::write_file("/tmp/mine-7-0-2", form) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(send("/tmp/mine-7-0-2", true), "ERROR");
    EXPECT_EQ(file("/tmp/mine-7-0-2"), form);
    EXPECT_EQ(api_status_of(7), 4);
    EXPECT_EQ(next_job(0.3), "<none>");

    // The web front's account, as the system's user database names it.
    const auto web = quillon::web_front_uid();
    if (!web)
        GTEST_SKIP() << "no web front account on this system";
    jobs_test::write("/tmp/web-8-0-2", form);
    ASSERT_EQ(::chown("/tmp/web-8-0-2", *web, *web), 0);
    EXPECT_EQ(send("/tmp/web-8-0-2", true), "");
    EXPECT_EQ(next_job(), job_bytes(0, "hi", {"5"}));
    EXPECT_EQ(api_status_of(8), 2);
    EXPECT_FALSE(quillon::file_exists("/tmp/web-8-0-2"));
}

TEST_F(SafetyTest, AFullVarIsAnErrorTheRequesterSeesAndPassesWithoutARestart)
{
    modem_is_idle();
    const std::string form = text_form("u", 0, "full", "5^|^6^|^", "", "");
    {
        unit_test::FullVar full;
        std::string why;
        ASSERT_TRUE(full.ok(&why)) << why;
        jobs_test::write("/tmp/full-3-0-2", form);
        EXPECT_EQ(send("/tmp/full-3-0-2", true), "ERROR");
        EXPECT_EQ(api_status_of(3), 608);
        jobs_test::write("/tmp/full-0-2", form);
        EXPECT_EQ(send("/tmp/full-0-2"), "ERROR");
        EXPECT_EQ(next_job(0.3), "<none>");
    }
    // Room again: the next request goes out with every recipient.
    jobs_test::write("/tmp/room-4-0-2", form);
    EXPECT_EQ(send("/tmp/room-4-0-2", true), "");
    EXPECT_EQ(next_job(), job_bytes(0, "full", {"5", "6"}));
    EXPECT_EQ(api_status_of(4), 2);

    // The modem is busy now: a request that cannot be queued is an error too.
    {
        unit_test::FullVar full;
        ASSERT_TRUE(full.ok());
        jobs_test::write("/tmp/queue-5-0-2", form);
        EXPECT_EQ(send("/tmp/queue-5-0-2", true), "ERROR");
        EXPECT_EQ(api_status_of(5), 608);
    }
    jobs_test::write("/tmp/queue-6-0-2", form);
    EXPECT_EQ(send("/tmp/queue-6-0-2", true), "OK");
    modem_is_idle();
    EXPECT_EQ(next_job(), job_bytes(0, "full", {"5", "6"}));
}
