/*
 * Checks how the modem count, the model number and the version string follow from two small text
 * files, by writing a file, calling the function and comparing the result. The ModelFiles fixture
 * holds the shared state: the earlier content of both files, taken before a test and put back
 * afterwards. The parameterized suites build on it and use a null content for a file that does not
 * exist. Outside a unit sandbox the tests on this fixture are skipped.
 */
#include "model.h"

#include "test_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

using common_test::read_text;
using common_test::write_text;

namespace {

// The model and version files sit at fixed paths under /var, which only a
// unit sandbox makes private; the fixture puts back what the unit shipped.
class ModelFiles : public testing::Test {
protected:
    void SetUp() override
    {
        if (!common_test::in_unit_sandbox())
            GTEST_SKIP() << "needs the private /var of a unit sandbox";
        saved_model_ = saved(quillon::model_file);
        saved_version_ = saved(quillon::version_file);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped the test. Without this check both saved
        // values would still be empty, and restore would delete the real files.
        if (!common_test::in_unit_sandbox())
            return;
        restore(quillon::model_file, saved_model_);
        restore(quillon::version_file, saved_version_);
    }

    static std::optional<std::string> saved(const char* path)
    {
        // Opening the file first tells a missing file, which gives nullopt, from an empty one,
        // which gives an empty string.
        if (std::FILE* f = std::fopen(path, "r")) {
            std::fclose(f);
            return read_text(path);
        }
        return std::nullopt;
    }
    static void restore(const char* path, const std::optional<std::string>& content)
    {
        if (content)
            write_text(path, *content);
        else
            std::remove(path);
    }

private:
    std::optional<std::string> saved_model_;
    std::optional<std::string> saved_version_;
};

struct ModelCase {
    const char* content; // null: no model file
    int modems;
};

// ModelFiles already derives from testing::Test, so the parameter comes in through
// WithParamInterface instead of TestWithParam.
class ModemCount : public ModelFiles, public testing::WithParamInterface<ModelCase> {};

TEST_P(ModemCount, FollowsTheModelIdentifier)
{
    if (GetParam().content == nullptr)
        std::remove(quillon::model_file);
    else
        write_text(quillon::model_file, GetParam().content);
    EXPECT_EQ(quillon::get_modem_count(), GetParam().modems);
}

// Case and the "-A" part count: "QN004-A" gives 4, but "qn004-a" and "QN004" fall back to 1, as do
// an empty and a missing file.
INSTANTIATE_TEST_SUITE_P(Models, ModemCount,
                         testing::Values(ModelCase{"QN004-A\n", 4}, ModelCase{"QN008-A\n", 8},
                                         ModelCase{"QN008-A-W2\n", 8}, ModelCase{"QN001-A", 1},
                                         ModelCase{"QN-001A\n", 1}, ModelCase{"qn004-a\n", 1},
                                         ModelCase{"QN004\n", 1}, ModelCase{"", 1}, ModelCase{nullptr, 1}));

TEST_F(ModelFiles, DetectModelNoCopiesTheFirstLineAsRead)
{
    char out[64];
    write_text(quillon::model_file, "QN004-A\nsecond line\n");
    EXPECT_EQ(quillon::detect_model_no(out, sizeof out), out);
    EXPECT_STREQ(out, "QN004-A\n");
    // A size of 4 leaves room for three characters and the terminator.
    EXPECT_STREQ(quillon::detect_model_no(out, 4), "QN0");

    // At most 63 characters of the first line.
    write_text(quillon::model_file, std::string(80, 'M') + "\n");
    // The buffer is larger than the 81 characters written, so the cut at 63 comes from the
    // function and not from the size passed.
    char big[128];
    quillon::detect_model_no(big, sizeof big);
    EXPECT_EQ(std::string(big), std::string(63, 'M'));
}

TEST_F(ModelFiles, DetectModelNoWithoutFileOrContent)
{
    char out[16] = "unchanged";
    std::remove(quillon::model_file);
    EXPECT_STREQ(quillon::detect_model_no(out, sizeof out), "QN-001A");

    std::snprintf(out, sizeof out, "unchanged");
    // An empty file differs from a missing one: the failed read is reported on stderr and the
    // buffer keeps its text, with no default model.
    write_text(quillon::model_file, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(quillon::detect_model_no(out, sizeof out), out);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("detect_model_no: fgets"), std::string::npos);
    EXPECT_STREQ(out, "unchanged");

    EXPECT_EQ(quillon::detect_model_no(nullptr, 16), nullptr);
    EXPECT_EQ(quillon::detect_model_no(out, 0), nullptr);
    EXPECT_EQ(quillon::detect_model_no(out, -1), nullptr);
}

TEST(ModemIndex, IsAlwaysZero)
{
    EXPECT_EQ(quillon::get_modem_index(), 0);
}

struct VersionCase {
    const char* content; // null: no version file
    const char* version;
};

class Version : public ModelFiles, public testing::WithParamInterface<VersionCase> {};

TEST_P(Version, TakesTheFirstWordAfterTheTag)
{
    if (GetParam().content == nullptr)
        std::remove(quillon::version_file);
    else
        write_text(quillon::version_file, GetParam().content);
    EXPECT_STREQ(quillon::get_version(), GetParam().version);
}

// The tag must match in case and spacing, else the result is "0.0". A tab ends the word too, and
// the 20-character version is cut to 15.
INSTANTIATE_TEST_SUITE_P(
    Files, Version,
    testing::Values(VersionCase{"Version : 2.10 build 7\n", "2.10"},
                    VersionCase{"Product : gateway\nVersion : 3.1\n", "3.1"},
                    // Without the space after the colon the first character is lost.
                    VersionCase{"Version :2.10\n", ".10"},
                    VersionCase{"Version : 2.10\tbuild\n", "2.10"},
                    VersionCase{"Version : 1234567890abcdefghij\n", "1234567890abcde"},
                    VersionCase{"version : 2.10\n", "0.0"}, VersionCase{"Version: 2.10\n", "0.0"},
                    VersionCase{"", "0.0"}, VersionCase{nullptr, "0.0"}));

TEST_F(ModelFiles, VersionAfterAnotherVersionFile)
{
    write_text(quillon::version_file, "Version : 4.5\n");
    EXPECT_STREQ(quillon::get_version(), "4.5");
    // The second file has no tag, so a version remembered from the first call would show up here.
    write_text(quillon::version_file, "nothing here\n");
    EXPECT_STREQ(quillon::get_version(), "0.0");
}

} // namespace
