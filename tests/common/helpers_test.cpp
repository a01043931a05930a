// The system helpers whose faults would be hard to see elsewhere: atomic
// replacement, byte order on the wire, the scaled clock and child processes.
#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "process.h"

#include "test_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using common_test::read_text;
using common_test::TestDir;
using common_test::write_text;

namespace {

TEST(ReplaceFile, ReplacesContentAndLeavesNoTemporary)
{
    TestDir dir;
    const std::string path = dir.file("trigger_ctrl");
    // The old text is longer than the new one, so writing over it in place without truncating
    // would leave a visible rest.
    write_text(path, "old content that is longer\n");
    ASSERT_TRUE(quillon::replace_file(path, "new\n", 0600));
    EXPECT_EQ(read_text(path), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mode passed to replace_file() is the one the finished file must have.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"trigger_ctrl"});
}

TEST(ReplaceFile, FailureLeavesTargetAndNoTemporary)
{
    TestDir dir;
    // A non-empty directory cannot be renamed over.
    const std::string target = dir.file("busy");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    write_text(target + "/inside", "keep");
    // The temporary file has to be removed when the last step fails, so the listing below may show
    // nothing but the directory itself.
    EXPECT_FALSE(quillon::replace_file(target, "x"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"busy"});
    EXPECT_EQ(read_text(target + "/inside"), "keep");

    // Here the parent directory is missing; the call must fail and not create it on the way.
    EXPECT_FALSE(quillon::replace_file(dir.file("missing/dir/file"), "x"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"busy"});
}

TEST(ByteOrder, BigEndianBytesRoundTrip)
{
    unsigned char b[4];
    quillon::put_be32(b, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(quillon::get_be32(b), 0x01020304u);

    // In two's complement -2 is FFFFFFFE, so the signed pair must keep all 32 bits for the sign to
    // survive.
    quillon::put_be32s(b, -2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\xff\xff\xff\xfe", 4));
    EXPECT_EQ(quillon::get_be32s(b), -2);

    quillon::put_be16(b, 0xA1B2);
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(b[1], 0xB2);
    EXPECT_EQ(quillon::get_be16(b), 0xA1B2);

    std::string packed;
    quillon::append_be16(packed, 0x0102);
    quillon::append_be32(packed, 0xCAFEBABEu);
    EXPECT_EQ(packed, std::string("\x01\x02\xca\xfe\xba\xbe", 6));
    EXPECT_EQ(quillon::get_be16(packed.data()), 0x0102);
    // The 32-bit value starts at offset 2, straight after the 16-bit one, so packing adds no
    // padding and reading cannot count on alignment to four.
    EXPECT_EQ(quillon::get_be32(packed.data() + 2), 0xCAFEBABEu);
}

// Reads the system's clock directly, without the scale that monotonic_seconds() applies, to give
// the tests a second measure.
double real_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(Clock, ScaleComesFromTheEnvironment)
{
    const char* text = std::getenv("UNIT_TIME_SCALE");
    // A variable that is unset, not a number or below 1 counts as 1: "0.5" gives 1 and "20" gives
    // 20.
    const double expected = text != nullptr && std::atof(text) >= 1.0 ? std::atof(text) : 1.0;
    EXPECT_DOUBLE_EQ(quillon::time_scale(), expected);
}

TEST(Clock, PauseLastsSystemSecondsScaledToRealOnes)
{
    const double scale = quillon::time_scale();
    // At a scale of 10 two system seconds last 0.2 real ones, well under the bound of 2.0 checked
    // at the end. At a scale of 1 they would last the full two seconds and that check would fail.
    if (scale < 10)
        GTEST_SKIP() << "needs UNIT_TIME_SCALE of 10 or more";
    const double start_real = real_now();
    const double start = quillon::monotonic_seconds();
    quillon::pause_seconds(2.0);
    const double system_elapsed = quillon::monotonic_seconds() - start;
    const double real_elapsed = real_now() - start_real;
    EXPECT_GE(system_elapsed, 2.0);
    // The factor 0.99 allows one percent of difference between the clocks.
    EXPECT_GE(real_elapsed, 2.0 / scale * 0.99);
    // Two system seconds are far less than two real ones when scaled.
    EXPECT_LT(real_elapsed, 2.0);
}

TEST(Clock, FileAgeIsInSystemSeconds)
{
    TestDir dir;
    const std::string path = dir.file("stamp");
    write_text(path, "");
    EXPECT_GE(quillon::file_age_seconds(path.c_str()), 0.0);
    // A negative age stands for a file that cannot be found, so a caller has to look at the sign
    // before comparing ages.
    EXPECT_LT(quillon::file_age_seconds(dir.file("missing").c_str()), 0.0);
    // Ten seconds back on std::time() count as ten times the scale: 200 system seconds at a scale
    // of 20. The tolerance is one unscaled second, as std::time() gives whole seconds.
    EXPECT_NEAR(quillon::seconds_since(std::time(nullptr) - 10), 10.0 * quillon::time_scale(),
                1.0 * quillon::time_scale());
}

TEST(RunProgram, ReportsExitStatusSignalAndMissingProgram)
{
    EXPECT_EQ(quillon::run_program({"true"}), 0);
    EXPECT_EQ(quillon::run_program({"false"}), 1);
    EXPECT_EQ(quillon::run_program({"sh", "-c", "exit 7"}), 7);
    // The shell kills itself here, $$ being its own process number; death by a signal is reported
    // as 128 plus the signal, here 137.
    EXPECT_EQ(quillon::run_program({"sh", "-c", "kill -9 $$"}), 128 + 9);
    EXPECT_EQ(quillon::run_program({"/no/such/program"}), 127);
    // With no program named the result is -1, which lies outside the exit statuses 0 to 255.
    EXPECT_EQ(quillon::run_program({}), -1);
}

TEST(RunProgram, ArgumentsAreNotParsedByAShell)
{
    TestDir dir;
    const std::string out = dir.file("out");
    quillon::SpawnOptions options;
    options.output = out;
    // echo joins its two arguments with a space. A shell would have ended the command at the
    // semicolon and replaced $HOME.
    EXPECT_EQ(quillon::run_program({"echo", "a; rm -rf x", "$HOME"}, options), 0);
    EXPECT_EQ(read_text(out), "a; rm -rf x $HOME\n");
}

TEST(ReadProgramOutput, GivesWhatTheProgramWroteUpToTheLimit)
{
    EXPECT_EQ(quillon::read_program_output({"echo", "a; b", "$HOME"}), "a; b $HOME\n");
    EXPECT_EQ(quillon::read_program_output({"printf", "abcdef"}, 3), "abc");
    // A program that fails without writing gives an empty string; std::nullopt is for an empty
    // list, a program that cannot be started or one that runs out of time.
    EXPECT_EQ(quillon::read_program_output({"false"}), "");
    EXPECT_EQ(quillon::read_program_output({"/no/such/program"}), std::nullopt);
    EXPECT_EQ(quillon::read_program_output({}), std::nullopt);
}

TEST(ReadProgramOutput, AProgramThatDoesNotEndInTimeIsKilledAndGivesNothing)
{
    EXPECT_EQ(quillon::read_program_output({"sleep", "600"}, 100, 0.5), std::nullopt);
    // -1 means that there is no child, so the killed program has already been waited for and is no
    // zombie.
    EXPECT_EQ(quillon::reap_child(), -1); // nothing left behind
}

TEST(ReapChild, ReturnsTheEndedChildAndItsStatus)
{
    const pid_t pid = quillon::start_program({"sh", "-c", "exit 3"});
    ASSERT_GT(pid, 0);
    int status = 0;
    pid_t reaped = 0;
    // reap_child() gives 0 while the child still runs, so it is asked up to 500 times. Multiplying
    // the pause by the scale makes it 10 real milliseconds at any scale, about five seconds in
    // all.
    for (int i = 0; i < 500 && reaped == 0; ++i) {
        reaped = quillon::reap_child(&status);
        if (reaped == 0)
            quillon::pause_seconds(0.01 * quillon::time_scale());
    }
    EXPECT_EQ(reaped, pid);
    // WEXITSTATUS() has a meaning only for a child that exited by itself, so this check must come
    // first and end the test if it fails.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(quillon::reap_child(&status), -1) << "no children left";
}

} // namespace
