// unit-sandbox seen from the host: two units side by side hold the same UDP
// port and shared-memory key at the same time without seeing each other,
// the host's /var, /tmp and clock stay untouched, and the options do what
// they say. The checks inside a unit are this executable started again in
// the unit with "--probe ..." (see main).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "process.h"
#include "unit_test_support.h"

using namespace unit_test;

namespace {

// Real seconds a whole sandbox run may take (sanitizer builds are slow).
constexpr double kRunSeconds = 120;
// Exit status of unit-sandbox when it cannot build the unit.
constexpr int kSandboxFailed = 125;

// Reads the link /proc/self/exe, since argv[0] may be relative and the path is used again inside a
// unit. readlink adds no terminating zero, so the string is built from the returned length; on
// failure it is empty.
std::string self_path()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Drops read_file's result, so a test that must tell a missing file from an empty one has to check
// for the file separately.
std::string file_text(const std::string& path)
{
    std::string text;
    quillon::read_file(path, text);
    return text;
}

class SandboxFromHost : public ::testing::Test {
protected:
    // Each test gets a directory named after itself. It is deleted first, so files from an earlier
    // run cannot satisfy a check in this one.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = std::string(SCRATCH_DIR) + "/" + info->name();
        quillon::run_program({"rm", "-rf", scratch_});
        ASSERT_TRUE(quillon::make_directories(scratch_));
    }

    // Runs unit-sandbox with `args`; its exit status, its output in `output`.
    int sandbox(const std::vector<std::string>& args, std::string* output = nullptr)
    {
        std::vector<std::string> argv{UNIT_SANDBOX_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = scratch_ + "/output";
        // Some tests call this more than once. Removing the file first keeps one run's output from
        // being taken for the next one's.
        quillon::remove_file(out);
        Program run;
        EXPECT_TRUE(run.start(argv, out));
        int status = 0;
        EXPECT_TRUE(run.wait_exit(&status, kRunSeconds)) << "unit-sandbox did not end";
        if (output)
            *output = file_text(out);
        // Follows the shell's convention for death by signal: signal 9 gives 128 + 9 = 137. A
        // normal exit gives its own status, such as 125 for a unit that could not be built.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string scratch_;
};

// A unit whose command is this executable's isolation probe; fds 3 and 4
// of the probe are a "ready" pipe to the host and a "go" pipe from it.
struct ProbeRun {
    pid_t pid = -1;
    int ready = -1; // host reads
    int go = -1;    // host writes
    std::string output;
};

// Forks a child that becomes unit-sandbox, and returns without waiting for it. pid stays -1 if a
// pipe or the fork fails, so the caller checks it before using the pipe ends. The caller owns both
// descriptors and must reap the child.
ProbeRun start_probe(const std::string& token, const std::string& host_marker, const std::string& output)
{
    int ready[2], go[2];
    ProbeRun run;
    // Close-on-exec keeps the original pipe ends out of any program started later; the child
    // passes on just the copies it makes with dup2.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        return run;
    run.output = output;
    run.pid = fork();
    if (run.pid == 0) {
        // The probe finds its pipes by fixed numbers: it writes to 3 and reads from 4. Descriptors
        // made by dup2 do not carry the close-on-exec flag, so they outlive the execl.
        dup2(ready[1], 3);
        dup2(go[0], 4);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // Closes everything from 5 up, including the host's ends of an earlier probe's pipes,
        // which this child inherited through fork.
        close_range(5, ~0U, 0);
        const std::string self = self_path();
        execl(UNIT_SANDBOX_PATH, UNIT_SANDBOX_PATH, "--", self.c_str(), "--probe", "isolation", token.c_str(),
              host_marker.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves without running the exit handlers or flushing the
        // stdio buffers copied from the test process.
        _exit(127);
    }
    // The parent must give up the child's ends. While it held the write end of ready itself, it
    // could not see end of file when a probe died early.
    close(ready[1]);
    close(go[0]);
    run.ready = ready[0];
    run.go = go[1];
    return run;
}

// A closed pipe also makes poll return 1, because hang-up is reported without being asked for. The
// caller therefore still has to read and check that a byte came.
bool readable_within(int fd, int milliseconds)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1;
}

// The pid must be a child that has not been waited for yet. A wait interrupted by a signal is
// started again.
int wait_status(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The order proves the overlap: start both probes, wait for a byte from each, and only then send
// each its go byte. Waiting for the first to finish before starting the second would pass even if
// units shared the port and the key.
TEST_F(SandboxFromHost, TwoUnitsHoldPort20205AndKey99AtTheSameTime)
{
    // The marker has to exist on the host before the probes start, or their check that it is
    // invisible would prove nothing. The process id keeps test runs side by side from using the
    // same names.
    const std::string host_marker = "/tmp/unit-sandbox-host-marker-" + std::to_string(getpid());
    ASSERT_TRUE(quillon::write_file(host_marker, "the host's /tmp"));
    const std::string tokens[] = {"first-" + std::to_string(getpid()), "second-" + std::to_string(getpid())};

    ProbeRun runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = start_probe(tokens[i], host_marker, scratch_ + "/probe" + std::to_string(i));
        ASSERT_GT(runs[i].pid, 0);
    }
    // Both units hold the port and the segment before either lets go.
    for (ProbeRun& run : runs) {
        char c = 0;
        // 120 seconds become 120000 milliseconds for poll. The read must yield exactly one byte; 0
        // means the probe ended without reporting.
        bool ready = readable_within(run.ready, static_cast<int>(kRunSeconds * 1000)) && read(run.ready, &c, 1) == 1;
        EXPECT_TRUE(ready) << "a unit did not get port 20205 and key 99: " << file_text(run.output);
    }
    for (ProbeRun& run : runs) {
        EXPECT_EQ(write(run.go, "G", 1), 1);
        close(run.go);
    }
    for (ProbeRun& run : runs) {
        int status = wait_status(run.pid);
        close(run.ready);
        // On failure the probe's own message, captured in its output file, is shown beside the
        // status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << describe_status(status) << ": " << file_text(run.output);
    }

    // What the units wrote under /var and /tmp stayed in them.
    for (const std::string& token : tokens) {
        EXPECT_FALSE(quillon::file_exists("/var/probe-" + token));
        EXPECT_FALSE(quillon::file_exists("/tmp/probe-" + token));
    }
    quillon::remove_file(host_marker);
}

TEST_F(SandboxFromHost, LeavesTheHostClockAlone)
{
    std::string output;
    EXPECT_EQ(sandbox({"--", self_path(), "--probe", "clock"}, &output), 0) << output;
    // The stand-in's record was the unit's (the host's /var/run is /run here).
    EXPECT_FALSE(quillon::file_exists("/run/unit-date-calls"));
    EXPECT_FALSE(quillon::file_exists("/var/run/unit-date-calls"));
}

TEST_F(SandboxFromHost, GivesTheCommandsExitStatus)
{
    struct Case {
        const char* script;
        int status;
    };
    // The shell kills itself with $$, its own process id, so the last case checks that death by
    // signal 9 comes out as 137.
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -9 $$", 128 + 9}}) {
        std::string output;
        EXPECT_EQ(sandbox({"--", "/bin/sh", "-c", c.script}, &output), c.status) << c.script << ": " << output;
    }
}

TEST_F(SandboxFromHost, KeepsACopyOfTheUnitWhenAsked)
{
    const std::string keep = scratch_ + "/kept";
    std::string output;
    // The script leaves one trace in each place the copy must cover: /var, /tmp, a flash partition
    // and a log file.
    ASSERT_EQ(sandbox({"--keep", keep, "--", "/bin/sh", "-c",
                       "echo kept > /var/config/kept && echo t > /tmp/kept && "
                       "flash -w -c -f /var/config/kept -d /dev/mtd5 && "
                       "logger -t modem -p local0.info 'sentlog: [SENT TO] : 1 : [MSG] : kept'"},
                      &output),
              0)
        << output;
    EXPECT_EQ(file_text(keep + "/var/config/kept"), "kept\n");
    EXPECT_EQ(file_text(keep + "/tmp/kept"), "t\n");
    // The script never wrote this file, so its presence shows that the unit's default files are
    // copied as well.
    EXPECT_EQ(file_text(keep + "/var/run/model-no"), "QN-001A\n");
    // Partitions sit at the top of the copy: /dev/mtd5 becomes mtd5, while /var and /tmp keep
    // their paths.
    EXPECT_EQ(file_text(keep + "/mtd5"), "kept\n");
    // Every line logged before the end is in the kept log.
    EXPECT_EQ(unit_test::read_log_lines(keep + "/var/log/modem0_sent.log"),
              std::vector<std::string>{"sentlog: [SENT TO] : 1 : [MSG] : kept"});
}

TEST_F(SandboxFromHost, ACommandUnderTheHostsVarTmpLeavesTheUnitItsOwnVarTmp)
{
    // A build tree under the host's /var/tmp stays reachable, but only that
    // tree: the unit's /var/tmp is still its own.
    const std::string tree = "/var/tmp/unit-sandbox-host-test-" + std::to_string(getpid());
    ASSERT_TRUE(quillon::make_directories(tree + "/bin"));
    // The script first writes to /var/tmp, then lists it, so its output shows everything the unit
    // sees there.
    ASSERT_TRUE(quillon::write_file(tree + "/bin/probe",
                                    "#!/bin/sh\n"
                                    "echo unit > /var/tmp/made-in-the-unit || exit 1\n"
                                    "ls -A /var/tmp\n",
                                    0755));
    std::string output;
    EXPECT_EQ(sandbox({"--", tree + "/bin/probe"}, &output), 0) << output;
    // ls sorts by name, so made-in-the-unit comes before the tree, whose name starts with
    // unit-sandbox. A third name would mean that something else of the host's /var/tmp shows
    // through.
    EXPECT_EQ(output, "made-in-the-unit\n" + tree.substr(std::string("/var/tmp/").size()) + "\n");
    EXPECT_FALSE(quillon::file_exists("/var/tmp/made-in-the-unit"));
    quillon::run_program({"rm", "-rf", tree});
}

TEST_F(SandboxFromHost, FlashStandInWritesNothingOutsideAUnit)
{
    Program flash;
    ASSERT_TRUE(flash.start({FLASH_STAND_IN, "-w", "-f", std::string(UNIT_SANDBOX_PATH), "-d", "/dev/mtd9"},
                            scratch_ + "/flash.out"));
    int status = 0;
    ASSERT_TRUE(flash.wait_exit(&status));
    EXPECT_EQ(describe_status(status), "exit 1");
    EXPECT_FALSE(quillon::file_exists("/dev/mtd9"));
    // The check above is an EXPECT, so the test goes on to here and leaves no file behind even
    // when it fails.
    quillon::remove_file("/dev/mtd9");
}

TEST_F(SandboxFromHost, PutsTheChosenModemdAtBinModemd)
{
    const std::string double_path = scratch_ + "/modemd-double";
    // The double prints the path it was started by and its first argument, which shows that it was
    // reached as /bin/modemd and not by its scratch path.
    ASSERT_TRUE(quillon::write_file(double_path, "#!/bin/sh\necho \"double $0 $1\"\n", 0755));
    std::string output;
    EXPECT_EQ(sandbox({"--modemd", double_path, "--", "/bin/modemd", "/dev/ttyS0"}, &output), 0) << output;
    EXPECT_EQ(output, "double /bin/modemd /dev/ttyS0\n");

    // A double that does not exist must stop the run with 125, and the message must name the
    // option at fault.
    EXPECT_EQ(sandbox({"--modemd", scratch_ + "/no-such-double", "--", "true"}, &output), kSandboxFailed);
    EXPECT_NE(output.find("--modemd"), std::string::npos) << output;
}

TEST_F(SandboxFromHost, StartsBackgroundProgramsAndWaitsForThem)
{
    // The background program is this executable as a UDP echo service.
    setenv("SANDBOX_HOST_TEST_SERVICE", "32000", 1);
    std::string output;
    EXPECT_EQ(sandbox({"--start", self_path(), "--wait-for", "udp:32000", "--", self_path(), "--probe",
                       "udp-client", "32000"},
                      &output),
              0)
        << output;
    // Later runs in this process would otherwise inherit the variable.
    unsetenv("SANDBOX_HOST_TEST_SERVICE");
}

TEST_F(SandboxFromHost, FailsClearlyWhenABackgroundProgramIsMissingOrEnds)
{
    std::string output;
    EXPECT_EQ(sandbox({"--start", "no-such-program", "--", "true"}, &output), kSandboxFailed);
    EXPECT_NE(output.find("no-such-program"), std::string::npos) << output;
    EXPECT_NE(output.find("not built"), std::string::npos) << output;

    // /bin/false ends at once and the awaited path never appears. The run must report the ended
    // program instead of waiting for the path.
    EXPECT_EQ(sandbox({"--start", "/bin/false", "--wait-for", "/var/run/never-there", "--", "true"}, &output),
              kSandboxFailed);
    EXPECT_NE(output.find("false ended before the command started"), std::string::npos) << output;

    EXPECT_EQ(sandbox({"--", scratch_ + "/no-such-command"}, &output), kSandboxFailed);
    EXPECT_NE(output.find("command not found"), std::string::npos) << output;
}

// --- probes, run inside a unit ---------------------------------------------

int fail_probe(int code, const std::string& what)
{
    // Goes to stderr, which the host captures and shows when the test fails. errno is printed as
    // it stands, so it explains the failure only where a system call has just set it.
    fprintf(stderr, "probe: %s (%s)\n", what.c_str(), std::strerror(errno));
    return code;
}

// Takes the port and the key, leaves its token in memory, /var and /tmp, then waits for the host.
// Only after the other unit has done the same does it look for signs of it.
int probe_isolation(const std::string& token, const std::string& host_marker)
{
    // The listener lives until the function returns, so the port stays bound through the whole
    // wait for the host.
    UdpListener port(20205);
    if (!port.valid())
        return fail_probe(10, "cannot bind UDP 20205");
    // IPC_EXCL makes the call fail if the key already exists, so success shows that no other
    // unit's segment is visible here.
    int id = shmget(99, 64, IPC_CREAT | IPC_EXCL | 0666);
    if (id < 0)
        return fail_probe(11, "cannot create shared memory key 99");
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1))
        return fail_probe(11, "cannot attach key 99");
    char* segment = static_cast<char*>(at);
    // At most 63 characters fit with the terminating zero. A longer token would be cut and fail
    // the comparison further down.
    std::snprintf(segment, 64, "%s", token.c_str());
    if (!quillon::write_file("/var/probe-" + token, token) || !quillon::write_file("/tmp/probe-" + token, token))
        return fail_probe(12, "cannot write the unit's /var or /tmp");
    if (quillon::file_exists(host_marker))
        return fail_probe(13, "the host's /tmp is visible: " + host_marker);

    char c = 0;
    // Reports ready on 3, then blocks on 4 until the host has heard from both units. If the host
    // is gone, read returns 0 and the probe ends.
    if (write(3, "R", 1) != 1 || read(4, &c, 1) != 1)
        return fail_probe(14, "lost the host");

    // With shared memory common to both units, the later writer would have replaced the text, and
    // the first probe would find the token of the second.
    if (token != segment)
        return fail_probe(15, "key 99 was written by someone else: " + std::string(segment));
    for (const char* dir : {"/var", "/tmp"}) {
        DIR* d = opendir(dir);
        // If opendir failed, d is null and the loop does not run.
        for (dirent* e; d && (e = readdir(d));) {
            const std::string name = e->d_name;
            if (name.rfind("probe-", 0) == 0 && name != "probe-" + token)
                return fail_probe(16, "another unit's file is visible: " + std::string(dir) + "/" + name);
        }
        if (d)
            closedir(d);
    }
    return 0;
}

int probe_clock()
{
    // Setting the clock to what it reads is harmless should it succeed, and
    // it must not: nothing in a unit may set the host's clock.
    timeval now{};
    gettimeofday(&now, nullptr);
    if (settimeofday(&now, nullptr) == 0)
        return fail_probe(20, "the unit could set the clock");
    if (quillon::run_program({"date", "0102030430"}) != 0)
        return fail_probe(21, "the date stand-in failed");
    if (file_text("/var/run/unit-date-calls") != "0102030430\n")
        return fail_probe(22, "the clock change was not recorded");
    return 0;
}

int probe_udp_client(std::uint16_t port)
{
    // An empty result also differs from the text, so silence and a wrong answer both end in code
    // 30.
    auto reply = udp_exchange(port, "hello");
    if (reply != "echo hello")
        return fail_probe(30, "no echo from the background program");
    // Resetting the unit between tests leaves the background program's own
    // files alone and removes the test's.
    if (!quillon::write_file("/var/run/test-made", "x"))
        return fail_probe(31, "cannot write /var/run");
    std::string error;
    if (!reset_unit(&error))
        return fail_probe(32, "reset failed: " + error);
    if (quillon::file_exists("/var/run/test-made"))
        return fail_probe(33, "the reset left the test's file");
    // The service made this socket before the command started, so the reset must treat it as part
    // of the running unit, unlike test-made.
    if (!quillon::file_exists("/var/run/TEST_SERVICE"))
        return fail_probe(34, "the reset removed the background program's socket");
    if (udp_exchange(port, "again") != "echo again")
        return fail_probe(35, "the background program stopped answering after the reset");
    return 0;
}

// Written by a signal handler and read by the loop, hence volatile sig_atomic_t. It is global
// because a lambda used as a handler cannot capture.
volatile sig_atomic_t stop_requested = 0;

int udp_echo_service(std::uint16_t port)
{
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    // Its socket exists before the port that the sandbox waits for.
    UnixListener own_socket("/var/run/TEST_SERVICE");
    UdpListener listener(port);
    if (!listener.valid() || !own_socket.valid())
        return 2;
    // receive gives up after 0.05 seconds, so a SIGTERM is noticed soon even when no datagrams
    // come.
    while (!stop_requested) {
        sockaddr_in from{};
        if (auto request = listener.receive(0.05, &from))
            listener.reply(from, "echo " + *request);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the environment variable, because the udp-client probe runs with that
    // variable still set.
    if (argc >= 3 && std::string(argv[1]) == "--probe") {
        const std::string probe = argv[2];
        if (probe == "isolation" && argc == 5)
            return probe_isolation(argv[3], argv[4]);
        if (probe == "clock")
            return probe_clock();
        if (probe == "udp-client" && argc == 4)
            return probe_udp_client(static_cast<std::uint16_t>(std::atoi(argv[3])));
        // An unknown probe or a wrong number of arguments ends in 64, a status the probes
        // themselves do not use.
        return 64;
    }
    if (argc == 1 && std::getenv("SANDBOX_HOST_TEST_SERVICE"))
        return udp_echo_service(static_cast<std::uint16_t>(std::atoi(std::getenv("SANDBOX_HOST_TEST_SERVICE"))));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
