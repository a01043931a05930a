/*
 * Checks setting and getting values in files of key=value lines, and masking an address down to
 * its network. The fixtures for the values give a test its own directory and one path in it. Tests
 * of setting read the file back whole, so a change to an unrelated line shows. Setting and getting
 * return 1 on success and 0 on failure, and a failed call must leave the file, the directory or
 * the output buffer as it was. One test joins both halves by reading what was set.
 */
#include "cm/cli_common_api.h"

#include "test_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using common_test::read_text;
using common_test::TestDir;
using common_test::write_text;

namespace {

class CliSetValue : public testing::Test {
protected:
    TestDir dir;
    // Must stay below dir, whose file() its initialiser calls, because members are initialised in
    // the order of their declaration.
    std::string path = dir.file("api.conf");
};

struct SetCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and no duplicates.
    const char* name;
    const char* before; // null: no file
    const char* key;
    const char* value;
    const char* after;
};

class CliSetValueCases : public CliSetValue, public testing::WithParamInterface<SetCase> {};

TEST_P(CliSetValueCases, RewritesTheFile)
{
    const SetCase& c = GetParam();
    // Null leaves the file missing, while an empty string creates an empty one; both cases occur
    // and both end with just the new line.
    if (c.before != nullptr)
        write_text(path, c.before);
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), c.key, c.value), 1);
    EXPECT_EQ(read_text(path), c.after);
    // The temporary file went over the target; nothing else is left behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"api.conf"});
}

// A key matches only as a whole up to the equals sign: setting time leaves timeout=30 alone and
// appends time=5. A last line without a line feed gets one before anything is appended, or "a=1"
// would run into "b=2". A value ends at its first line feed, so it cannot bring a further setting
// into the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSetValueCases,
    testing::Values(
        SetCase{"ChangesOnlyTheMatchingLineInPlace", "last-done=103\ntimeout=30\n", "last-done", "104",
                "last-done=104\ntimeout=30\n"},
        SetCase{"CreatesAMissingFile", nullptr, "status", "enable", "status=enable\n"},
        SetCase{"PrefixKeyDoesNotMatch", "timeout=30\n", "time", "5", "timeout=30\ntime=5\n"},
        SetCase{"LongerKeyDoesNotMatch", "time=1\n", "timeout", "5", "time=1\ntimeout=5\n"},
        SetCase{"ReplacesEveryMatchingLine", "a=1\nb=2\na=3\n", "a", "9", "a=9\nb=2\na=9\n"},
        SetCase{"AppendsAfterALastLineWithoutLineFeed", "a=1", "b", "2", "a=1\nb=2\n"},
        SetCase{"ReplacesALastLineWithoutLineFeed", "a=1\nb=2", "b", "3", "a=1\nb=3\n"},
        SetCase{"EmptyFileGetsTheLine", "", "k", "v", "k=v\n"},
        SetCase{"EmptyValue", "k=old\n", "k", "", "k=\n"},
        SetCase{"ValueKeepsToItsFirstLine", "a=1\n", "b", "2\nadmin_password=x", "a=1\nb=2\n"},
        SetCase{"OtherLinesKeptByteForByte", "# note\n\nx y=z\n", "k", "v", "# note\n\nx y=z\nk=v\n"}),
    [](const testing::TestParamInfo<SetCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(CliSetValue, LinesAreHandled255CharactersAtATime)
{
    // A 300-character line is copied unchanged, in its two pieces.
    const std::string long_line = "note=" + std::string(295, 'n') + "\n";
    // The long line has 5 + 295 = 300 characters, so its first piece holds 255 and the second 45
    // and the line feed.
    write_text(path, long_line + "k=1\n");
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "k", "2"), 1);
    EXPECT_EQ(read_text(path), long_line + "k=2\n");

    // The second piece of a long line counts as a line of its own.
    write_text(path, std::string(255, 'x') + "k=1\n");
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "k", "2"), 1);
    // The pieces are written back with nothing between them: the x characters and k=2 are still
    // one line of the file.
    EXPECT_EQ(read_text(path), std::string(255, 'x') + "k=2\n");
}

TEST_F(CliSetValue, KeepsTheFilesPermissions)
{
    write_text(path, "a=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "a", "2"), 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The new file takes the old one's place, so the mode has to be carried over. The mask 07777
    // removes the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(CliSetValue, FailsWithoutLeavingATrace)
{
    EXPECT_EQ(quillon::cli_set_value(dir.file("no/such/dir/file").c_str(), "a", "1"), 0);
    EXPECT_EQ(quillon::cli_set_value(nullptr, "a", "1"), 0);
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), nullptr, "1"), 0);
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "a", nullptr), 0);
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "", "1"), 0);
    // A key holding an equals sign is refused, as the line a=b=1 would read back as key a with the
    // value b=1.
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "a=b", "1"), 0);
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(CliSetValue, ReadOnlyDirectoryLeavesTheFileAlone)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only directory";
    write_text(path, "a=1\n");
    // Without write permission on the directory no temporary file can be created in it or renamed
    // over the target.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    EXPECT_EQ(quillon::cli_set_value(path.c_str(), "a", "2"), 0);
    // Gives the write permission back so that the directory's content can be removed afterwards.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(read_text(path), "a=1\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"api.conf"});
}

class CliGetValue : public testing::Test {
protected:
    TestDir dir;
    std::string path = dir.file("mdm0_initstrings");
    // Starts with a known text, so that a test can show that a failed read does not write to the
    // buffer.
    char out[255] = "untouched";
};

TEST_F(CliGetValue, ReadsTheValueWithoutItsLineFeed)
{
    write_text(path, "sim_number=+4411\nstatus=enable\n");
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "status", out), 1);
    EXPECT_STREQ(out, "enable");
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "sim_number", out), 1);
    EXPECT_STREQ(out, "+4411");
}

TEST_F(CliGetValue, KeyMustBeFollowedByEquals)
{
    write_text(path, "timeout=30\nstatus enable\n");
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "time", out), 0);
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "status", out), 0);
    EXPECT_EQ(quillon::cli_get_value(dir.file("missing").c_str(), "status", out), 0);
    EXPECT_STREQ(out, "untouched");
}

TEST_F(CliGetValue, FirstLineWinsAndEmptyValueCounts)
{
    write_text(path, "k=\nk=2\n");
    // An empty value still returns 1, which tells it from a missing key, and the later k=2 is not
    // looked at.
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "k", out), 1);
    EXPECT_STREQ(out, "");
}

TEST_F(CliGetValue, ValueIsLimitedTo254LessTheKey)
{
    write_text(path, "key=" + std::string(400, 'v') + "\n");
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "key", out), 1);
    // The key's 3 characters come off the 254, which leaves 251; the equals sign is not counted.
    EXPECT_EQ(std::string(out), std::string(251, 'v'));

    char small[4];
    // With a size given, the buffer sets the limit: four bytes hold three characters and the
    // terminating null.
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "key", small, sizeof small), 1);
    EXPECT_STREQ(small, "vvv");
}

TEST_F(CliGetValue, ReadsWhatSetWrote)
{
    ASSERT_EQ(quillon::cli_set_value(path.c_str(), "status", "disable"), 1);
    ASSERT_EQ(quillon::cli_set_value(path.c_str(), "sim_number", "+4912"), 1);
    // Changes the first line where it stands, so status stays ahead of sim_number in the file.
    ASSERT_EQ(quillon::cli_set_value(path.c_str(), "status", "enable"), 1);
    EXPECT_EQ(quillon::cli_get_value(path.c_str(), "status", out), 1);
    EXPECT_STREQ(out, "enable");
    EXPECT_EQ(read_text(path), "status=enable\nsim_number=+4912\n");
}

struct NetCase {
    const char* address;
    const char* mask;
    const char* network;
};

class CliNetworkAddress : public testing::TestWithParam<NetCase> {};

TEST_P(CliNetworkAddress, AndsAddressAndMask)
{
    EXPECT_STREQ(quillon::cli_network_address(GetParam().address, GetParam().mask), GetParam().network);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliNetworkAddress,
                         testing::Values(NetCase{"192.168.1.77", "255.255.255.0", "192.168.1.0"},
                                         NetCase{"10.20.30.40", "255.0.0.0", "10.0.0.0"},
                                         NetCase{"172.16.200.9", "255.255.240.0", "172.16.192.0"},
                                         NetCase{"8.8.8.8", "255.255.255.255", "8.8.8.8"},
                                         NetCase{"8.8.8.8", "0.0.0.0", "0.0.0.0"},
                                         NetCase{"not an address", "255.255.255.0", "0.0.0.0"},
                                         NetCase{"192.168.1.1", "255.255.255.256", "0.0.0.0"}));

} // namespace
