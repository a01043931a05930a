// dispatchd with the real modemd against the modem simulator: the modem
// process it starts brings the modem up, and dispatchd keeps one running
// through a kill and a dial-out loan.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "admin_client.h"
#include "clock.h"
#include "files.h"
#include "process.h"
#include "supervision_double.h"
#include "unit_test_support.h"

using namespace supervision_test;

namespace {

constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";
// A reset and the initialisation take a while even at scaled time.
constexpr double kModemUpSeconds = 60.0;

class SupervisedModem : public unit_test::UnitFixture {
protected:
    void TearDown() override
    {
        daemon_.stop(SIGKILL);
        quillon::signal_processes_named("modemd", SIGKILL);
    }

    // Waits until a modem process other than `previous` is in the table,
    // alive, and has reported its modem ready.
    static pid_t wait_for_ready_modem(pid_t previous)
    {
        pid_t pid = 0;
        const bool up = unit_test::wait_until(
            [&] {
                pid = static_cast<pid_t>(table_record().pid);
                return pid != 0 && pid != previous && alive(pid) && unit_test::modem_ready_byte() == '1';
            },
            kModemUpSeconds);
        return up ? pid : 0;
    }

    std::string diagnostics() const
    {
        std::string text;
        quillon::read_file(kErrorLog, text);
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    unit_test::Program daemon_;
};

TEST_F(SupervisedModem, TheModemProcessIsKeptRunningThroughAKillAndADialOutLoan)
{
    ASSERT_TRUE(daemon_.start({"/bin/dispatchd"}, kErrorLog));
    const pid_t first = wait_for_ready_modem(0);
    ASSERT_NE(first, 0) << diagnostics();
    EXPECT_EQ(table_record().device, "/dev/ttyS0");
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{first});

    // Killed: dispatchd starts another, which brings the modem up again.
    ASSERT_EQ(kill(first, SIGKILL), 0);
    const pid_t second = wait_for_ready_modem(first);
    ASSERT_NE(second, 0) << diagnostics();
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{second});

    // Lent for dial-out: the modem process ends and says the modem is not ready.
    unit_test::AdminClient client;
    EXPECT_EQ(client.request("DialoutRequest /dev/ttyS0", 30.0), std::string());
    EXPECT_TRUE(unit_test::wait_until([&] { return gone(second); }));
    EXPECT_EQ(unit_test::modem_ready_byte(), '0') << diagnostics();
    auto record = table_record();
    EXPECT_EQ(record.pid, 0u);
    EXPECT_EQ(record.dialout, 1u);
    quillon::pause_seconds(6);
    EXPECT_TRUE(modemd_processes().empty());

    // Given back: a new modem process brings it up once more.
    EXPECT_EQ(client.request("DialoutRelease /dev/ttyS0"), std::string());
    const pid_t third = wait_for_ready_modem(0);
    ASSERT_NE(third, 0) << diagnostics();
    EXPECT_EQ(table_record().dialout, 0u);
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{third});
    EXPECT_TRUE(daemon_.running());
}

} // namespace
