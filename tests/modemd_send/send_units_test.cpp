// The sending units called directly: how numbers are stripped and held
// against the digit limit, how the network's answers are classified, and
// how long texts are cut into marked parts in every encoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "job_file.h"
#include "send_sms.h"
#include "wire.h"

namespace {

// The session the units under test are handed, as the process loop would
// hand it.
modemd::ModemSession session;

// The function strips the caller's buffer in place and returns 1 when the number may be used. The
// plus sign does not count as a digit, so ten digits behind it pass a limit of 10. A limit of 0
// means no limit, and a number over the limit is stripped all the same.
TEST(InternationalNumber, IsStrippedToItsPlusSignAndDigitsAndHeldAgainstTheLimit)
{
    struct Case {
        int limit;
        std::string number;
        std::string stripped;
        int allowed;
    };
    const Case cases[] = {
        // Twelve digits written with plus sign, spaces, brackets and dashes.
        {10, "+1 (234) 567-89012", "+123456789012", 0},
        {10, "12345678901", "12345678901", 0},
        {10, "+1234567890", "+1234567890", 1},
        {10, "(123) 456-7890", "1234567890", 1},
        // Only a leading plus sign is kept.
        {10, " +12+34", "+1234", 1},
        {0, "+123456789012345678", "+123456789012345678", 1},
        {10, "no digits", "", 1},
    };
    for (const Case& c : cases) {
        session.status.max_digits = c.limit;
        // A copy, because the function writes into the buffer and the table is const.
        std::string number = c.number;
        EXPECT_EQ(modemd::check_international_number(session, number.data()), c.allowed) << c.number;
        // Compared through c_str() because stripping in place moves the terminating zero forward
        // but leaves the size of the std::string as it was.
        EXPECT_EQ(std::string(number.c_str()), c.stripped) << c.number;
    }
    // The session is shared by the tests in this file, so the limit goes back to 0, which is no
    // limit.
    session.status.max_digits = 0;
}

TEST(SendResponse, IsClassifiedAsSentCongestionErrorOrNothingYet)
{
    // 1 is sent, 2 an error, 4 congestion and 0 nothing yet. Codes 512, 513 and 42 count as
    // congestion, while 500 is a plain error. A bare OK without +CMGS also counts as sent.
    const std::pair<std::string, int> cases[] = {
        {"\r\n+CMGS: 12\r\n\r\nOK\r\n", 1},
        {"\r\nOK\r\n", 1},
        {"\r\n+CMS ERROR: 512\r\n", 4},
        {"\r\n+CMS ERROR: 513\r\n", 4},
        {"\r\n+CMS ERROR: 42\r\n", 4},
        {"\r\n+CMS ERROR: 500\r\n", 2},
        {"\r\nERROR\r\n", 2},
        {"\r\n+CME ERROR: 3\r\n", 2},
        {"", 0},
        {"\r\n+CMTI: \"SM\",3\r\n", 0},
        // A message delivered while the answer is awaited: its text is not
        // the modem's answer.
        {"\r\n+CMT: \"+1555\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+1\",145,2\r\nOK\r\n", 0},
        {"\r\n+CMT: \"+1555\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+1\",145,5\r\nERROR\r\n", 0},
        {"\r\n+CMT: \"+1555\",,\"24/01/02,10:20:30+04\",145,4,0,0,\"+1\",145,2\r\nOK\r\n\r\n+CMGS: 7\r\n\r\nOK\r\n", 1},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(modemd::check_send_response(session, text.c_str()), code) << text;
}

TEST(Spanning, UpToTheLimitATextGoesWhole)
{
    // The limit is counted in characters of the text as handed over. Encoding 2 is written as
    // hexadecimal digits, four to a 16-bit character, so its 280 digits are 70 characters.
    const std::pair<int, std::size_t> limits[] = {{0, 160}, {1, 140}, {2, 280}};
    for (const auto& [encoding, limit] : limits) {
        const modemd::SpanPlan whole = modemd::plan_spanning(encoding, limit);
        EXPECT_FALSE(whole.is_spanned) << encoding;
        const modemd::SpanPlan longer = modemd::plan_spanning(encoding, limit + 1);
        EXPECT_TRUE(longer.is_spanned) << encoding;
        EXPECT_EQ(longer.total_span, 2) << encoding;
    }
}

TEST(Spanning, PartsCarryTheirMarkerAndStayWithinTheLimitForAnyCount)
{
    // A part holds the limit less its marker: 160 - 6 = 154 with "(1of2)", 152 with "(10of10)",
    // 150 with "(101of101)". In encoding 2 a marker character takes four digits, so 280 - 24 =
    // 256. Longer markers can raise the count again: 134 * 20 characters would fill 20 parts of
    // 134, but 20 needs two digits, parts shrink to 132 and 21 are needed.
    struct Case {
        int encoding;
        std::size_t length;
        int parts;
        int span_len;
        std::string first_marker;
        std::string last_marker;
    };
    const Case cases[] = {
        {0, 161, 2, 154, "(1of2)", "(2of2)"},
        {0, 154 * 9, 9, 154, "(1of9)", "(9of9)"},
        {1, 141, 2, 134, "(1of2)", "(2of2)"},
        {2, 281, 2, 256, "00280031006F006600320029", "00280032006F006600320029"},
        {2, 512, 2, 256, "00280031006F006600320029", "00280032006F006600320029"},
        // Ten parts and more: longer markers, shorter parts.
        {0, 154 * 9 + 1, 10, 152, "(1of10)", "(10of10)"},
        {1, 134 * 20, 21, 132, "(1of21)", "(21of21)"},
        {2, 256 * 9 + 4, 10, 248, "00280031006F0066003100300029", "002800310030006F0066003100300029"},
        // A hundred parts and more need three digits.
        {0, 152 * 99 + 1, 101, 150, "(1of101)", "(101of101)"},
    };
    for (const Case& c : cases) {
        const modemd::SpanPlan plan = modemd::plan_spanning(c.encoding, c.length);
        ASSERT_TRUE(plan.is_spanned) << c.encoding << " " << c.length;
        EXPECT_EQ(plan.total_span, c.parts) << c.encoding << " " << c.length;
        EXPECT_EQ(plan.span_len, c.span_len) << c.encoding << " " << c.length;

        int limit = 0;
        int part_length = 0;
        // Fetched to hold the finished parts against the same limit the plan was made from;
        // part_length is only there because the call fills it.
        ASSERT_TRUE(modemd::encoding_limits(c.encoding, limit, part_length));
        std::string text;
        // The letters repeat after 26, which divides none of the span lengths used here, so a part
        // cut from the wrong place shows up in the joined text.
        for (std::size_t i = 0; i < c.length; ++i)
            text += static_cast<char>('A' + i % 26);
        std::string joined;
        for (int part = 1; part <= plan.total_span; ++part) {
            const std::string marker = modemd::part_marker(c.encoding, part, plan.total_span);
            const std::string message = modemd::build_part(text, c.encoding, plan.span_len, part, plan.total_span);
            // Must hold before the marker is cut off below, hence an assertion that ends the test.
            ASSERT_EQ(message.rfind(marker, 0), 0u);
            EXPECT_LE(message.size(), static_cast<std::size_t>(limit)) << c.encoding << " part " << part;
            if (part == 1) {
                EXPECT_EQ(marker, c.first_marker);
            }
            if (part == plan.total_span) {
                EXPECT_EQ(marker, c.last_marker);
            }
            joined += message.substr(marker.size());
        }
        // With the markers removed the parts must give back the text exactly, which rules out
        // characters lost or doubled at the cuts, also where the last part is short.
        EXPECT_EQ(joined, text) << c.encoding << " " << c.length;
    }
}

// A job file as dispatchd writes it: header, text, 50-byte recipient records.
std::string job_bytes(int recipients, int encoding, const std::string& text, int records,
                      std::optional<std::int32_t> text_length = std::nullopt)
{
    // The header takes the text length from the text unless the caller gives another one, which is
    // how the mismatch cases are made. The recipient count in the header is likewise independent
    // of the number of records appended.
    std::string bytes = quillon::encode_job_header(
        {recipients, encoding, text_length.value_or(static_cast<std::int32_t>(text.size()))});
    bytes += text;
    // Seven digits and 43 zero bytes make one record of 50.
    for (int i = 0; i < records; ++i)
        bytes += std::string("5550001").append(43, '\0');
    return bytes;
}

TEST(JobHead, IsReadFromTheFileBytesAndRefusedWhenItDoesNotFit)
{
    // The header is 12 bytes, so records start at 12 plus the text length: 17 for "Hello". A zero
    // byte ends the text but not its field, so "ab", zero, "cd" still puts the records at 17. On
    // an error the text is empty and the start is 0.
    struct Case {
        const char* what;
        std::string bytes;
        modemd::JobHeadError error;
        std::string text;
        long records_start;
    };
    const Case cases[] = {
        {"two recipients", job_bytes(2, 0, "Hello", 2), modemd::JobHeadError::none, "Hello", 17},
        {"no text", job_bytes(1, 1, "", 1), modemd::JobHeadError::none, "", 12},
        {"text ends at its first zero byte", job_bytes(1, 2, std::string("ab\0cd", 5), 1),
         modemd::JobHeadError::none, "ab", 17},
        {"shorter than its header", job_bytes(1, 0, "", 0).substr(0, 11), modemd::JobHeadError::short_header, "", 0},
        {"text longer than the file", job_bytes(1, 0, "Hi", 1, 400), modemd::JobHeadError::header_mismatch, "", 0},
        {"negative text length", job_bytes(1, 0, "Hi", 1, -5), modemd::JobHeadError::header_mismatch, "", 0},
        {"no encoding of ours", job_bytes(1, 3, "Hi", 1), modemd::JobHeadError::header_mismatch, "", 0},
    };
    for (const Case& c : cases) {
        const long size = static_cast<long>(c.bytes.size());
        const modemd::JobHead head = modemd::read_job_head(c.bytes, size);
        EXPECT_EQ(head.error, c.error) << c.what;
        EXPECT_EQ(head.text, c.text) << c.what;
        EXPECT_EQ(head.records_start, c.records_start) << c.what;
        // As modemd reads a file: the header, then as much as the head takes.
        const std::size_t length = modemd::job_head_length(std::string_view(c.bytes).substr(0, 12), size);
        // Reading no more than job_head_length asks for must give the same verdict as having the
        // whole file, because the full file size is passed along in both calls.
        EXPECT_EQ(modemd::read_job_head(std::string_view(c.bytes).substr(0, length), size).error, c.error) << c.what;
    }
    // The text cut by the end of what was read.
    const std::string bytes = job_bytes(1, 0, "Hello", 1);
    // 14 bytes are the header and two of the five text bytes. The size passed is that of the whole
    // file, 67, so the header fits and the fault lies in the text that was read.
    EXPECT_EQ(modemd::read_job_head(std::string_view(bytes).substr(0, 14), static_cast<long>(bytes.size())).error,
              modemd::JobHeadError::short_text);
}

TEST(JobHead, ASavedPositionCountsOnlyOnARecordBoundaryOfTheJob)
{
    // Records from 17 in a file of 117 bytes: 17, 67 and 117 (the end).
    for (const long saved : {17L, 67L, 117L})
        EXPECT_TRUE(modemd::saved_position_fits(saved, 17, 117)) << saved;
    // 0, 12 and 16 lie before the first record; 18 and 66 are off the 50-byte steps; 167 is on a
    // step (17 + 3 * 50) but beyond the end of the file.
    for (const long saved : {0L, 12L, 16L, 18L, 66L, 167L})
        EXPECT_FALSE(modemd::saved_position_fits(saved, 17, 117)) << saved;
}

} // namespace
