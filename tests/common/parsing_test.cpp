/*
 * Tests the text helpers: splitting into fields, lines and words, character replacement, config
 * file lookup, number reading, quote doubling and the hex dump. Most suites are tables of input
 * and expected output. The field splitters and the replacement work inside the caller's buffer, so
 * those tests pass writable strings and not literals. next_field also keeps its position between
 * calls: a text starts a new split and a null continues the last one, which makes the order of
 * calls matter. The config tests share a fixture that owns a temporary directory and turns each
 * lookup into a result code and a value.
 */
#include "parsing.h"

#include "test_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using common_test::TestDir;
using common_test::write_text;

namespace {

// Splits the whole text with next_field; "<none>" marks where it stopped.
std::vector<std::string> split_all(std::string text, const char* separator)
{
    // The text is taken by value because next_field writes terminators into it. Each field is
    // copied into the vector, since the returned pointers point into that local text and end with
    // it.
    std::vector<std::string> fields;
    for (char* f = quillon::next_field(text.data(), separator); f != nullptr;
         f = quillon::next_field(nullptr, separator))
        fields.emplace_back(f);
    return fields;
}

struct SplitCase {
    const char* text;
    const char* separator;
    std::vector<std::string> fields;
};

// A field counts only when a separator follows it, so "a^|^b" gives "a" and the open tail "b" is
// dropped.
class NextFieldSplits : public testing::TestWithParam<SplitCase> {};

TEST_P(NextFieldSplits, GivesTheTerminatedFieldsOnly)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(split_all(c.text, c.separator), c.fields);
}

// In "a^|b^|^c^^|^" the "^|" before b is not a whole separator and stays in the field. After c,
// the match starts at the second "^", which leaves "c^" as the second field.
INSTANTIATE_TEST_SUITE_P(
    Records, NextFieldSplits,
    testing::Values(SplitCase{"a^|^^|^b^|^", "^|^", {"a", "", "b"}},
                    SplitCase{"a^|^b", "^|^", {"a"}},
                    SplitCase{"", "^|^", {}},
                    SplitCase{"no separator here", "^|^", {}},
                    SplitCase{"^|^", "^|^", {""}},
                    // A partial separator is part of the field.
                    SplitCase{"a^|b^|^c^^|^", "^|^", {"a^|b", "c^"}},
                    SplitCase{"+111]|[+222]|[", "]|[", {"+111", "+222"}},
                    SplitCase{"1)|(2)|()|(", ")|(", {"1", "2", ""}}));

TEST(NextField, ContinuationAfterAFailedSearchStaysNone)
{
    std::string text = "abc";
    EXPECT_EQ(quillon::next_field(text.data(), "^|^"), nullptr);
    // Once a search has failed, continuing must neither search the rest again nor return to an
    // older text, however often it is called.
    EXPECT_EQ(quillon::next_field(nullptr, "^|^"), nullptr);
    EXPECT_EQ(quillon::next_field(nullptr, "^|^"), nullptr);
}

TEST(NextField, ContinuationAtTheEndOfTheTextIsNone)
{
    std::string text = "a^|^";
    EXPECT_STREQ(quillon::next_field(text.data(), "^|^"), "a");
    // The position now stands on the terminator. An empty rest without a separator is no field, so
    // the result is null and not "".
    EXPECT_EQ(quillon::next_field(nullptr, "^|^"), nullptr);
}

TEST(NextField, CutsTheCallersTextInPlace)
{
    std::string text = "ab^|^cd^|^";
    char* first = quillon::next_field(text.data(), "^|^");
    EXPECT_EQ(first, text.data());
    // The first byte of the separator, at index 2, is overwritten with the terminator. The fields
    // are pointers into this buffer and hold only as long as it does.
    EXPECT_EQ(text[2], '\0');
    EXPECT_STREQ(quillon::next_field(nullptr, "^|^"), "cd");
}

TEST(NextFieldR, KeepsItsOwnPositionBesideNextField)
{
    std::string outer = "x]|[y]|[^|^z^|^";
    std::string inner;
    char* outer_field = quillon::next_field(outer.data(), "^|^");
    ASSERT_STREQ(outer_field, "x]|[y]|[");
    char* position = nullptr;
    std::vector<std::string> items;
    // The inner split keeps its place in position, so it can run in the middle of the outer one.
    // Using next_field here would overwrite the outer position.
    for (char* f = quillon::next_field_r(outer_field, "]|[", &position); f != nullptr;
         f = quillon::next_field_r(nullptr, "]|[", &position))
        items.emplace_back(f);
    EXPECT_EQ(items, (std::vector<std::string>{"x", "y"}));
    // The outer split goes on behind its first field, which shows that the inner loop left its
    // position alone.
    EXPECT_STREQ(quillon::next_field(nullptr, "^|^"), "z");
}

TEST(NextFieldR, WithoutPositionHolderOrSeparatorGivesNone)
{
    std::string text = "a^|^";
    EXPECT_EQ(quillon::next_field_r(text.data(), "^|^", nullptr), nullptr);
    char* position = nullptr;
    // With a null text and a null position there is nothing to continue from.
    EXPECT_EQ(quillon::next_field_r(nullptr, "^|^", &position), nullptr);
    EXPECT_EQ(quillon::next_field_r(text.data(), "", &position), nullptr);
    EXPECT_STREQ(text.c_str(), "a^|^") << "an empty separator must not cut the text";
}

struct TrCase {
    const char* text;
    char oldc;
    char newc;
    const char* expected;
};

class LameImitationTr : public testing::TestWithParam<TrCase> {};

TEST_P(LameImitationTr, ReplacesInPlace)
{
    const TrCase& c = GetParam();
    std::string text = c.text;
    // The function writes debug lines to stderr. They are captured only to keep them out of the
    // test output; their wording is checked in LameImitationTrDebug.
    testing::internal::CaptureStderr();
    char* result = quillon::lame_imitation_tr(text.data(), c.oldc, c.newc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, text.data());
    EXPECT_STREQ(result, c.expected);
}

// An oldc of '\0' must change nothing: replacing the terminator would let the string run past its
// end.
INSTANTIATE_TEST_SUITE_P(Cases, LameImitationTr,
                         testing::Values(TrCase{"12:30", ':', '.', "12.30"}, TrCase{"12:30:45", ':', '.', "12.30.45"},
                                         TrCase{"1230", ':', '.', "1230"}, TrCase{"", ':', '.', ""},
                                         TrCase{"12:30", '\0', '.', "12:30"}));

TEST(LameImitationTrDebug, WritesEntryAndExitLines)
{
    std::string text = "a:b";
    testing::internal::CaptureStderr();
    quillon::lame_imitation_tr(text.data(), ':', '-');
    // The entry line shows the text before the replacement and the exit line the text after it, so
    // a:b becomes a-b between them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "debug: parsing.c: entering lame_imitation_tr(str:[a:b], oldc:[:], newc:[-]\n"
              "debug: parsing.c: exiting  lame_imitation_tr(str:[a-b], oldc:[:], newc:[-]\n");
    EXPECT_EQ(quillon::lame_imitation_tr(nullptr, ':', '-'), nullptr);
}

// The cut is made at the last line feed even when text follows it: "one\ntwo" loses "two". Earlier
// line feeds stay, so "one\ntwo\n" keeps its first one.
TEST(StripNewline, CutsAtTheLastLineFeedOnly)
{
    std::string a = "value\n";
    EXPECT_STREQ(quillon::strip_newline(a.data()), "value");
    std::string b = "one\ntwo\n";
    EXPECT_STREQ(quillon::strip_newline(b.data()), "one\ntwo");
    std::string c = "one\ntwo";
    EXPECT_STREQ(quillon::strip_newline(c.data()), "one");
    std::string d = "plain";
    EXPECT_STREQ(quillon::strip_newline(d.data()), "plain");
}

class GetConfigValue : public testing::Test {
protected:
    // dir must stay declared before path, because members are initialized in that order and path
    // is built from dir.
    TestDir dir;
    std::string path = dir.file("conf");

    // Result code and value for `key` with an output of `size` bytes.
    std::pair<int, std::string> lookup(const char* key, int size = 64)
    {
        // The vector has at least one byte even for a size of zero or less, so out.back() is
        // valid. The X filling makes a missing terminator show up as extra characters, and the
        // final zero stops the read inside the buffer.
        std::vector<char> out(static_cast<std::size_t>(size > 0 ? size : 1), 'X');
        out.back() = '\0';
        int rc = quillon::get_config_value(path.c_str(), key, out.data(), size);
        // After a failure the buffer content is ignored and the value is empty, so comparisons do
        // not depend on leftovers.
        return {rc, rc == 0 ? std::string(out.data()) : std::string()};
    }
};

TEST_F(GetConfigValue, FindsTheKeysValue)
{
    write_text(path, "smsCount=5\nsigVal=23\n");
    EXPECT_EQ(lookup("sigVal"), std::make_pair(0, std::string("23")));
    EXPECT_EQ(lookup("smsCount"), std::make_pair(0, std::string("5")));
}

TEST_F(GetConfigValue, CutsTheValueToTheOutputSize)
{
    write_text(path, "smsCount=5\nsigVal=23\n");
    // The size includes the terminator: 2 bytes hold "2" of "23", and 1 byte holds an empty
    // string. Both still return 0, so a caller is not told about the cut.
    EXPECT_EQ(lookup("sigVal", 2), std::make_pair(0, std::string("2")));
    EXPECT_EQ(lookup("sigVal", 1), std::make_pair(0, std::string("")));
}

TEST_F(GetConfigValue, KeyMustMatchExactly)
{
    write_text(path, "smsCount=5\nsigVal=23\n");
    // A prefix of the key, another case and a longer name all count as not found, which is -3.
    EXPECT_EQ(lookup("sig").first, -3);
    EXPECT_EQ(lookup("sigval").first, -3);
    EXPECT_EQ(lookup("sigVal2").first, -3);
}

struct LineCase {
    const char* content;
    const char* expected; // null: -3
};

class GetConfigValueLines : public GetConfigValue, public testing::WithParamInterface<LineCase> {};

TEST_P(GetConfigValueLines, ReadsTheLineForms)
{
    write_text(path, GetParam().content);
    auto [rc, value] = lookup("sigVal");
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(rc, -3);
    } else {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(value, GetParam().expected);
    }
}

// A space or "=" ends the key, and one such character is consumed. In "sigVal = 23" that is the
// space, so the "=" becomes part of the value. Leading spaces and "=" before the key are skipped,
// and the value runs to the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Forms, GetConfigValueLines,
    testing::Values(LineCase{"sigVal=23\n", "23"}, LineCase{"sigVal 23\n", "23"},
                    LineCase{"sigVal = 23\n", "= 23"}, LineCase{"  ==sigVal=23\n", "23"},
                    LineCase{"sigVal=23", "23"}, LineCase{"sigVal=a=b c\n", "a=b c"},
                    // An empty value is skipped and the search goes on.
                    LineCase{"sigVal=\nsigVal=7\n", "7"}, LineCase{"sigVal=\n", nullptr},
                    LineCase{"sigVal\n", nullptr}, LineCase{"\n\n", nullptr}, LineCase{"", nullptr},
                    // The first matching line wins.
                    LineCase{"sigVal=1\nsigVal=2\n", "1"}));

// "filler=" has 7 characters, so with 1016 more the first piece ends right before "sigVal=9". With
// 1015 the "s" still falls into the first piece, the second begins with "igVal", and the key is
// not found.
TEST_F(GetConfigValue, LongLinesAreReadInPiecesOf1023)
{
    // The second piece of a long line is read as a line of its own.
    write_text(path, "filler=" + std::string(1016, 'x') + "sigVal=9\n");
    EXPECT_EQ(lookup("sigVal"), std::make_pair(0, std::string("9")));
    write_text(path, "filler=" + std::string(1015, 'x') + "sigVal=9\n");
    EXPECT_EQ(lookup("sigVal").first, -3);
}

// The codes tell the failures apart: -1 for a null argument or a size below 1, -2 for a file that
// is missing, and -3, used above, for a key that is not found.
TEST_F(GetConfigValue, BadArgumentsAndMissingFile)
{
    char out[8];
    write_text(path, "sigVal=23\n");
    EXPECT_EQ(quillon::get_config_value(nullptr, "sigVal", out, 8), -1);
    EXPECT_EQ(quillon::get_config_value(path.c_str(), nullptr, out, 8), -1);
    EXPECT_EQ(quillon::get_config_value(path.c_str(), "sigVal", nullptr, 8), -1);
    EXPECT_EQ(quillon::get_config_value(path.c_str(), "sigVal", out, 0), -1);
    EXPECT_EQ(quillon::get_config_value(path.c_str(), "sigVal", out, -4), -1);
    EXPECT_EQ(quillon::get_config_value(dir.file("missing").c_str(), "sigVal", out, 8), -2);
}

// A result of 0 does not tell an empty file from a missing one or from a null path.
TEST(GetFileSize, ReportsSizeAndZeroForMissing)
{
    TestDir dir;
    write_text(dir.file("five"), "12345");
    write_text(dir.file("empty"), "");
    EXPECT_EQ(quillon::get_file_size(dir.file("five").c_str()), 5);
    EXPECT_EQ(quillon::get_file_size(dir.file("empty").c_str()), 0);
    EXPECT_EQ(quillon::get_file_size(dir.file("missing").c_str()), 0);
    EXPECT_EQ(quillon::get_file_size(nullptr), 0);
}

TEST(SqlDoubleQuotes, DoublesEverySingleQuote)
{
    EXPECT_EQ(quillon::sql_double_quotes("it's"), std::optional<std::string>("it''s"));
    EXPECT_EQ(quillon::sql_double_quotes("''"), std::optional<std::string>("''''"));
    EXPECT_EQ(quillon::sql_double_quotes("'"), std::optional<std::string>("''"));
    EXPECT_EQ(quillon::sql_double_quotes("no quotes"), std::optional<std::string>("no quotes"));
    EXPECT_EQ(quillon::sql_double_quotes("a\"b"), std::optional<std::string>("a\"b"));
}

TEST(SqlDoubleQuotes, RefusesEmptyAndOverLongTexts)
{
    EXPECT_EQ(quillon::sql_double_quotes(nullptr), std::nullopt);
    EXPECT_EQ(quillon::sql_double_quotes(""), std::nullopt);
    // The limit of 5120 applies to the input, not to the result: 5120 quotes are accepted and grow
    // to 10240 characters.
    EXPECT_EQ(quillon::sql_double_quotes(std::string(5121, 'a').c_str()), std::nullopt);
    const std::string quotes(5120, '\'');
    EXPECT_EQ(quillon::sql_double_quotes(quotes.c_str()), std::optional<std::string>(std::string(10240, '\'')));
}

TEST(LeadingNumber, ReadsAsAtoiDoesAndSaturates)
{
    // A sign must be directly followed by digits, so "- 5" gives 0. Saturation is symmetric: the
    // lower bound is -LLONG_MAX, one above LLONG_MIN.
    const std::pair<std::string, long long> cases[] = {
        {"42", 42},
        {"  \t-17^|^", -17},
        {"+8 rest", 8},
        {"007", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"99999999999999999999999", LLONG_MAX},
        {"-99999999999999999999999", -LLONG_MAX},
        {"9223372036854775807", LLONG_MAX},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(quillon::leading_number(text), value) << "[" << text << "]";
}

// The request-field rule: the white space of a request line only, and a
// 32-bit range whose overflow stays visible as 2^31.
TEST(LeadingNumber, Int32RuleSaturatesJustPastIntMax)
{
    // 2147483648 and everything above it give 2147483648, which no int32 can hold, so a caller can
    // detect the overflow. Below the range the result stops at -2147483648, which is itself a
    // valid value, so that side cannot be told apart.
    const std::pair<std::string, long long> cases[] = {
        {"42", 42},
        {" \t\r\n-17)|(", -17},
        {"\v5", 0},
        {"\f5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483648},
        {"2147483649", 2147483648},
        {"99999999999999999999999", 2147483648},
        {"-2147483648", -2147483648},
        {"-99999999999", -2147483648},
        {"+12-3", 12},
        {"", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(quillon::leading_number(text, quillon::NumberRule::int32), value) << "[" << text << "]";
    // The default rule does skip a vertical tab, unlike the int32 rule above.
    EXPECT_EQ(quillon::leading_number("\v5"), 5);
}

TEST(SplitLines, EveryLineFeedEndsALineAndALastOpenLineCounts)
{
    using Lines = std::vector<std::string>;
    // Only the line feed is removed, so "b\r" keeps its carriage return. The last case needs an
    // explicit length, because a plain literal would end at the zero byte.
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb\r", {"a", "", "b\r"}},
        {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(quillon::split_lines(text), lines) << "[" << text << "]";
}

TEST(SplitWords, RunsBetweenAnyOfTheSeparators)
{
    using Words = std::vector<std::string>;
    // The second argument is a set of characters, not one separator string. Runs of them count as
    // one gap, so no empty words appear at the start, at the end or in between.
    EXPECT_EQ(quillon::split_words("  a  bc d ", " "), (Words{"a", "bc", "d"}));
    EXPECT_EQ(quillon::split_words("a\tb c\r\n", " \t\r\n"), (Words{"a", "b", "c"}));
    EXPECT_EQ(quillon::split_words("a\tb", " "), (Words{"a\tb"}));
    EXPECT_EQ(quillon::split_words("   ", " "), Words{});
    EXPECT_EQ(quillon::split_words("", " "), Words{});
}

TEST(HexDump, SixteenBytesALineWithPaddedShortLastLine)
{
    std::string data = "0123456789abcdef";
    // The literal is split before "A" because A is a hexadecimal digit and would otherwise be read
    // as part of the \xff escape. The length keeps the leading zero byte.
    data += std::string("\x00\x7f\xff" "A", 4);
    testing::internal::CaptureStderr();
    quillon::hex_dump(data.data(), data.size());
    const std::string out = testing::internal::GetCapturedStderr();
    // The second line holds 4 of 16 bytes. The 12 missing ones are filled with three spaces each,
    // which keeps the text column aligned; bytes without a printable character appear as dots.
    EXPECT_EQ(out, "000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
                   "000010: 00 7f ff 41 " + std::string(12 * 3, ' ') + " ...A\n");
}

TEST(HexDump, NothingForNoBytes)
{
    testing::internal::CaptureStderr();
    // Not even an offset line is written for a length of zero.
    quillon::hex_dump("abc", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
