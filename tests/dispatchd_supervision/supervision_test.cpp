// The supervision unit called directly inside a unit whose /bin/modemd is
// the test double: the pid table records, the device list, the enabled
// flag, command ports, and the restart check and dial-out with real child
// processes of this test.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include "clock.h"
#include "datagrams.h"
#include "files.h"
#include "modem_commands.h"
#include "process.h"
#include "server_state.h"
#include "shared_memory.h"
#include "supervision.h"
#include "supervision_double.h"
#include "unit_test_support.h"

using namespace supervision_test;

namespace {

std::string file(const std::string& path)
{
    // The marker keeps a missing file apart from an empty one in comparisons.
    std::string content;
    if (!quillon::read_file(path, content))
        return "<missing>";
    return content;
}

// The child has ended but is not reaped yet.
bool ended_unreaped(pid_t pid)
{
    // With WNOHANG, waitid also returns 0 when the child is still running and si_pid stays 0,
    // hence the zeroed structure and the pid comparison. WNOWAIT leaves the child waitable, so
    // check_modemd() can still reap it.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

TEST(PidRecord, PacksBigEndianWithATerminatedDevice)
{
    dispatchd::PidRecord record{"/dev/ttyS0", 0x1234, 1};
    const std::string bytes = dispatchd::pack_pid_record(record);
    // The length is given because the literal holds zero bytes. The device is padded to 16 bytes,
    // 0x1234 becomes 12 34 and the flag 1 becomes 00 01.
    EXPECT_EQ(bytes, std::string("/dev/ttyS0\0\0\0\0\0\0\x12\x34\x00\x01", 20));

    // A device of 16 characters or more keeps its terminator.
    record.device = "/dev/a-very-long-device";
    const std::string cut = dispatchd::pack_pid_record(record);
    ASSERT_EQ(cut.size(), 20u);
    // Fifteen characters of the device fit, and byte 16 is the terminator.
    EXPECT_EQ(cut.substr(0, 16), std::string("/dev/a-very-lon\0", 16));
    EXPECT_EQ(dispatchd::unpack_pid_record(cut).device, "/dev/a-very-lon");
}

TEST(PidRecord, UnpacksFullShortAndUnterminatedRecords)
{
    struct Case {
        std::string bytes;
        std::string device;
        unsigned pid;
        unsigned dialout;
    };
    // The first case is a whole table of 152 bytes, of which only the first 20 count. Missing
    // bytes read as zero: the record of 17 bytes has just the high byte 01 of its pid, which gives
    // 0x0100. A device field without a terminator yields all 16 characters.
    const Case cases[] = {
        {std::string("/dev/ttyS0\0\0\0\0\0\0\xBE\xEF\x00\x00", 20) + std::string(132, '\0'), "/dev/ttyS0", 0xBEEF, 0},
        {std::string("/dev/ttyS0\0\0\0\0\0\0\x00\x00\x00\x01", 20), "/dev/ttyS0", 0, 1},
        {"", "", 0, 0},
        {"/dev/tt", "/dev/tt", 0, 0},
        {std::string("/dev/ttyS0\0\0\0\0\0\0\x01", 17), "/dev/ttyS0", 0x0100, 0},
        {std::string(16, 'x') + std::string("\0\x07\0\0", 4), std::string(16, 'x'), 7, 0},
    };
    for (const auto& c : cases) {
        const auto record = dispatchd::unpack_pid_record(c.bytes);
        EXPECT_EQ(record.device, c.device) << c.bytes.size();
        EXPECT_EQ(record.pid, c.pid) << c.bytes.size();
        EXPECT_EQ(record.dialout, c.dialout) << c.bytes.size();
    }
}

TEST(ModemCommands, PortOfEachModemNumber)
{
    // Modems 1 to 7 have consecutive ports from 40403, but modem 8 has 40411, not 40410, so the
    // port cannot be had by adding a fixed offset. Numbers outside 1 to 8 give 0.
    const std::pair<int, unsigned> cases[] = {{1, 40403}, {2, 40404}, {3, 40405}, {4, 40406}, {5, 40407},
                                              {6, 40408}, {7, 40409}, {8, 40411}, {0, 0},     {9, 0},
                                              {-1, 0}};
    for (const auto& [number, port] : cases)
        EXPECT_EQ(dispatchd::modem_command_port(number), port) << number;
}

class SupervisionUnit : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        unit_test::UnitFixture::SetUp();
        // The server state belongs to the whole test process, so each test sets the modem count
        // and the enabled flag anew.
        dispatchd::server_state().modem_count = 1;
        dispatchd::server_state().modem_enabled[0] = true;
        // The table must exist beforehand: the double opens it without creating it. Its 152 bytes
        // are one record of 20 and 132 further bytes that stay zero.
        ASSERT_TRUE(quillon::write_file(kPidTable, std::string(152, '\0')));
    }

    void TearDown() override
    {
        // Cleared before the final check_modemd(), which would otherwise start a new modem process
        // in place of the one killed here.
        dispatchd::server_state().modem_enabled[0] = false;
        // The last one started may not have become the double yet.
        const pid_t child = dispatchd::modemd_child();
        // Until it has run exec the child is not named "modemd", so the search by name below could
        // miss it; it is killed by its pid instead. The wait leaves it unreaped for
        // check_modemd().
        if (child > 0) {
            kill(child, SIGKILL);
            EXPECT_TRUE(unit_test::wait_until([&] { return ended_unreaped(child); }));
        }
        // Catches doubles that are no longer the remembered child. Zombies do not count in
        // modemd_processes(), so the wait ends before they are reaped.
        for (const pid_t pid : modemd_processes())
            kill(pid, SIGKILL);
        EXPECT_TRUE(unit_test::wait_until([] { return modemd_processes().empty(); }));
        // Reaps them and forgets the modem process of this test.
        dispatchd::check_modemd();
        EXPECT_EQ(dispatchd::modemd_child(), 0);
    }

    // Starts the double as the modem process and waits until it has written
    // its record and bound its port.
    pid_t start_modemd(const std::string& device = "/dev/ttyS0")
    {
        // This returns while the child may not have run the double yet, which is why the waits
        // below are needed.
        const pid_t pid = dispatchd::spawn_modemd_for_modem(device);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(dispatchd::modemd_child(), pid);
        // The double sets up SIGTERM before it writes its record, so from here on a stop is
        // handled the way the test chose. It binds its port after the record; without the second
        // wait a command could be sent too early and be lost.
        EXPECT_TRUE(unit_test::wait_until([&] { return table_record().pid == static_cast<unsigned>(pid); }));
        EXPECT_TRUE(unit_test::wait_until([] { return unit_test::udp_port_bound(40403); }));
        return pid;
    }

    // Kills the modem process and runs the restart check once it has ended,
    // as the loop does after SIGCHLD.
    void kill_and_check(pid_t pid)
    {
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        // SIGKILL takes effect some time after kill() returns, and a check made too early would
        // find no ended child.
        ASSERT_TRUE(unit_test::wait_until([&] { return ended_unreaped(pid); }));
        dispatchd::check_modemd();
    }
};

TEST_F(SupervisionUnit, DeviceListForOneAndForSeveralModems)
{
    // Longer than the list for one modem, so any old text left behind by the write would show.
    ASSERT_TRUE(quillon::write_file("/var/run/wirelessmodems", "stale\nlines\nfrom before\n"));
    // A count of 0 is treated as one modem, and 12 is cut to the eight devices 1a to 1h.
    const std::pair<int, std::string> cases[] = {
        {1, "/dev/ttyS0\n"},
        {0, "/dev/ttyS0\n"},
        {4, "/dev/ttyMU1a\n/dev/ttyMU1b\n/dev/ttyMU1c\n/dev/ttyMU1d\n"},
        {8, "/dev/ttyMU1a\n/dev/ttyMU1b\n/dev/ttyMU1c\n/dev/ttyMU1d\n/dev/ttyMU1e\n/dev/ttyMU1f\n/dev/ttyMU1g\n"
            "/dev/ttyMU1h\n"},
        {12, "/dev/ttyMU1a\n/dev/ttyMU1b\n/dev/ttyMU1c\n/dev/ttyMU1d\n/dev/ttyMU1e\n/dev/ttyMU1f\n/dev/ttyMU1g\n"
             "/dev/ttyMU1h\n"},
    };
    for (const auto& [count, list] : cases) {
        ASSERT_TRUE(dispatchd::write_device_list(count));
        EXPECT_EQ(file("/var/run/wirelessmodems"), list) << count;
    }
}

TEST_F(SupervisionUnit, EnabledFlagFromTheStatusKey)
{
    // Only the exact value "enable" counts, wherever the key stands in the file; "enabled", an
    // empty value and a missing key all mean disabled.
    const std::pair<const char*, bool> cases[] = {
        {"status=enable\n", true},
        {"sim_number=123\nsignal_strength_cmd=AT+CSQ\nstatus=enable\n", true},
        {"status=disable\n", false},
        {"status=enabled\n", false},
        {"status=\n", false},
        {"sim_number=123\n", false},
        {"", false},
    };
    for (const auto& [content, enabled] : cases) {
        ASSERT_TRUE(quillon::write_file("/var/config/mdm0_initstrings", content));
        EXPECT_EQ(dispatchd::read_modem_enabled(0), enabled) << content;
    }
    // A missing file means disabled too.
    ASSERT_TRUE(quillon::remove_file("/var/config/mdm0_initstrings"));
    EXPECT_FALSE(dispatchd::read_modem_enabled(0));
    // Each modem has its own file.
    ASSERT_TRUE(quillon::write_file("/var/config/mdm3_initstrings", "status=enable\n"));
    // The number here counts from 0 and is the one in the file name, whereas send_modem_command()
    // counts modems from 1.
    EXPECT_TRUE(dispatchd::read_modem_enabled(3));
    EXPECT_FALSE(dispatchd::read_modem_enabled(2));
}

TEST_F(SupervisionUnit, CommandsReachTheModemsPortAsOneHundredBytes)
{
    const pid_t pid = start_modemd();
    const quillon::ModemCommand reset{quillon::ModemCommandKind::reset_modem, {}, 0};
    EXPECT_EQ(dispatchd::send_modem_command(reset, 1), "SUCCESS");
    EXPECT_TRUE(unit_test::wait_until([] { return !lines(kCommands).empty(); }));
    // The double records the text up to the first zero byte and then the size received: 15
    // characters of text arrive in a datagram of 100 bytes.
    EXPECT_EQ(lines(kCommands), std::vector<std::string>{std::to_string(pid) + " cmd reset_modem [100]"});

    unit_test::UdpListener eighth(40411);
    ASSERT_TRUE(eighth.valid());
    EXPECT_EQ(dispatchd::send_modem_command({quillon::ModemCommandKind::signal_strength, "AT+CSQ", 0}, 8), "SUCCESS");
    const auto datagram = eighth.receive();
    ASSERT_TRUE(datagram);
    // The text has 30 characters, so 70 zero bytes fill it up to 100. Reading the port directly
    // shows the padding, which the double's record leaves out.
    EXPECT_EQ(*datagram, "cmd signal_strength_cmd AT+CSQ" + std::string(70, '\0'));

    // Nobody listens on the second modem's port: the command is lost, not refused.
    EXPECT_EQ(dispatchd::send_modem_command(reset, 2), "SUCCESS");
}

TEST_F(SupervisionUnit, StartRunsTheProgramWithTheDeviceAsItsOnlyArgument)
{
    const pid_t pid = start_modemd();
    const auto all = starts();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pid, pid);
    // The double joins its arguments with spaces, so an additional one would show up here.
    EXPECT_EQ(all[0].arguments, "/dev/ttyS0");
}

TEST_F(SupervisionUnit, AnEndedModemProcessIsReapedClearedAndStartedAgain)
{
    const pid_t first = start_modemd();
    kill_and_check(first);

    // The replacement is already remembered when check_modemd() returns, though its record and its
    // line in the starts file come later.
    const pid_t second = dispatchd::modemd_child();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The ended process is gone, not left as a zombie.
    EXPECT_TRUE(gone(first));
    EXPECT_TRUE(unit_test::wait_until([&] { return table_record().pid == static_cast<unsigned>(second); }));
    const auto all = starts();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].arguments, "/dev/ttyS0");
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{second});
}

TEST_F(SupervisionUnit, AKilledModemProcessLeavesItsModemNotReady)
{
    ASSERT_TRUE(dispatchd::create_modem_ready(1));
    // Without IPC_CREAT this finds only an existing segment, so create_modem_ready() has to come
    // first.
    const int id = shmget(99, 1, 0666);
    ASSERT_GE(id, 0);
    auto* ready = static_cast<volatile char*>(shmat(id, nullptr, 0));
    // shmat reports failure as -1, not as a null pointer.
    ASSERT_NE(ready, reinterpret_cast<volatile char*>(-1));

    // Killed: it cannot clear its byte itself.
    *ready = '1';
    // The modem is enabled, so the check also starts a replacement, which the dial-out step below
    // then stops.
    kill_and_check(start_modemd());
    // The double never touches this byte, so the '0' must come from the code under test.
    EXPECT_EQ(*ready, '0');

    // Stopped for dial-out before it got round to it.
    ASSERT_TRUE(unit_test::wait_until([] { return dispatchd::modemd_child() > 0 && alive(dispatchd::modemd_child()); }));
    *ready = '1';
    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    EXPECT_EQ(*ready, '0');

    // Other children ending leave it alone.
    ASSERT_TRUE(dispatchd::dialout_release("/dev/ttyS0"));
    *ready = '1';
    // The release has started a modem process again; the helper is a second child whose end must
    // not be taken for the modem's.
    const pid_t helper = quillon::start_program({"/bin/true"});
    ASSERT_TRUE(unit_test::wait_until([&] { return ended_unreaped(helper); }));
    dispatchd::check_modemd();
    EXPECT_EQ(*ready, '1');
    shmdt(const_cast<char*>(ready));
    dispatchd::detach_modem_ready();
}

TEST_F(SupervisionUnit, OtherChildrenEndingAreReapedWithoutAStart)
{
    const pid_t modemd = start_modemd();
    // The helpers end with different exit statuses, which must make no difference.
    const pid_t helpers[] = {quillon::start_program({"/bin/true"}), quillon::start_program({"/bin/false"}),
                             quillon::start_program({"/bin/msntp"})};
    for (const pid_t helper : helpers) {
        ASSERT_GT(helper, 0);
        ASSERT_TRUE(unit_test::wait_until([&] { return ended_unreaped(helper); }));
    }
    // A single call has to reap all three, because SIGCHLD is not queued and several ends may
    // arrive as one signal.
    dispatchd::check_modemd();
    for (const pid_t helper : helpers)
        EXPECT_TRUE(gone(helper)) << helper;
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(dispatchd::modemd_child(), modemd);
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{modemd});
    EXPECT_EQ(table_record().pid, static_cast<unsigned>(modemd));
}

TEST_F(SupervisionUnit, ADisabledModemIsNotStartedAgainAndLeavesNoPidBehind)
{
    // The flag governs only the restart: spawn_modemd_for_modem() still starts the process below.
    dispatchd::server_state().modem_enabled[0] = false;
    const pid_t pid = start_modemd();
    kill_and_check(pid);
    EXPECT_EQ(dispatchd::modemd_child(), 0);
    EXPECT_TRUE(gone(pid));
    const auto record = table_record();
    EXPECT_EQ(record.pid, 0u);
    // Only the pid is cleared; the device stays in the record.
    EXPECT_EQ(record.device, "/dev/ttyS0");
    EXPECT_EQ(record.dialout, 0u);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SupervisionUnit, ARestartCheckWithoutTheTableReapsButStartsNothing)
{
    const pid_t pid = start_modemd();
    ASSERT_TRUE(quillon::remove_file(kPidTable));
    kill_and_check(pid);
    EXPECT_TRUE(gone(pid));
    // The ended process is forgotten even though no replacement can be started, and the check does
    // not create the table again.
    EXPECT_EQ(dispatchd::modemd_child(), 0);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_FALSE(quillon::file_exists(kPidTable));
}

TEST_F(SupervisionUnit, AShortTableDoesNotStopTheRestart)
{
    const pid_t pid = start_modemd();
    // Seven bytes hold part of a device and no pid. The restart must not depend on a complete
    // record.
    ASSERT_TRUE(quillon::write_file(kPidTable, std::string("/dev/tt", 7)));
    kill_and_check(pid);
    EXPECT_GT(dispatchd::modemd_child(), 0);
    // The double writes its start line some time after the spawn, so the count is waited for.
    EXPECT_TRUE(unit_test::wait_until([] { return starts().size() == 2; }));
}

TEST_F(SupervisionUnit, DialOutStopsTheModemAndReleaseStartsItAgain)
{
    const pid_t first = start_modemd();

    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    // No wait is needed: dialout_request() returns only once the process has ended and been
    // reaped.
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(lines(kEnds), std::vector<std::string>{std::to_string(first) + " SIGTERM"});
    EXPECT_EQ(dispatchd::modemd_child(), 0);
    auto record = table_record();
    EXPECT_EQ(record.device, "/dev/ttyS0");
    EXPECT_EQ(record.pid, 0u);
    EXPECT_EQ(record.dialout, 1u);
    // The rest of the table is left alone.
    EXPECT_EQ(file(kPidTable).substr(20), std::string(132, '\0'));

    // The SIGCHLD of the stopped process runs the check: it starts nothing.
    dispatchd::check_modemd();
    // The modem is still enabled here; it is the dial-out flag in the table that holds back the
    // restart.
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_TRUE(modemd_processes().empty());

    // A second request while lent changes nothing.
    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    EXPECT_EQ(table_record().dialout, 1u);

    ASSERT_TRUE(dispatchd::dialout_release("/dev/ttyS0"));
    const pid_t second = dispatchd::modemd_child();
    EXPECT_GT(second, 0);
    // The new pid gets into the table at the latest when the double writes its record, so the
    // fields are read after this wait.
    EXPECT_TRUE(unit_test::wait_until([&] { return table_record().pid == static_cast<unsigned>(second); }));
    record = table_record();
    EXPECT_EQ(record.device, "/dev/ttyS0");
    EXPECT_EQ(record.dialout, 0u);
    const auto all = starts();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].arguments, "/dev/ttyS0");
}

TEST_F(SupervisionUnit, ReleaseOfADisabledModemGivesItBackWithoutAProcess)
{
    const pid_t pid = start_modemd();
    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    EXPECT_TRUE(gone(pid));
    // Changed while the modem is lent, so the release has to go by the flag as it is now, not as
    // it was at the request.
    dispatchd::server_state().modem_enabled[0] = false;
    ASSERT_TRUE(dispatchd::dialout_release("/dev/ttyS0"));
    const auto record = table_record();
    EXPECT_EQ(record.device, "/dev/ttyS0");
    EXPECT_EQ(record.pid, 0u);
    EXPECT_EQ(record.dialout, 0u);
    EXPECT_EQ(dispatchd::modemd_child(), 0);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SupervisionUnit, AModemThatIgnoresSigtermIsKilledForDialOut)
{
    // The double looks for this file once, when it starts, so it must exist before start_modemd().
    ASSERT_TRUE(quillon::touch_file(kIgnoreTerm));
    const pid_t pid = start_modemd();
    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    EXPECT_TRUE(gone(pid));
    // SIGKILL cannot be caught, so a double ended by it leaves no line in the ends file.
    EXPECT_TRUE(lines(kEnds).empty());
    EXPECT_EQ(table_record().dialout, 1u);
}

TEST_F(SupervisionUnit, ReleaseWhileTheModemProcessRunsStartsNoSecondOne)
{
    const pid_t pid = start_modemd();
    // The modem was never lent, so the release finds its process running and must leave both
    // process and table as they are.
    ASSERT_TRUE(dispatchd::dialout_release("/dev/ttyS0"));
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(dispatchd::modemd_child(), pid);
    EXPECT_EQ(modemd_processes(), std::vector<pid_t>{pid});
    EXPECT_EQ(table_record().pid, static_cast<unsigned>(pid));
}

TEST_F(SupervisionUnit, DialOutForADeviceThatIsNoModemChangesNothing)
{
    const pid_t pid = start_modemd();
    const std::string before = file(kPidTable);
    // The device must match exactly: a trailing space or an empty name is foreign, and so is
    // /dev/ttyMU1a while the unit has a single modem.
    for (const char* device : {"/dev/ttyS1", "/etc/passwd", "", "/dev/ttyS0 ", "/dev/ttyMU1a"}) {
        // The result true does not mean that something was done; an ignored device gives true as
        // well, and false is left for the missing table.
        ASSERT_TRUE(dispatchd::dialout_request(device)) << device;
        ASSERT_TRUE(dispatchd::dialout_release(device)) << device;
    }
    EXPECT_TRUE(alive(pid));
    EXPECT_EQ(file(kPidTable), before);
    EXPECT_EQ(starts().size(), 1u);

    // The same for a released modem: a foreign device does not start it.
    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    // The foreign release leaves the loan in force, with flag 1 and no process.
    ASSERT_TRUE(dispatchd::dialout_release("/etc/passwd"));
    EXPECT_EQ(dispatchd::modemd_child(), 0);
    EXPECT_EQ(table_record().dialout, 1u);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SupervisionUnit, DialOutWithoutTheTableIsFatalAndTouchesNoProcess)
{
    const pid_t pid = start_modemd();
    ASSERT_TRUE(quillon::remove_file(kPidTable));
    // False marks the fatal case. The daemon test for the same situation expects dispatchd to exit
    // with status 0.
    EXPECT_FALSE(dispatchd::dialout_request("/dev/ttyS0"));
    EXPECT_FALSE(dispatchd::dialout_release("/dev/ttyS0"));
    EXPECT_TRUE(alive(pid));
    // The process is still the remembered child, so TearDown can find and reap it.
    EXPECT_EQ(dispatchd::modemd_child(), pid);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_FALSE(quillon::file_exists(kPidTable));
}

TEST_F(SupervisionUnit, TheTableIsNoLicenceToSignalAnyProcess)
{
    // Some other process of the unit, named in the table instead of modemd.
    unit_test::Program bystander;
    ASSERT_TRUE(bystander.start({"/bin/sleep", "30"}));
    const pid_t pid = start_modemd();
    // Written after start_modemd(), since the double's own record would otherwise replace it. The
    // pid field has 16 bits, hence the cast.
    ASSERT_TRUE(dispatchd::write_pid_record({"/dev/ttyS0", static_cast<std::uint16_t>(bystander.pid()), 0}));

    ASSERT_TRUE(dispatchd::dialout_request("/dev/ttyS0"));
    // The stop must go by the child that dispatchd remembers, not by the pid in the table, which
    // here names the sleep process.
    EXPECT_TRUE(bystander.running());
    // The modem process itself is stopped all the same.
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(table_record().dialout, 1u);
}

} // namespace
