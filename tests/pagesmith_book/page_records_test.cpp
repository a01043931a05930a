// The readers behind the list pages, called directly: dispatchd's response
// file records and group lines, the display replies and result files of the
// inbox and sent pages, and the display forms of stored Unicode texts. Each
// is fed what a faulty or forged peer could hand over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "byteorder.h"
#include "files.h"
#include "response_records.h"
#include "sql_display.h"
#include "unicode_text.h"
#include "unit_test_support.h"

using namespace pagesmith;

namespace {

// The count in front covers the body alone, separators included: entry("Ann", "1", "a b") has a
// body of 19 bytes and gives 19^|^Ann^|^1^|^a b^|^.
std::string entry(const std::string& name, const std::string& number, const std::string& description)
{
    const std::string body = "^|^" + name + "^|^" + number + "^|^" + description + "^|^";
    return std::to_string(body.size()) + body;
}

// The closing record has the same count and leading separator but no final one: trailer(25) is
// 18^|^MAX_ELEMENTS=25.
std::string trailer(int total)
{
    const std::string body = "^|^MAX_ELEMENTS=" + std::to_string(total);
    return std::to_string(body.size()) + body;
}

// Flattens a list to one string, so a single comparison covers order, fields and total.
std::string names(const BookList& list)
{
    std::string out;
    for (const BookRecord& r : list.entries)
        out += r.name + "/" + r.number + "/" + r.description + ";";
    return out + "T=" + std::to_string(list.total);
}

TEST(ResponseRecords, EntriesAndTheTrailerAreRead)
{
    EXPECT_EQ(
        names(parse_book_records(entry("Ann", "1", "a b") + entry("", "2", "") + trailer(25))), "Ann/1/a b;/2/;T=25");
    EXPECT_EQ(names(parse_book_records(trailer(0))), "T=0");
    EXPECT_EQ(names(parse_book_records("")), "T=0");
}

TEST(ResponseRecords, ABrokenRecordEndsTheListAndKeepsWhatCameBefore)
{
    const std::string good = entry("Ann", "1", "");
    struct Case {
        std::string bytes, expected;
    };
    // The trailers behind broken records say 3, yet the total stays 0, because reading stops at
    // the break. The 9-byte record is whole by its count, so Bob is kept with two empty fields. A
    // negative total becomes 0 and an oversized one is held at the largest 32-bit int.
    for (const Case& c : std::vector<Case>{
             {good + "999^|^Bob^|^2^|^^|^" + trailer(3), "Ann/1/;T=0"}, // a count beyond the file
             {good + "x" + trailer(3), "Ann/1/;T=0"},                   // no count
             {good + "12Bob^|^2^|^^|^" + trailer(3), "Ann/1/;T=0"},     // no leading separator
             {good + "99999999999^|^", "Ann/1/;T=0"},                   // a count no page comes near
             {good + "9^|^Bob^|^", "Ann/1/;Bob//;T=0"},                 // fields cut short
             {good + "18^|^MAX_ELEMENTS=-5", "Ann/1/;T=0"},
             {good + "27^|^MAX_ELEMENTS=99999999999", "Ann/1/;T=2147483647"},
         })
        EXPECT_EQ(names(parse_book_records(c.bytes)), c.expected) << c.bytes;
}

TEST(ResponseRecords, GroupLinesEndAtTheTotalAndAreCutAtTheNameLimit)
{
    const std::string long_name(70, 'g');
    // The blank line counts as a name, so four names come before the total; "after" follows the
    // total line and must not become a fifth.
    const GroupList list = parse_group_lines("Alpha\nbeta\n\n" + long_name + "\nMAX_ELEMENTS=23\nafter\n");
    ASSERT_EQ(list.names.size(), 4u);
    EXPECT_EQ(list.names[1], "beta");
    EXPECT_EQ(list.names[2], "");
    EXPECT_EQ(list.names[3], long_name.substr(0, 50));
    EXPECT_EQ(list.total, 23);
    EXPECT_EQ(parse_group_lines("Alpha\n").total, 0);
}

TEST(DisplayReplies, CountAndPathOrNothing)
{
    struct Case {
        std::string reply;
        bool parsed;
        long count;
        std::string path;
    };
    // A count alone is a valid reply with an empty path. Only a space or the end may follow the
    // digits, and 99999999999 is refused although a 64-bit long could hold it.
    for (const Case& c : std::vector<Case>{{"12 /var/tmp/inbox_display_a", true, 12, "/var/tmp/inbox_display_a"},
             {"0", true, 0, ""}, {"0 ", true, 0, ""}, {"x /var/tmp/a", false, 0, ""}, {"-3 /var/tmp/a", false, 0, ""},
             {"", false, 0, ""}, {"12x /var/tmp/a", false, 0, ""}, {"99999999999 /var/tmp/a", false, 0, ""}}) {
        const auto reply = parse_display_reply(c.reply);
        ASSERT_EQ(reply.has_value(), c.parsed) << c.reply;
        if (reply) {
            EXPECT_EQ(reply->count, c.count) << c.reply;
            EXPECT_EQ(reply->path, c.path) << c.reply;
        }
    }
}

// The big-endian length leaves out its own four bytes: record("bc") is 00 00 00 02 and then the
// two letters.
std::string record(const std::string& body)
{
    std::string out;
    quillon::append_be32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

TEST(ResultFiles, RecordsEndAtAZeroANegativeOrALyingLength)
{
    EXPECT_EQ(result_records(record("a") + record("bc")), (std::vector<std::string>{"a", "bc"}));
    // Four zero bytes read as length 0, which ends the list even though a whole record follows.
    EXPECT_EQ(result_records(record("a") + std::string(4, '\0') + record("b")), (std::vector<std::string>{"a"}));
    // The cut leaves the length, 5, and only three bytes of body, so the record is dropped rather
    // than returned short.
    EXPECT_EQ(result_records(record("a") + record("bcdef").substr(0, 7)), (std::vector<std::string>{"a"}));
    // As a signed number the length is -1. The "b" has its own literal because a hex escape would
    // swallow it as a further digit.
    EXPECT_EQ(result_records(record("a") + "\xff\xff\xff\xff" + "b"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(result_records(record("a") + "\0\0"), (std::vector<std::string>{"a"}));
}

TEST(ResultFiles, FieldsAroundATextThatHoldsTheSeparator)
{
    using Fields = std::vector<std::string>;
    // The inbox joins its seven values; the outbox ends each of them.
    EXPECT_EQ(record_fields("1^|^+44^|^25/08/12^|^10:00:00^|^hi^|^0^|^2", 7, 4),
        (Fields{"1", "+44", "25/08/12", "10:00:00", "hi", "0", "2"}));
    // Index 4 is the free text. Four fields are fixed before it and two after it, so the surplus
    // separator belongs to the text, and the closing one adds no eighth field.
    EXPECT_EQ(record_fields("1^|^+44^|^25/08/12^|^10:00:00^|^a^|^b^|^0^|^2^|^", 7, 4),
        (Fields{"1", "+44", "25/08/12", "10:00:00", "a^|^b", "0", "2"}));
    EXPECT_EQ(record_fields("1^|^+44", 7, 4), (Fields{"1", "+44", "", "", "", "", ""}));
    EXPECT_EQ(record_fields("", 3, 1), (Fields{"", "", ""}));
}

class ResultFileOpening : public unit_test::UnitFixture { };

TEST_F(ResultFileOpening, OnlyRegularFilesDirectlyInVarTmpAreReadAndRemoved)
{
    ASSERT_TRUE(quillon::write_file("/var/tmp/display_1", "data"));
    ResultFile file;
    ASSERT_TRUE(file.open("/var/tmp/display_1"));
    std::string content;
    ASSERT_TRUE(file.read(content));
    EXPECT_EQ(content, "data");
    file.remove();
    EXPECT_FALSE(quillon::file_exists("/var/tmp/display_1"));

    ASSERT_TRUE(quillon::write_file("/var/run/secret", "s"));
    ASSERT_EQ(::symlink("/var/run/secret", "/var/tmp/link"), 0);
    ASSERT_TRUE(quillon::make_directories("/var/tmp/sub"));
    ASSERT_TRUE(quillon::write_file("/var/tmp/sub/file", "s"));
    // Opening a FIFO for reading normally blocks until a writer comes. None does here, so an open
    // that waited would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo("/var/tmp/fifo", 0600), 0);
    for (const char* path :
        {"/var/tmp/link", "/var/run/secret", "/var/tmp/sub", "/var/tmp/sub/file", "/var/tmp/../run/secret", "/var/tmp/",
            "/var/tmp/.", "/var/tmp/fifo", "/var/tmp/absent", "var/tmp/display_1", ""}) {
        ResultFile refused;
        EXPECT_FALSE(refused.open(path)) << path;
        // Removing after a refused open must leave the named file alone, which the two checks
        // behind the loop confirm.
        refused.remove();
    }
    EXPECT_TRUE(quillon::file_exists("/var/run/secret"));
    EXPECT_TRUE(quillon::file_exists("/var/tmp/sub/file"));

    // A file put in the opened one's place after reading is not removed.
    ASSERT_TRUE(quillon::write_file("/var/tmp/display_2", "old"));
    ResultFile swapped;
    ASSERT_TRUE(swapped.open("/var/tmp/display_2"));
    // Frees the name while the object still stands for the old file, so the next write creates a
    // different file under the same path.
    ASSERT_EQ(::unlink("/var/tmp/display_2"), 0);
    ASSERT_TRUE(quillon::write_file("/var/tmp/display_2", "new"));
    swapped.remove();
    EXPECT_EQ(unit_test::file_content("/var/tmp/display_2"), "new");
}

TEST(UnicodeTexts, ReferencesAndValueListsByEncoding)
{
    EXPECT_EQ(unicode_references("00480069"), "&#x0048;&#x0069;");
    EXPECT_EQ(unicode_references("003C0022"), "&#x003C;&#x0022;");
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(unicode_references("D83DDE00"), "&#x1F600;"); // one character in two units
    // A first half without its partner keeps a reference of its own, and the next unit is read
    // normally.
    EXPECT_EQ(unicode_references("D83D0041"), "&#xD83D;&#x0041;");
    struct Case {
        std::string text;
        int encoding;
        std::string shown;
    };
    // Encoding 2 lists the units in hexadecimal without leading zeros and 3 in decimal: 00E9 gives
    // e9 or 233. Text that is not whole groups of four hexadecimal digits falls back to its
    // escaped stored form; "+048" has the right length, but its sign is no digit.
    for (const Case& c : std::vector<Case>{{"0048006900E9", 2, "48;69;e9"}, {"0048006900E9", 3, "72;105;233"},
             {"00480069", 4, "&#x0048;&#x0069;"}, {"00480069", 6, "&#x0048;&#x0069;"}, {"00480069", 0, "00480069"},
             {"<b>&'\"", 1, "&lt;b&gt;&amp;&#039;&quot;"}, {"<b>&'\"", 9, "&lt;b&gt;&amp;&#039;&quot;"},
             {"004", 2, "004"},         // odd length
             {"00G8", 4, "00G8"},       // not hexadecimal
             {"0<b>", 3, "0&lt;b&gt;"}, // shown as stored, escaped
             {"+048", 5, "+048"}, {"", 4, ""}})
        EXPECT_EQ(encoded_text(c.text, c.encoding), c.shown) << c.text << " " << c.encoding;
}

} // namespace
