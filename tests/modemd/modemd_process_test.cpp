// The modem process against the modem simulator, at the unit's scaled time.
// The test plays dispatchd (ModemdHarness): it listens for "P_JB", sends
// commands to the modem process's port, and reads the simulator's log of
// every command line the modem received.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "modemd_harness.h"
#include "unprivileged.h"
#include "modemsim_client.h"
#include "unit_test_support.h"

namespace {

constexpr const char* device = unit_test::modem_device;
constexpr const char* pid_table = unit_test::modemd_pid_table;
constexpr std::uint16_t command_port = unit_test::modemd_command_port;

const std::vector<std::string> init_list = {
    "ATE0", "AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1", "AT+WIND=9", "AT+CNMI=2,2,0,0,0",
};

// The stored-message listing that ends every reset: SIM, modem memory, SIM again.
const std::vector<std::string> listing = {
    "AT+CPMS=\"SM\"", "AT+CMGL=\"REC UNREAD\"", "AT+CPMS=\"ME\"", "AT+CMGL=\"REC UNREAD\"", "AT+CPMS=\"SM\"",
};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

class ModemProcess : public unit_test::ModemdHarness {
protected:
    ModemProcess() : ModemdHarness(MODEMSIM_PROGRAM) {}

    // The readiness report comes well after the first command of the
    // initialisation has been answered, as with a real modem, so that the
    // order of the commands does not hang on how busy the machine is.
    void start_simulator(const std::vector<std::string>& options = {"--ready-delay", "25"})
    {
        ModemdHarness::start_simulator(options);
    }

    // Everything dispatchd received within the time-out, until "P_JB" came.
    bool wait_for_pjb(double timeout = 20)
    {
        while (auto message = dispatchd_->receive(timeout)) {
            if (*message == "P_JB")
                return true;
        }
        return false;
    }

    // Starts both and waits for the first "P_JB": the modem is initialised.
    void start_ready()
    {
        start_simulator();
        start_modemd();
        ASSERT_TRUE(wait_for_pjb()) << modemd_output();
    }
};

TEST_F(ModemProcess, StartUpResetsAndInitialisesWithTheFixedCommandsThenAsksForAJob)
{
    start_ready();
    EXPECT_EQ(*ready_, '1');

    // The first P_JB comes from the readiness report seen during the reset's
    // initialisation; that report also sends the whole list once more.
    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    const auto log = commands();
    const auto reset = std::find(log.begin(), log.end(), "AT+CFUN=0");
    ASSERT_NE(reset, log.end()) << joined(log);
    EXPECT_EQ(std::vector<std::string>(log.begin(), reset), std::vector<std::string>{"AT+CPMS=\"SM\""});
    const std::vector<std::string> expected = concat({
        {"AT+CFUN=0", "ATE0"},
        init_list,
        {"AT+CPMS?"},
        std::vector<std::string>(init_list.begin() + 1, init_list.end()),
        {"AT+CPMS?"},
        listing,
        {"AT+CSQ"},
    });
    EXPECT_EQ(joined(std::vector<std::string>(reset, log.end())), joined(expected));

    // No second P_JB without a job having ended.
    EXPECT_FALSE(dispatchd_->receive(1.0).has_value());

    // Every command and answer is in the modem's live log; the line has no
    // reset request of the serial driver, which is only logged.
    const std::string live = unit_test::modem_log_path(0, "live");
    EXPECT_TRUE(unit_test::wait_for_log_line(live, "livelog: [SEND] : AT+CFUN=0"));
    EXPECT_TRUE(unit_test::wait_for_log_line(live, "livelog: [SEND] : Modem Reset unsuccessful"));
    EXPECT_TRUE(unit_test::wait_for_log_line(live, "livelog: [SEND] : AT+CNMI=2,2,0,0,0"));
    EXPECT_TRUE(unit_test::wait_for_log_line(live, "livelog: [RECV] : "));
}

TEST_F(ModemProcess, PidTableAndStatisticsShowTheRunningModem)
{
    start_ready();
    std::string table;
    ASSERT_TRUE(quillon::read_file(pid_table, table));
    ASSERT_EQ(table.size(), 152u);
    unit_test::BigEndianReader record(table);
    EXPECT_EQ(record.text(16), device);
    EXPECT_EQ(record.u16(), static_cast<std::uint16_t>(modemd_.pid()));
    EXPECT_EQ(record.u16(), 0);

    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    // The simulator's signal is 20 unless told otherwise.
    const std::string stats = statistics("sigVal=20");
    EXPECT_EQ(stats, "sigVal=20\nsmsCount=0\nsend_rate=0\nrecv_rate=0\nsim_status=Enabled\n");
}

TEST_F(ModemProcess, SimReportsDisableAndEnableTheModem)
{
    start_ready();
    ASSERT_TRUE(wait_for_command("AT+CSQ"));

    ASSERT_TRUE(sim_.wind(0));
    EXPECT_TRUE(unit_test::wait_until([&] { return *ready_ == '0'; }));
    EXPECT_NE(statistics("Disabled - No SIM").find("sim_status=Disabled - No SIM\n"), std::string::npos);

    ASSERT_TRUE(sim_.wind(1));
    EXPECT_NE(statistics("SIM Inactive").find("sim_status=Disabled - SIM Inactive\n"), std::string::npos);

    const std::size_t before = commands().size();
    ASSERT_TRUE(sim_.wind(4));
    EXPECT_TRUE(unit_test::wait_until([&] { return *ready_ == '1'; }));
    EXPECT_NE(statistics("Enabled").find("sim_status=Enabled\n"), std::string::npos);
    // Ready again: the list is sent again, and no second P_JB.
    ASSERT_TRUE(wait_for_command("AT+CPMS?", before));
    // (A signal-strength query of the timer may fall in between.)
    auto log = commands();
    log.erase(log.begin(), log.begin() + static_cast<long>(before));
    log.erase(std::remove(log.begin(), log.end(), "AT+CSQ"), log.end());
    EXPECT_EQ(joined(log), joined(concat({init_list, {"AT+CPMS?"}})));
    EXPECT_FALSE(dispatchd_->receive(0.5).has_value());

    // Both reports in one text: the modem ends enabled.
    ASSERT_TRUE(sim_.raw("\r\n+WIND: 1\r\n\r\n+WIND: 4\r\n"));
    ASSERT_TRUE(wait_for_command("AT+CPMS?", commands().size()));
    EXPECT_EQ(*ready_, '1');
    EXPECT_NE(statistics().find("sim_status=Enabled\n"), std::string::npos);
}

TEST_F(ModemProcess, ReRegisterFileResetsWithCfun1AndIsDeleted)
{
    start_ready();
    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    const std::size_t before = commands().size();
    ASSERT_TRUE(quillon::touch_file("/var/run/reregister_now.0"));
    ASSERT_TRUE(wait_for_command("AT+CFUN=1", before));
    EXPECT_FALSE(quillon::file_exists("/var/run/reregister_now.0"));
    // The reset goes through the initialisation and the listing again.
    ASSERT_TRUE(wait_for_command("AT+CMGL=\"REC UNREAD\"", before));
    const auto log = commands();
    const auto reset = std::find(log.begin() + static_cast<long>(before), log.end(), "AT+CFUN=1");
    ASSERT_NE(reset, log.end());
    ASSERT_NE(reset + 1, log.end());
    EXPECT_EQ(*(reset + 1), "ATE0");
}

TEST_F(ModemProcess, CommandPortTakesResetsQueryCommandsAndJobs)
{
    start_ready();
    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    ASSERT_TRUE(unit_test::wait_for_udp_port(command_port));

    std::size_t before = commands().size();
    // dispatchd's commands are zero-filled 100-byte datagrams.
    std::string reset("cmd reset_modem");
    reset.resize(100, '\0');
    ASSERT_TRUE(unit_test::send_modemd_command(reset));
    ASSERT_TRUE(wait_for_command("AT+CFUN=0", before));
    ASSERT_TRUE(wait_for_command("AT+CMGL=\"REC UNREAD\"", before));

    // A job notification is written to the unfinished-jobs file at once (the
    // modem is made not ready first, so that the job waits and keeps its line).
    ASSERT_TRUE(sim_.wind(0));
    ASSERT_TRUE(unit_test::wait_until([&] { return *ready_ == '0'; }));
    ASSERT_TRUE(quillon::write_file("/tmp/jobX-0-2", ""));
    std::string job("/tmp/jobX-0-2");
    job.resize(100, '\0');
    ASSERT_TRUE(unit_test::send_modemd_command(job));
    std::string jobs;
    EXPECT_TRUE(unit_test::wait_until([&] {
        return quillon::read_file("/var/run/unfinished_jobs", jobs) && jobs == "/tmp/jobX-0-2\n";
    })) << jobs;

    // Garbage of the largest size leaves the process running.
    ASSERT_TRUE(unit_test::send_modemd_command(std::string(5120, 'c')));
    ASSERT_TRUE(unit_test::send_modemd_command(std::string(5120, '\0')));
    quillon::pause_seconds(2);
    EXPECT_TRUE(modemd_.running());
}

TEST_F(ModemProcess, CommandsFromAnyoneButDispatchdAreRefusedAndLogged)
{
    start_ready();
    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    ASSERT_TRUE(unit_test::wait_for_udp_port(command_port));
    const std::size_t before = commands().size();
    ASSERT_TRUE(quillon::write_file("/tmp/jobY-0-2", ""));

    // Any local process, from a port of its own (as nobody where the unit
    // can switch users).
    const auto stranger = [] {
        for (const char* datagram : {"cmd reset_modem", "cmd signal_strength_cmd AT+CFUN=0", "/tmp/jobY-0-2"})
            if (!unit_test::udp_send(command_port, datagram))
                return 1;
        return 0;
    };
    if (unit_test::can_become(unit_test::kNobody))
        ASSERT_EQ(unit_test::run_as(unit_test::kNobody, stranger), 0);
    else
        ASSERT_EQ(stranger(), 0);

    // What dispatchd sends after them is served, so they have been read.
    ASSERT_TRUE(unit_test::send_modemd_command("cmd signal_strength_cmd AT+CESQ"));
    ASSERT_TRUE(wait_for_command("AT+CESQ", before, 30));
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin() + static_cast<long>(before), sent.end(), "AT+CFUN=0"), 0);
    EXPECT_TRUE(quillon::file_exists("/tmp/jobY-0-2"));
    EXPECT_NE(modemd_output().find("commands come only from dispatchd"), std::string::npos);
    EXPECT_TRUE(modemd_.running());
}

TEST_F(ModemProcess, SigtermLeavesTheModemNotReady)
{
    start_ready();
    EXPECT_EQ(*ready_, '1');
    const int status = modemd_.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << unit_test::describe_status(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(*ready_, '0');
}

TEST_F(ModemProcess, MissingSharedMemoryEndsTheProcess)
{
    start_simulator();
    shmctl(hp_id_, IPC_RMID, nullptr);
    shmdt(hp_);
    hp_ = nullptr;
    hp_id_ = -1;
    start_modemd();
    int status = 0;
    ASSERT_TRUE(modemd_.wait_exit(&status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ModemProcess, ALineThatIsNotThereYetIsOpenedOnceItAppears)
{
    start_modemd();
    // Several seconds of the unit pass with no modem on the line.
    quillon::pause_seconds(12);
    EXPECT_TRUE(modemd_.running());
    EXPECT_FALSE(dispatchd_->receive(0.2).has_value());
    start_simulator();
    EXPECT_TRUE(wait_for_pjb()) << modemd_output();
    EXPECT_EQ(*ready_, '1');
}

TEST_F(ModemProcess, SignalStrengthIsShownOnTheLedsAndReadAgainByTheTimer)
{
    // The unit's LED device: a plain file that records the driver requests
    // of the preloaded stand-in.
    ASSERT_TRUE(quillon::write_file("/dev/ledman", ""));
    start_simulator();
    setenv("LD_PRELOAD", LEDMAN_SHIM, 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    start_modemd();
    unsetenv("LD_PRELOAD");
    ASSERT_TRUE(wait_for_pjb()) << modemd_output();

    std::string leds;
    // Strength 20: pins 7 and 8 on, 9 off.
    EXPECT_TRUE(unit_test::wait_until([&] {
        return quillon::read_file("/dev/ledman", leds) && leds == "on 7\non 8\noff 9\n";
    })) << leds;

    // The first timer tick (180 seconds after start) queries again.
    ASSERT_TRUE(sim_.signal(99));
    EXPECT_TRUE(unit_test::wait_until([&] {
        return quillon::read_file("/dev/ledman", leds) && leds == "on 7\non 8\noff 9\noff 7\noff 8\noff 9\n";
    }, 30)) << leds;
    EXPECT_NE(statistics("sigVal=99").find("sigVal=99\n"), std::string::npos);
}

TEST_F(ModemProcess, TheLastArgumentIsTheDevice)
{
    start_simulator();
    ASSERT_TRUE(modemd_.start({"/bin/modemd", "/dev/ttyS7", device}, "/var/run/unit/modemd.out"));
    EXPECT_TRUE(wait_for_pjb()) << modemd_output();
    std::string table;
    ASSERT_TRUE(quillon::read_file(pid_table, table));
    EXPECT_EQ(unit_test::BigEndianReader(table).text(16), device);
}

TEST_F(ModemProcess, AMissingPidTableIsNotCreated)
{
    ASSERT_TRUE(quillon::remove_file(pid_table));
    start_ready();
    EXPECT_FALSE(quillon::file_exists(pid_table));
}

TEST_F(ModemProcess, ANewSignalQueryCommandIsUsedAtTheNextTick)
{
    start_ready();
    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    ASSERT_TRUE(unit_test::wait_for_udp_port(command_port));
    const std::size_t before = commands().size();
    ASSERT_TRUE(unit_test::send_modemd_command("cmd signal_strength_cmd AT+CESQ"));
    EXPECT_TRUE(wait_for_command("AT+CESQ", before, 30));
}

TEST_F(ModemProcess, AModemThatNeverGetsReadyIsResetByTheWatchdogAfterTenMinutes)
{
    start_simulator({"--ready-delay", "100000"});
    const double started = quillon::monotonic_seconds();
    start_modemd();
    // The first reset, at start-up, waits its 7 minutes for readiness and
    // goes on; then the watchdog resets once 10 minutes have passed.
    auto resets = [&] {
        const auto log = commands();
        return std::count(log.begin(), log.end(), "AT+CFUN=0");
    };
    ASSERT_TRUE(unit_test::wait_until([&] { return resets() >= 1; }));
    ASSERT_TRUE(unit_test::wait_until([&] { return resets() >= 2; }, 60)) << modemd_output();
    EXPECT_GE(quillon::monotonic_seconds() - started, 600);
    EXPECT_FALSE(dispatchd_->receive(0.1).has_value());
    EXPECT_NE(statistics().find("sim_status=Disabled - No SIM\n"), std::string::npos);
}

TEST_F(ModemProcess, GarbageAndCutReportsFromTheModemAreSurvived)
{
    start_ready();
    ASSERT_TRUE(wait_for_command("AT+CSQ"));
    ASSERT_TRUE(sim_.ok("garbage 3000 seed=7"));
    ASSERT_TRUE(sim_.raw(std::string("\r\n+WIND: \0\0\x01\r\n+CMTI: \"SM\",", 22)));
    quillon::pause_seconds(5);
    EXPECT_TRUE(modemd_.running());

    // Still answering: a reset request goes through.
    const std::size_t before = commands().size();
    ASSERT_TRUE(unit_test::send_modemd_command("cmd reset_modem"));
    EXPECT_TRUE(wait_for_command("AT+CFUN=0", before));
}

} // namespace
