// The shared output functions of the page tags: rows and cells, escaped
// files, the two escapers and the page navigation of the list pages.
#include <gtest/gtest.h>

#include "files.h"
#include "page_capture.h"
#include "page_output.h"
#include "unit_test_support.h"

using pagesmith_test::output_of;

namespace {

class PageOutputTest : public unit_test::UnitFixture {};

TEST_F(PageOutputTest, RowsAlternateAndCellsKeepTheirShape)
{
    // The row number decides the colour: odd rows are grey and even rows white.
    EXPECT_EQ(output_of([] { pagesmith::print_row_start(1); }), "<tr bgcolor=\"#EEEEEE\">\n");
    EXPECT_EQ(output_of([] { pagesmith::print_row_start(2); }), "<tr bgcolor=\"#FFFFFF\">\n");
    // The row 3 and the column 4 are joined into the id "td34", and a space precedes the text. A
    // plain cell has neither the id nor the space.
    EXPECT_EQ(output_of([] { pagesmith::print_cell(3, 4, "x"); }), "<td id='td34' class=\"normal\"> x</td>\n");
    EXPECT_EQ(output_of([] { pagesmith::print_plain_cell("eth0"); }), "<td class=\"normal\">eth0</td>\n");
}

TEST_F(PageOutputTest, EscapersLeaveNothingThatEndsAnAttributeOrAString)
{
    // The lone byte 0xE9 is not valid UTF-8 and still passes through unchanged; only the five
    // markup characters are replaced.
    EXPECT_EQ(pagesmith::html_escape("a\"b&c'd<e>f\xe9"), "a&quot;b&amp;c&#039;d&lt;e&gt;f\xe9");
    EXPECT_EQ(pagesmith::html_escape(""), "");
    // Quotes, angle brackets and the ampersand become hexadecimal escapes, so the result can stand
    // in a script string inside an HTML attribute without ending either.
    EXPECT_EQ(pagesmith::js_escape("it's \"x\"\\</script>&\n\r"),
              "it\\x27s \\x22x\\x22\\x5C\\x3C/script\\x3E\\x26\\x0A\\x0D");
    // The three-byte sequences for U+2028 and U+2029 are replaced because older JavaScript treats
    // them as line ends inside a string. Other multi-byte characters, such as the one at the end,
    // are kept.
    EXPECT_EQ(pagesmith::js_escape("a\xe2\x80\xa8z\xe2\x80\xa9\xc3\xa9"), "a\\u2028z\\u2029\xc3\xa9");
}

TEST_F(PageOutputTest, FilesAreShownEscapedOrNotAtAll)
{
    ASSERT_TRUE(quillon::write_file("/var/log/t.log", "a < b & \"c\" 'd' >\nline 2\n"));
    EXPECT_EQ(output_of([] { pagesmith::print_file_escaped("/var/log/t.log"); }),
              "<PRE>\na &lt; b &amp; &quot;c&quot; &#039;d&#039; &gt;\nline 2\n</PRE>\n");
    // A missing file prints nothing, not even an empty PRE element.
    EXPECT_EQ(output_of([] { pagesmith::print_file_escaped("/var/log/none.log"); }), "");
    // Unlike the whole-file output, the first line is printed without escaping, and its line feed
    // is left out.
    EXPECT_EQ(output_of([] { pagesmith::print_first_line("/var/log/t.log"); }), "a < b & \"c\" 'd' >");
    EXPECT_EQ(output_of([] { pagesmith::print_first_line("/var/log/none.log"); }), "");

    // A first line far longer than any read buffer comes out whole.
    const std::string long_line(10000, 'x');
    ASSERT_TRUE(quillon::write_file("/var/run/long", long_line + "\nrest"));
    EXPECT_EQ(output_of([] { pagesmith::print_first_line("/var/run/long"); }), long_line);
}

// The box that follows the page links, with the page, the prefix "7" and the name "[null]" as
// arguments of submitpg. Their quotes are written as entities because the calls stand inside
// quoted attributes.
const char* const kBox = "<label for=\"pg_no\">Go to page</label>\n"
                         "<input type=\"text\" name=\"pg_no\" id=\"pg_no\" size=\"3\" maxlength=\"5\" "
                         "onkeydown=\"if (event.keyCode == 13) { submitpg(&#039;/smsPhone.html&#039;, "
                         "&#039;7&#039;, &#039;[null]&#039;); return false; }\">\n"
                         "<input type=\"button\" value=\"Go\" onclick=\"submitpg(&#039;/smsPhone.html&#039;, "
                         "&#039;7&#039;, &#039;[null]&#039;)\">\n";

TEST_F(PageOutputTest, TwentyFiveEntriesFromStartElevenShowThreePagesTheSecondCurrent)
{
    // With ten entries a page, start 11 is page 2, since (11 - 1) / 10 + 1 = 2, and page 3 starts
    // at row 21. The current page is bold and has no link. Three pages fit into one block, so no
    // jumps are printed.
    EXPECT_EQ(output_of([] { pagesmith::page_links(3, "[null]", "/smsPhone.html", 11, 25, "7"); }),
              std::string("Page 2 of 3&nbsp;&nbsp;\n"
                          "<a href=\"/smsPhone.html?7&amp;[null]&amp;1&amp;5\">1</a>&nbsp;\n"
                          "<b>2</b>&nbsp;\n"
                          "<a href=\"/smsPhone.html?7&amp;[null]&amp;21&amp;5\">3</a>&nbsp;\n") +
                  kBox + "<input type=\"hidden\" name=\"max_pg_no\" value=\"3\">\n");
}

TEST_F(PageOutputTest, StartOneHundredAndOneOfTwoHundredFiftyShowsTheSecondBlockWithAllJumps)
{
    // Start 101 is page 11, the first of the block 11 to 20. Both backward jumps lead to row 1,
    // since the preceding block starts on the first page. The forward jump leads to row 201 on
    // page 21, and the last page, 25, starts at 25 * 10 - 9 = 241.
    const std::string out = output_of([] { pagesmith::page_links(25, "[null]", "/smsGroups.html", 101, 250, "7"); });
    std::string expected = "Page 11 of 25&nbsp;&nbsp;\n"
                           "<a href=\"/smsGroups.html?7&amp;[null]&amp;1\">&lt;&lt; First</a>&nbsp;\n"
                           "<a href=\"/smsGroups.html?7&amp;[null]&amp;1\">&lt;</a>&nbsp;\n"
                           "<b>11</b>&nbsp;\n";
    for (int page = 12; page <= 20; ++page)
        expected += "<a href=\"/smsGroups.html?7&amp;[null]&amp;" + std::to_string(page * 10 - 9) + "\">" +
                    std::to_string(page) + "</a>&nbsp;\n";
    expected += "<a href=\"/smsGroups.html?7&amp;[null]&amp;201\">&gt;</a>&nbsp;\n"
                "<a href=\"/smsGroups.html?7&amp;[null]&amp;241\">Last &gt;&gt;</a>&nbsp;\n";
    // Only the beginning is compared, because the page box follows the links and is covered by the
    // test above.
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_NE(out.find("name=\"max_pg_no\" value=\"25\""), std::string::npos);
}

TEST_F(PageOutputTest, OnePageHasNoNavigation)
{
    // With one page or none, the box and the hidden field are left out along with the links.
    EXPECT_EQ(output_of([] { pagesmith::page_links(1, "[null]", "/smsPhone.html", 1, 10, "7"); }), "");
    EXPECT_EQ(output_of([] { pagesmith::page_links_five(0, "/trigSms.html", 1, 0, "7"); }), "");
}

TEST_F(PageOutputTest, TheLastBlockHasNoForwardJumps)
{
    // 250 entries from 201: pages 21 to 25, and no block after them.
    const std::string out = output_of([] { pagesmith::page_links(25, "[null]", "/smsGroups.html", 201, 250, "7"); });
    // The block shown starts at page 21, so its backward jump leads to row 101, where the block 11
    // to 20 begins.
    EXPECT_NE(out.find("&amp;101\">&lt;</a>"), std::string::npos);
    EXPECT_NE(out.find(">25</a>"), std::string::npos);
    EXPECT_EQ(out.find(">26</a>"), std::string::npos);
    // The forward jump and the "Last" link both end in this text, so one search rules out both.
    EXPECT_EQ(out.find("&gt;</a>"), std::string::npos);
}

TEST_F(PageOutputTest, LinkShapesFollowThePage)
{
    // Finds the link by its visible "2" and then searches backwards for the start of its tag. When
    // there is no such link the whole output is returned, so that the failed comparison shows what
    // was printed.
    const auto link_to_page_two = [](const std::function<void()>& write) {
        const std::string out = output_of(write);
        const auto at = out.find(">2</a>");
        const auto start = out.rfind("<a href=\"", at);
        return at == std::string::npos ? out : out.substr(start, at - start);
    };
    // The sent page leaves the name out of its links: only the prefix and the start row 11 are
    // passed.
    EXPECT_EQ(link_to_page_two([] { pagesmith::page_links(3, "[null]", "/smsSent.html", 1, 30, "7"); }),
              "<a href=\"/smsSent.html?7&amp;11\"");
    // Here the name is an argument in a script call, so its quote becomes a script escape; the
    // quotes around the arguments are HTML entities.
    EXPECT_EQ(link_to_page_two([] { pagesmith::page_links(3, "a'b", "/smsEditgrp.html", 1, 30, "7"); }),
              "<a href=\"javascript:editgrp(&#039;/smsEditgrp.html?7&#039;, &#039;a\\x27b&#039;, 11)\"");
    // In a plain link the same argument is escaped as HTML instead.
    EXPECT_EQ(link_to_page_two([] { pagesmith::page_links(3, "<x>", "/viewGrp.html", 1, 30, "7"); }),
              "<a href=\"/viewGrp.html?7&amp;&lt;x&gt;&amp;11\"");
    // The inbox variant puts its last argument, "2", between the prefix and the start row.
    EXPECT_EQ(link_to_page_two([] { pagesmith::page_links_inbox(3, "/smsInbox.html", 1, 30, "7", "2"); }),
              "<a href=\"/smsInbox.html?7&amp;2&amp;11\"");
}

TEST_F(PageOutputTest, ShortAndFiveAPageListsSayPagesAndJumpByBlocks)
{
    const std::string shorter = output_of([] { pagesmith::page_links_short(25, "/smsUsers.html", 101, 250, "7"); });
    // 19 characters cover the heading and the beginning of the first link, which shows that no
    // "Page 11 of 25" comes before it.
    EXPECT_EQ(shorter.substr(0, 19), "Pages:&nbsp;\n<a hre");
    EXPECT_NE(shorter.find("<a href=\"/smsUsers.html?7&amp;1\">&lt;&lt;</a>"), std::string::npos);
    EXPECT_NE(shorter.find("<a href=\"/smsUsers.html?7&amp;201\">&gt;&gt;</a>"), std::string::npos);
    // The short form has neither "First" nor the page box; it jumps by whole blocks only, from
    // start 101 back to row 1 and on to row 201.
    EXPECT_EQ(shorter.find("First"), std::string::npos);
    EXPECT_EQ(shorter.find("pg_no"), std::string::npos);

    // Five a page, five pages a block: start 31 of 80 is page 7, block 26..50.
    const std::string five = output_of([] { pagesmith::page_links_five(16, "/trigSms.html", 31, 80, "7"); });
    std::string expected = "Pages:&nbsp;\n<a href=\"/trigSms.html?7&amp;1\">&lt;&lt;</a>&nbsp;\n";
    // Page n starts at row n * 5 - 4, so the links run from row 26 for page 6 to row 46 for page
    // 10.
    for (int page = 6; page <= 10; ++page)
        expected += page == 7 ? std::string("<b>7</b>&nbsp;\n")
                              : "<a href=\"/trigSms.html?7&amp;" + std::to_string(page * 5 - 4) + "\">" +
                                    std::to_string(page) + "</a>&nbsp;\n";
    expected += "<a href=\"/trigSms.html?7&amp;51\">&gt;&gt;</a>&nbsp;\n";
    EXPECT_EQ(five, expected);
}

} // namespace
