// dispatchd supervising its modem process as the unit runs it: /bin/modemd
// is the test double of this directory, and dispatchd is driven over its
// administration port and by killing its children.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "admin_client.h"
#include "clock.h"
#include "files.h"
#include "logs.h"
#include "process.h"
#include "supervision_double.h"
#include "unit_test_support.h"

using namespace supervision_test;

namespace {

constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";

class SupervisionDaemon : public unit_test::UnitFixture {
protected:
    // Starts dispatchd and waits for its first modem process to be up.
    bool start_dispatchd()
    {
        if (!daemon_.start({"/bin/dispatchd"}, kErrorLog) || !unit_test::wait_for_admin_port())
            return false;
        return quillon::file_exists(kExitAtOnce) || wait_for_modemd(1);
    }

    // Waits until the double has been started `count` times and the last
    // one has written its record.
    static bool wait_for_modemd(std::size_t count)
    {
        return unit_test::wait_until([&] {
            const auto all = starts();
            return all.size() == count && table_record().pid == static_cast<unsigned>(all.back().pid) &&
                   alive(all.back().pid);
        });
    }

    void TearDown() override
    {
        daemon_.stop(SIGKILL);
        quillon::signal_processes_named("modemd", SIGKILL);
        quillon::signal_processes_named("courier", SIGKILL);
    }

    unit_test::Program daemon_;
};

TEST_F(SupervisionDaemon, AKilledModemdIsStartedAgainWithANewPidInTheTable)
{
    ASSERT_TRUE(start_dispatchd());
    for (std::size_t round = 1; round <= 3; ++round) {
        const pid_t old = starts().back().pid;
        ASSERT_EQ(kill(old, SIGKILL), 0);
        // Within about one pass of the loop (2 seconds of the unit).
        const double started = quillon::monotonic_seconds();
        ASSERT_TRUE(wait_for_modemd(round + 1)) << round;
        EXPECT_LE(quillon::monotonic_seconds() - started, 3.0);
        const auto all = starts();
        EXPECT_NE(all.back().pid, old);
        EXPECT_EQ(all.back().arguments, "/dev/ttyS0");
        // The ended one is reaped, not left as a zombie.
        EXPECT_TRUE(unit_test::wait_until([&] { return gone(old); }));
        EXPECT_EQ(modemd_processes(), std::vector<pid_t>{all.back().pid});
    }
    EXPECT_TRUE(daemon_.running());
}

// A delivery client that dies while delivery is on is started again, after
// a pause that doubles with each death; switched off, it stays ended.
TEST_F(SupervisionDaemon, AKilledCourierIsRestartedWithABackOffWhileDeliveryIsOn)
{
    ASSERT_TRUE(start_dispatchd());
    unit_test::AdminClient admin;
    ASSERT_EQ(admin.request("set-sms-http set-sms-status enable "), "SUCCESS");
    ASSERT_TRUE(unit_test::wait_until([] { return processes_named("courier").size() == 1; }));
    std::vector<pid_t> seen{processes_named("courier")};
    for (const char* pause : {"in 1 s", "in 2 s", "in 4 s"}) {
        SCOPED_TRACE(pause);
        ASSERT_EQ(::kill(seen.back(), SIGKILL), 0);
        ASSERT_TRUE(unit_test::wait_for_log_line(unit_test::kSystemLog, std::string("restarting it ") + pause));
        ASSERT_TRUE(unit_test::wait_until([&] {
            const auto now = processes_named("courier");
            return now.size() == 1 && now[0] != seen.back();
        }));
        seen.push_back(processes_named("courier")[0]);
        EXPECT_TRUE(unit_test::wait_until([&] { return gone(seen[seen.size() - 2]); })) << "not reaped";
    }

    // Ended by switching delivery off: not started again.
    ASSERT_EQ(admin.request("set-sms-http set-sms-status disable "), "SUCCESS");
    EXPECT_TRUE(unit_test::wait_until([] { return processes_named("courier").empty(); }));
    quillon::pause_seconds(5);
    EXPECT_TRUE(processes_named("courier").empty());
    EXPECT_TRUE(daemon_.running());
}

// After a restart of dispatchd with delivery on, the client is started (the
// one of the earlier run, if any, is nobody's child) and supervised.
TEST_F(SupervisionDaemon, WithDeliveryOnAtStartTheCourierIsStartedAndSupervised)
{
    ASSERT_TRUE(quillon::write_file("/var/config/http_server_conf", "status=enable\nprotocol=1\ntimeout=60\n"));
    ASSERT_TRUE(start_dispatchd());
    ASSERT_TRUE(unit_test::wait_until([] { return processes_named("courier").size() == 1; }));
    const pid_t first = processes_named("courier")[0];
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(unit_test::wait_until([&] {
        const auto now = processes_named("courier");
        return now.size() == 1 && now[0] != first;
    }));
}

TEST_F(SupervisionDaemon, AModemdThatEndsByItselfIsStartedAgain)
{
    ASSERT_TRUE(start_dispatchd());
    const pid_t first = starts().back().pid;
    ASSERT_TRUE(unit_test::udp_send(40403, "exit"));
    ASSERT_TRUE(wait_for_modemd(2));
    EXPECT_EQ(lines(kEnds), std::vector<std::string>{std::to_string(first) + " exit"});
    EXPECT_TRUE(gone(first));
}

TEST_F(SupervisionDaemon, OtherChildrenEndingStartNoSecondModemd)
{
    ASSERT_TRUE(start_dispatchd());
    // The time-server client runs one second after start-up and ends.
    ASSERT_TRUE(unit_test::wait_for_path("/var/run/unit-msntp-calls"));
    quillon::pause_seconds(6); // three passes of the loop
    const auto all = starts();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{all[0].pid});
    EXPECT_TRUE(zombie_children(daemon_.pid()).empty());
}

TEST_F(SupervisionDaemon, DialOutLendsTheModemAndReleaseGivesItBack)
{
    ASSERT_TRUE(start_dispatchd());
    const pid_t first = starts().back().pid;

    unit_test::AdminClient client;
    EXPECT_EQ(client.request("DialoutRequest /dev/ttyS0"), std::string());
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(lines(kEnds), std::vector<std::string>{std::to_string(first) + " SIGTERM"});
    auto record = table_record();
    EXPECT_EQ(record.device, "/dev/ttyS0");
    EXPECT_EQ(record.pid, 0u);
    EXPECT_EQ(record.dialout, 1u);

    // Nothing takes the line while it is lent.
    quillon::pause_seconds(6);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_TRUE(modemd_processes().empty());
    EXPECT_FALSE(unit_test::udp_port_bound(40403));

    EXPECT_EQ(client.request("DialoutRelease /dev/ttyS0"), std::string());
    ASSERT_TRUE(wait_for_modemd(2));
    record = table_record();
    EXPECT_EQ(record.device, "/dev/ttyS0");
    EXPECT_EQ(record.dialout, 0u);
    EXPECT_EQ(starts().back().arguments, "/dev/ttyS0");

    // And the modem given back is supervised again.
    const pid_t second = starts().back().pid;
    ASSERT_EQ(kill(second, SIGKILL), 0);
    ASSERT_TRUE(wait_for_modemd(3));
    EXPECT_TRUE(daemon_.running());
}

TEST_F(SupervisionDaemon, DialOutForAForeignDeviceIsIgnored)
{
    ASSERT_TRUE(start_dispatchd());
    const pid_t first = starts().back().pid;
    unit_test::AdminClient client;
    EXPECT_EQ(client.request("DialoutRequest /dev/ttyS3"), std::string());
    EXPECT_EQ(client.request("DialoutRelease /etc/passwd"), std::string());
    quillon::pause_seconds(2);
    EXPECT_TRUE(alive(first));
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(table_record().dialout, 0u);
}

TEST_F(SupervisionDaemon, ADisabledModemIsNotStartedAgain)
{
    ASSERT_TRUE(quillon::write_file("/var/config/mdm0_initstrings", "status=disable\nsignal_strength_cmd=AT+CSQ\n"));
    // Started all the same at start-up.
    ASSERT_TRUE(start_dispatchd());
    const pid_t first = starts().back().pid;
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_TRUE(unit_test::wait_until([&] { return gone(first); }));
    quillon::pause_seconds(6);
    EXPECT_EQ(starts().size(), 1u);
    // The pages see no modem process: no pid in the table, none in /proc.
    EXPECT_EQ(table_record().pid, 0u);
    EXPECT_TRUE(modemd_processes().empty());
    EXPECT_TRUE(zombie_children(daemon_.pid()).empty());

    // A release does not start it either.
    unit_test::AdminClient client;
    EXPECT_EQ(client.request("DialoutRequest /dev/ttyS0"), std::string());
    EXPECT_EQ(client.request("DialoutRelease /dev/ttyS0"), std::string());
    quillon::pause_seconds(2);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_TRUE(daemon_.running());
}

TEST_F(SupervisionDaemon, AModemdThatEndsAtOnceIsStartedUntilItStays)
{
    ASSERT_TRUE(quillon::touch_file(kExitAtOnce));
    ASSERT_TRUE(start_dispatchd());
    ASSERT_TRUE(unit_test::wait_until([] { return starts().size() >= 3; }));
    ASSERT_TRUE(quillon::remove_file(kExitAtOnce));
    ASSERT_TRUE(unit_test::wait_until([] { return modemd_processes().size() == 1; }));
    quillon::pause_seconds(4);
    const auto running = modemd_processes();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(static_cast<pid_t>(table_record().pid), running[0]);
    EXPECT_EQ(starts().back().pid, running[0]);
    EXPECT_TRUE(zombie_children(daemon_.pid()).empty());
}

TEST_F(SupervisionDaemon, DialOutWithoutThePidTableEndsTheServer)
{
    for (const char* request : {"DialoutRequest /dev/ttyS0", "DialoutRelease /dev/ttyS0"}) {
        ASSERT_TRUE(unit_test::reset_unit());
        ASSERT_TRUE(start_dispatchd()) << request;
        const pid_t modemd = starts().back().pid;
        ASSERT_TRUE(quillon::remove_file(kPidTable));
        ASSERT_TRUE(unit_test::AdminClient().send_framed(request));
        int status = 0;
        ASSERT_TRUE(daemon_.wait_exit(&status)) << request;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << unit_test::describe_status(status);
        // The modem process was not touched on the way out.
        EXPECT_TRUE(alive(modemd)) << request;
        quillon::signal_processes_named("modemd", SIGKILL);
        ASSERT_TRUE(unit_test::wait_until([] { return modemd_processes().empty(); }));
    }
}

} // namespace
