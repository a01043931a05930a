// The address-book and group pages as the web server renders them: the real
// pagesmith run on a template holding one tag, against the real dispatchd
// (with a modemd double), its book loaded from a book file or filled over
// the administration port.
#include <gtest/gtest.h>

#include <csignal>

#include "book_harness.h"
#include "files.h"
#include "unit_test_support.h"

using namespace pagesmith_test;

namespace {

// Holds the current order of the book as one digit and a newline: the sorting test finds 0 here
// while the book is in name order and 1 after a sort by number.
constexpr const char* kSortStatus = "/var/AddressBook/sort_status";
// Six numbers, one to a line. The sorting test writes 2, 0, 2, 0, 0, 0 to hold a sort back and 0,
// 0, 0, 0, 0, 1 to let it through, so a number in the last line alone does not block sorting.
constexpr const char* kJobStats = "/var/run/job_stats_file";

// One row of the address-book page, for a name and number without markup.
std::string book_row(int index, const std::string& name, const std::string& number)
{
    // The index counts through the whole listing, not through one page: the first row of the
    // second page is 11. The name and number go into cells and attributes as given, so a caller
    // whose text holds markup must pass it already escaped.
    const std::string i = std::to_string(index);
    return row_start(index) + cell(name) + cell(number) + cell("<a href=\"javascript:viewdesc(" + i + ")\">View</a>") +
        cell("<input type=\"radio\" name=\"edit\" value=\"" + i +
            "\" onclick=\"replace_space('smsEditno.html?7','&amp;" + i + "')\">") +
        cell("<input type=\"checkbox\" name=\"list\" value=\"" + name + "\"><input type=\"hidden\" name=\"usrnm" + i +
            "\" value=\"" + name + "\"><input type=\"hidden\" name=\"phno" + i + "\" value=\"" + number + "\">") +
        "</tr>\n";
}

// SetUp leaves dispatchd stopped, so that a test can put a book file in place first. A test then
// calls start() or start_with_book() before it renders a page.
class BookPages : public unit_test::UnitFixture {
protected:
    // The id 7 is the number the expected links carry after the question mark.
    // AddAndSortFollowTheSizeOfTheBook calls this again for each of its cases, so it has to work
    // more than once within a test.
    void SetUp() override
    {
        UnitFixture::SetUp();
        ASSERT_TRUE(quillon::write_file("/var/run/user_id", "id=7\n"));
    }
    // SIGKILL can be neither caught nor ignored, so a daemon that hangs does not hold up the next
    // test.
    void TearDown() override { dispatchd_.stop(SIGKILL); }

    // A failed ASSERT returns from this helper only: the test is marked as failed, but its
    // remaining lines still run.
    void start() { ASSERT_TRUE(start_dispatchd(dispatchd_)); }
    // The book file has to be written before the daemon starts, because the daemon loads its
    // entries from there; entries wanted later go through add().
    void start_with_book(int entries)
    {
        write_book_file(entries);
        start();
    }
    // Each of the three fields is closed by "^|^", an empty one too: add("Bob", "2") sends
    // "Bob^|^2^|^^|^". A value that held the separator itself would shift the fields after it.
    void add(const std::string& name, const std::string& number, const std::string& description = "")
    {
        ASSERT_EQ(admin("add-sms phone_book " + name + "^|^" + number + "^|^" + description + "^|^"), "SUCCESS");
    }

    // A search of "[null]" asks for the whole book and start is the index of the first row wanted.
    // The option picks the order: "0" is by name, "1" by number, and "5" keeps whatever order the
    // book has.
    std::string phone_book(const std::string& search, const std::string& start, const std::string& option = "5")
    {
        return render_tag("smsPhone.html", "webscript phone_book", {search, start, option});
    }

    unit_test::Program dispatchd_;
};

// Checks a middle page exactly, from its first byte up to the page count, and the links after it
// one by one.
TEST_F(BookPages, TwentyFiveEntriesFromStartElevenShowEntriesElevenToTwenty)
{
    start_with_book(25);
    const std::string page = phone_book("[null]", "11");

    std::string expected = "<table class=\"list\">\n<tr class=\"head\">\n<th class=\"head\">Name</th>\n"
                           "<th class=\"head\">Phone Number</th>\n<th class=\"head\">Description</th>\n"
                           "<th class=\"head\">Edit</th>\n<th class=\"head\">Delete</th>\n</tr>\n";
    // A page holds ten rows, so start 11 of 25 entries ends at 20 and leaves 21 to 25 for the
    // third page.
    for (int i = 11; i <= 20; ++i)
        expected += book_row(i, book_name(i), book_number(i));
    // no_elements is one past the last index shown, here 20 + 1 = 21, not the number of rows. The
    // buttons are written by script inside a single-quoted string, so the quotes within them must
    // arrive with a backslash in front. A new sort starts again at entry 1, whatever page is open.
    expected += "</table>\n<input type=\"hidden\" name=\"no_elements\" value=\"21\">\n"
                "<input type=\"hidden\" name=\"start_cnt\" value=\"11\">\n"
                "<script type=\"text/javascript\">\n"
                "document.write('<input type=\"button\" class=\"button\" name=\"add\" value=\"Add\" "
                "onclick=\"window.location.href=\\'smsAddno.html?7\\'\">');\n"
                "document.write('<input type=\"button\" class=\"button\" name=\"delete\" value=\"Delete\" "
                "onclick=\"delelem()\">');\n"
                "document.write('<input type=\"checkbox\" name=\"selectall\" id=\"selectall\" "
                "onclick=\"var l=document.getElementsByName(\\'list\\');for(var i=0;i<l.length;i++)l[i].checked=this."
                "checked;\"><label for=\"selectall\">Select All</label>');\n"
                "</script>\n"
                "<script type=\"text/javascript\">\nfunction sort_book(order)\n{\n"
                "\twindow.location.href = \"/smsPhone.html?7&[null]&1&\" + order;\n}\n</script>\n"
                "<label for=\"searchtxt\">Starting with Name:</label>\n"
                "<input type=\"text\" name=\"searchtxt\" id=\"searchtxt\" maxlength=\"49\">\n"
                "<input type=\"button\" class=\"button\" name=\"search\" value=\"Search\" onclick=\"searchval()\">\n"
                "<label for=\"sort_order\">Order:</label>\n"
                "<select name=\"sort_order\" id=\"sort_order\" onchange=\"sort_book(this.value)\">\n"
                "<option value=\"0\" selected>Name</option>\n<option value=\"1\">Number</option>\n</select>\n"
                "Page 2 of 3";
    // Comparing the leading part of the page also proves that nothing is printed ahead of the
    // table.
    EXPECT_EQ(page.substr(0, expected.size()), expected);
    // Page n starts at (n - 1) * 10 + 1, so page 3 links to 21. The trailing 5 makes turning a
    // page keep the current order.
    EXPECT_TRUE(has(page, "<a href=\"/smsPhone.html?7&amp;[null]&amp;1&amp;5\">1</a>")) << page;
    EXPECT_TRUE(has(page, "<b>2</b>")) << page;
    EXPECT_TRUE(has(page, "<a href=\"/smsPhone.html?7&amp;[null]&amp;21&amp;5\">3</a>")) << page;
    // Three pages fit in one block of page links, so no link to a first or last page is offered.
    EXPECT_FALSE(has(page, "First")) << page;
    EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"max_pg_no\" value=\"3\">")) << page;
}

// Page links come in blocks of ten. Start 101 is page (101 - 1) / 10 + 1 = 11, the first of the
// block 11 to 20, with blocks on both sides of it.
TEST_F(BookPages, StartOneHundredAndOneOfTwoHundredAndFiftyShowsPageElevenWithBlockLinks)
{
    start_with_book(250);
    const std::string page = phone_book("[null]", "101");
    EXPECT_TRUE(has(page, book_row(101, book_name(101), book_number(101)))) << page;
    EXPECT_TRUE(has(page, book_row(110, book_name(110), book_number(110)))) << page;
    EXPECT_FALSE(has(page, book_name(111))) << page;
    EXPECT_TRUE(has(page, "Page 11 of 25")) << page;
    const std::string link = "<a href=\"/smsPhone.html?7&amp;[null]&amp;";
    // The single arrows lead to the neighbouring blocks: back to page 1 at entry 1, which is also
    // where First leads, and on to page 21 at entry 201. Last leads to page 25, which starts at 24
    // * 10 + 1 = 241.
    for (const std::string& expected : {link + "1&amp;5\">&lt;&lt; First</a>", link + "1&amp;5\">&lt;</a>",
             std::string("<b>11</b>"), link + "111&amp;5\">12</a>", link + "191&amp;5\">20</a>",
             link + "201&amp;5\">&gt;</a>", link + "241&amp;5\">Last &gt;&gt;</a>"})
        EXPECT_TRUE(has(page, expected)) << expected << "\n" << page;
    // Page 21 belongs to the next block, so it is reached by the arrow and gets no number of its
    // own here.
    EXPECT_FALSE(has(page, ">21</a>")) << page;
}

// Follows one hostile entry through the three pages that print it: the list, the description view
// and the edit form. Each puts it both in text and in attributes or a textarea, where different
// characters would break out.
TEST_F(BookPages, NamesNumbersAndDescriptionsAreEscapedWhereverTheyLand)
{
    start();
    // The name already contains "&amp;", which must come out as "&amp;amp;": text that looks
    // escaped is escaped once more, so the browser shows what was stored. The description tries to
    // close the textarea it is printed in.
    add("<b>\"Bo'b\"&amp;</b>", "+1'2\"3", "</textarea><script>x</script>");
    // Letters outside ASCII must pass through unchanged, since only markup characters are
    // replaced.
    add("Zoë Ünal", "+4412", "");
    const std::string page = phone_book("[null]", "1");
    const std::string name = "&lt;b&gt;&quot;Bo&#039;b&quot;&amp;amp;&lt;/b&gt;";
    const std::string number = "+1&#039;2&quot;3";
    EXPECT_TRUE(has(page, book_row(1, name, number))) << page;
    EXPECT_TRUE(has(page, book_row(2, "Zoë Ünal", "+4412"))) << page;
    EXPECT_FALSE(has(page, "<b>\"Bo")) << page;

    // The entry pages read the list the address-book page left.
    const std::string view = render_tag("viewDescription.html", "webscript phone_book_name", {"1"});
    // The whole output is compared, so an unescaped copy anywhere in the view would fail. The
    // description stays inside its textarea because its own closing tag has turned into text.
    EXPECT_EQ(view,
        "<table class=\"form\">\n<tr><td class=\"normal\">Name</td><td class=\"normal\">" + name +
            "</td></tr>\n<tr><td class=\"normal\">Phone Number</td><td class=\"normal\">" + number +
            "</td></tr>\n<tr><td class=\"normal\"><label for=\"descrp\">Description</label></td><td "
            "class=\"normal\"><textarea name=\"descrp\" id=\"descrp\" rows=\"5\" cols=\"40\" readonly>"
            "&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;</textarea></td></tr>\n</table>\n");
    const std::string edit = render_tag("smsEditno.html", "webscript phone_book_edit", {"1"});
    EXPECT_TRUE(has(edit, "name=\"newname\" id=\"newname\" maxlength=\"50\" value=\"" + name + "\" required>")) << edit;
    EXPECT_TRUE(has(edit, "name=\"newphno\" id=\"newphno\" maxlength=\"50\" value=\"" + number + "\" required>"))
        << edit;
    EXPECT_TRUE(has(edit, ">&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;</textarea>")) << edit;
    // The old name travels in a hidden field beside the editable one, so it needs the same
    // escaping even though it is not seen.
    EXPECT_TRUE(has(edit, "<input type=\"hidden\" name=\"oldname\" value=\"" + name + "\">")) << edit;
    EXPECT_FALSE(has(view + edit, "<script>")) << view << edit;
}

// Ann has an empty number and gets no row, yet still uses up index 1. Bob therefore stays at 2 and
// no_elements is 3, one past his index. Numbering only the rows shown would make the indexes
// differ from the entries' places in the book.
TEST_F(BookPages, AnEntryWithoutANumberIsNotShownButKeepsItsIndex)
{
    start();
    ASSERT_EQ(admin("add-sms phone_book Ann^|^^|^^|^"), "SUCCESS");
    add("Bob", "2");
    const std::string page = phone_book("[null]", "1");
    EXPECT_FALSE(has(page, ">Ann<")) << page;
    EXPECT_TRUE(has(page, book_row(2, "Bob", "2"))) << page;
    EXPECT_TRUE(has(page, "name=\"no_elements\" value=\"3\"")) << page;
}

// The entry pages look up a position from 1 to 10 in the list left by the last address-book page,
// not an index in the whole book. That page must therefore be rendered first, even though its
// output is not used here.
TEST_F(BookPages, TheEntryPagesTakeTheirEntryByPositionOnThePage)
{
    start_with_book(25);
    phone_book("[null]", "11");
    struct Case {
        std::string index;
        std::string shown; // empty: nothing is printed
    };
    // Only the place within ten counts: 13 and 3 both mean the third row, which is entry 13 on
    // this page, and 20 means the tenth. Zero, negative and non-numeric indexes print nothing.
    for (const Case& c : std::vector<Case>{
             {"13", book_name(13)}, {"20", book_name(20)}, {"3", book_name(13)}, {"0", ""}, {"-4", ""}, {"x", ""}}) {
        const std::string view = render_tag("viewDescription.html", "webscript phone_book_name", {c.index});
        if (c.shown.empty())
            EXPECT_EQ(view, "") << c.index;
        else
            EXPECT_TRUE(has(view, "<td class=\"normal\">" + c.shown + "</td>")) << c.index << "\n" << view;
    }
    // The last page holds five entries and the trailer: position 6 is no entry.
    phone_book("[null]", "21");
    // Index 26 becomes position 6, one past the five entries from 21 to 25. The trailer there must
    // not be shown as an entry, while 25, position 5, still works.
    EXPECT_EQ(render_tag("viewDescription.html", "webscript phone_book_name", {"26"}), "");
    EXPECT_TRUE(has(render_tag("smsEditno.html", "webscript phone_book_edit", {"25"}), book_name(25)));
}

// Three sizes cover the three forms of the sort script: no question for 25 entries, a warning of
// seconds for 1500 and one of minutes for 20000. Only the largest book is full.
TEST_F(BookPages, AddAndSortFollowTheSizeOfTheBook)
{
    struct Case {
        int entries;
        bool full;
        std::string sorting;
    };
    // The first text ends with the closing brace directly after the jump, which proves that a
    // small book is sorted without asking.
    for (const Case& c :
        std::vector<Case>{{25, false, "\twindow.location.href = \"/smsPhone.html?7&[null]&1&\" + order;\n}"},
            {1500, false, "\tif (confirm(\"Sorting will take few seconds\"))\n"},
            {20000, true,
                "\tif (confirm(\"Sorting will take few minutes\"))\n"
                "\t\twindow.location.href = \"/smsPhone.html?7&[null]&1&\" + order;\n\telse\n"}}) {
        // gtest runs SetUp once for each test, not for each case, so the loop prepares a fresh
        // fixture itself before it writes the next book.
        SetUp();
        start_with_book(c.entries);
        // Both the first and the last page are checked. The last start is (25 - 1) / 10 * 10 + 1 =
        // 21 for the small book, and 1491 and 19991 for the others; the integer division drops the
        // remainder.
        for (const std::string& start : {std::string("1"), std::to_string((c.entries - 1) / 10 * 10 + 1)}) {
            const std::string page = phone_book("[null]", start);
            EXPECT_TRUE(has(page, c.sorting)) << c.entries << "\n" << page;
            // Declining a slow sort stays on the page without sorting.
            if (c.entries > 1000) {
                EXPECT_TRUE(has(page, "\t\twindow.location.href = \"/smsPhone.html?7&[null]&" + start + "&5\";\n"))
                    << page;
            }
            EXPECT_EQ(has(page, "alert(\\'Maximum of 20,000 entries in Address Book has reached.\\')"), c.full)
                << c.entries;
            // The Add link and the limit message exclude each other: a full book shows only the
            // message, any other only the link.
            EXPECT_EQ(has(page, "smsAddno.html"), !c.full) << c.entries;
        }
        // This daemon has to be gone before the next case starts one in the same Program. TearDown
        // stops only the last of them.
        dispatchd_.stop(SIGKILL);
    }
}

// The same request to sort by number is made twice, with only the job figures changed in between,
// so the different outcomes must come from those figures.
TEST_F(BookPages, WhileSendJobsWaitTheBookIsNeverSorted)
{
    start_with_book(3);
    ASSERT_TRUE(quillon::write_file(kJobStats, "2\n0\n2\n0\n0\n0"));
    const std::string page = phone_book("[null]", "1", "1");
    // The request asked for order 1, but the status still says 0: the refusal takes effect on the
    // server, not just in the script sent to the browser.
    EXPECT_EQ(unit_test::file_content(kSortStatus), "0\n");
    EXPECT_TRUE(has(page,
        "\talert(\"Sorting can't be done now as there are send SMS pending jobs. Sorting can be "
        "performed after jobs are done\");\n\twindow.location.href = \"/smsPhone.html?7&[null]&1&5\";"))
        << page;
    EXPECT_TRUE(has(page, "Starting with Name:")) << page;

    // Once the jobs are done the same link sorts by number.
    ASSERT_TRUE(quillon::write_file(kJobStats, "0\n0\n0\n0\n0\n1"));
    // Now the status file, the search label and the selected option must all change together.
    // Entry 1 stays in row 1, as it comes first by number as well.
    const std::string sorted = phone_book("[null]", "1", "1");
    EXPECT_EQ(unit_test::file_content(kSortStatus), "1\n");
    EXPECT_TRUE(has(sorted, "Starting with Number:")) << sorted;
    EXPECT_TRUE(has(sorted, "<option value=\"1\" selected>Number</option>")) << sorted;
    EXPECT_TRUE(has(sorted, book_row(1, book_name(1), book_number(1)))) << sorted;
    // A page turn passes 5 and leaves the order alone.
    phone_book("[null]", "1", "5");
    EXPECT_EQ(unit_test::file_content(kSortStatus), "1\n");
}

// The generated book and eleven added "Ann Lee" names allow a search with exactly one full page
// and another that spills over to a second.
TEST_F(BookPages, SearchesShowTheirMatchesOrSayTheyFoundNothing)
{
    start_with_book(25);
    for (int i = 10; i <= 20; ++i)
        add("Ann Lee " + std::to_string(i), "+44" + std::to_string(i));
    // The search matches the beginning of names: entries 10 to 19 fit "Name0001". Matches are
    // numbered afresh from 1, so entry 10 is row 1 and entry 19 is row 10.
    const std::string found = phone_book("Name0001", "1");
    EXPECT_TRUE(has(found, book_row(1, book_name(10), book_number(10)))) << found;
    EXPECT_TRUE(has(found, book_row(10, book_name(19), book_number(19)))) << found;
    EXPECT_FALSE(has(found, "Page ")) << found; // ten matches: one page

    // Spaces travel as "*^*" and stay so in the page's links.
    // A search counts its matches on its first page.
    EXPECT_TRUE(has(phone_book("Ann*^*Lee", "1"), "Page 1 of 2"));
    // Eleven names match, 10 to 20, so the second page holds just one, "Ann Lee 20" as row 11.
    // This page comes after the first one on purpose, because the count it prints was made there.
    const std::string spaced = phone_book("Ann*^*Lee", "11");
    EXPECT_TRUE(has(spaced, book_row(11, "Ann Lee 20", "+4420"))) << spaced;
    EXPECT_TRUE(has(spaced, "Page 2 of 2")) << spaced;
    EXPECT_TRUE(has(spaced, "<a href=\"/smsPhone.html?7&amp;Ann*^*Lee&amp;1&amp;5\">1</a>")) << spaced;

    const std::string unsuccessful =
        "<p class=\"message\">Search is Unsuccessful.</p>\n<input type=\"button\" class=\"button\" name=\"back\" "
        "value=\"Back\" onclick=\"window.location.href='/smsPhone.html?7&amp;[null]&amp;1&amp;5'\">\n";
    // A search without a match and one that contains the field separator end in the same message,
    // whose Back button returns to the whole book.
    EXPECT_EQ(phone_book("Zed", "1"), unsuccessful);
    EXPECT_EQ(phone_book("Name^|^1", "1"), unsuccessful);
}

TEST_F(BookPages, StartsOutsideTheBookAreReadAsTheFirstPageOrShowNoRows)
{
    start_with_book(25);
    const std::string first = phone_book("[null]", "1");
    // Zero, negative and non-numeric starts must give the first page byte for byte, its links
    // included.
    for (const char* start : {"0", "-5", "x"})
        EXPECT_EQ(phone_book("[null]", start), first) << start;
    EXPECT_FALSE(has(phone_book("[null]", "31"), "Name000")); // beyond the total: no rows
    // This start does not fit in 32 bits. It must be treated like any start past the end, not wrap
    // round to a valid entry.
    EXPECT_FALSE(has(phone_book("[null]", "99999999999"), "Name000"));
}

// With no entries there is nothing to delete, search or sort, so the exact comparison leaves room
// for the Add button alone.
TEST_F(BookPages, AnEmptyBookOffersOnlyTheAddButton)
{
    start();
    EXPECT_EQ(phone_book("[null]", "1"),
        "<table class=\"list\">\n<tr class=\"head\"><th class=\"head\">Address Book</th></tr>\n"
        "<tr><td class=\"normal\"><input type=\"button\" class=\"button\" name=\"add\" value=\"Add\" "
        "onclick=\"window.location.href='smsAddno.html?7'\"></td></tr>\n</table>\n");
}

// Three tags share one picker layout and differ in the page their links return to. The empty book
// has to be tested first, before the two entries are added.
TEST_F(BookPages, ThePickersListEntriesToChooseOnTheirOwnPages)
{
    start();
    const std::string picker_empty = "<p class=\"message\">Address Book is Empty.</p>\n<input type=\"button\" "
                                     "class=\"button\" name=\"close\" value=\"Close\" onclick=\"window.close()\">\n";
    EXPECT_EQ(render_tag("viewPhoneBook.html", "webscript phone_book_display", {"[null]", "1"}), picker_empty);
    add("A\"nn", "1");
    add("Bob", "2");
    // The template is always named x.html below, so the page name expected in the Back link can
    // only come from the tag itself.
    struct Case {
        std::string tag, page;
    };
    for (const Case& c : std::vector<Case>{{"phone_book_display", "viewPhoneBook.html"},
             {"phone_book_display_add", "viewPhone.html"}, {"phone_book_display_authusr", "viewPhAuthusrs.html"}}) {
        // Here the arguments stand in the tag instead of being passed to the page. The group name
        // "My*^*<Group>" must come out with a space and escaped, as "My &lt;Group&gt;".
        const std::string page = render_tag("x.html", "webscript " + c.tag + " [null] 1 My*^*<Group>");
        // A picker row has a checkbox where the address book has its edit and delete controls. The
        // quote in the name must be escaped in each attribute, or it would end the value early.
        EXPECT_TRUE(has(page,
            "<th class=\"head\">Select</th>\n</tr>\n" + row_start(1) + cell("A&quot;nn") + cell("1") +
                cell("<input type=\"checkbox\" name=\"list\" value=\"A&quot;nn\"><input "
                     "type=\"hidden\" name=\"usrnm1\" value=\"A&quot;nn\"><input type=\"hidden\" "
                     "name=\"phno1\" value=\"1\">") +
                "</tr>\n"))
            << page;
        EXPECT_TRUE(has(page,
            "<input type=\"hidden\" name=\"strtcount\" value=\"1\">\n"
            "<input type=\"hidden\" name=\"groupname\" value=\"My &lt;Group&gt;\">\n"
            "<input type=\"button\" class=\"button\" name=\"add\" value=\"Add\" "
            "onclick=\"post_value()\">\n"))
            << page;
        EXPECT_TRUE(has(page, "Starting with Name:")) << page;
        EXPECT_EQ(render_tag("x.html", "webscript " + c.tag + " Zed 1"),
            "<p class=\"message\">Search is Unsuccessful.</p>\n<a href=\"/" + c.page +
                "?7&amp;[null]&amp;1\">Back</a>\n");
    }
}

// Start 15 gives rows 15 to 19 although the book goes on to 25: the list ends at a fixed index,
// not after ten rows. The output is bare rows, without table tags or page links.
TEST_F(BookPages, ThePlainListStopsBeforeIndexTwenty)
{
    start_with_book(25);
    const std::string page = render_tag("x.html", "webscript phone_book_list 15");
    std::string expected;
    for (int i = 15; i <= 19; ++i)
        expected += row_start(i) + cell(std::to_string(i)) + cell(book_name(i)) + cell(book_number(i)) +
            cell("<input type=\"checkbox\" name=\"list\" value=\"" + book_name(i) + "\">") + "</tr>\n";
    EXPECT_EQ(page, expected);
}

// Groups are kept by the same dispatchd as the book, so the fixture and its helpers are reused.
class GroupPages : public BookPages {
protected:
    // Two digits keep alphabetical order equal to creation order, with Group02 ahead of Group10,
    // so tests can tell a group's row from its number. The buffer fits "Group", ten digits and the
    // final zero.
    void create_groups(int count)
    {
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Group%02d", i);
            ASSERT_EQ(admin(std::string("add-sms groups ") + name + "^|^"), "SUCCESS");
        }
    }
    std::string group_list(const std::string& start)
    {
        return render_tag("smsGroups.html", "webscript group_list", {"[null]", start});
    }
};

// The 23 groups fill three pages. The quoted group takes row 1 and moves the others down by one,
// so Group20 is row 21 and Group22 is row 23.
TEST_F(GroupPages, TheGroupListShowsTenGroupsAPageWithTheirControls)
{
    start();
    create_groups(22);
    ASSERT_EQ(admin("add-sms groups Group'<\"x\">^|^"), "SUCCESS");
    // The quote sorts before the digits: that group comes first.
    const std::string first = group_list("1");
    const std::string quoted = "Group&#039;&lt;&quot;x&quot;&gt;";
    // The name is escaped in two ways. Cells and values use HTML entities, but the onclick
    // argument uses \x escapes: a browser decodes entities before it runs the script, so &#039;
    // would turn back into a quote and end the string.
    EXPECT_TRUE(has(first,
        "<th class=\"head\">Delete</th>\n</tr>\n" + row_start(1) + cell(quoted) +
            cell("<input type=\"radio\" name=\"edit\" value=\"1\" "
                 "onclick=\"editgrp('/smsEditgrp.html?7', 'Group\\x27\\x3C\\x22x\\x22\\x3E', 1)\">") +
            cell("<input type=\"checkbox\" name=\"list\" value=\"" + quoted + "\">") + "</tr>\n"))
        << first;
    EXPECT_FALSE(has(first, "Group'")) << first;

    const std::string page = group_list("21");
    // The row directly after the table head must be 21, which shows that the page starts exactly
    // where it was asked to.
    EXPECT_TRUE(has(page, "<th class=\"head\">Delete</th>\n</tr>\n" + row_start(21) + cell("Group20"))) << page;
    EXPECT_TRUE(has(page,
        row_start(23) + cell("Group22") +
            cell("<input type=\"radio\" name=\"edit\" value=\"23\" "
                 "onclick=\"editgrp('/smsEditgrp.html?7', 'Group22', 1)\">") +
            cell("<input type=\"checkbox\" name=\"list\" value=\"Group22\">") + "</tr>\n"))
        << page;
    EXPECT_TRUE(has(page, "</table>\n<input type=\"hidden\" name=\"no_elements\" value=\"24\">\n")) << page;
    EXPECT_TRUE(has(page, "onclick=\"window.location.href=\\'smsAddgrp.html?7\\'\"")) << page;
    EXPECT_TRUE(has(page, "Page 3 of 3")) << page;
    EXPECT_TRUE(has(page, "<a href=\"/smsGroups.html?7&amp;[null]&amp;11\">2</a>")) << page;
}

TEST_F(GroupPages, FiftyGroupsLeaveOnlyTheLimitMessageOnCreate)
{
    start();
    create_groups(50);
    // The limit has to show on every page, so the first and the last, which starts at 41, are both
    // checked.
    for (const char* start : {"1", "41"}) {
        const std::string page = group_list(start);
        EXPECT_TRUE(has(page, "alert(\\'Maximum Configurable Groups is reached.\\')")) << page;
        EXPECT_FALSE(has(page, "smsAddgrp.html")) << page;
    }
}

// The same empty state has two forms: the list invites the user to create a group, while the
// picker can only say so and close.
TEST_F(GroupPages, NoGroupsOfferTheCreateButtonOrSaySo)
{
    start();
    EXPECT_EQ(group_list("1"),
        "<table class=\"list\">\n<tr class=\"head\"><th class=\"head\">Groups</th></tr>\n"
        "<tr><td class=\"normal\"><input type=\"button\" class=\"button\" name=\"create\" "
        "value=\"Create\" onclick=\"window.location.href='smsAddgrp.html?7'\"></td></tr>\n"
        "</table>\n");
    EXPECT_EQ(render_tag("viewGrp.html", "webscript group_display", {"1"}),
        "<p class=\"message\">No groups present.</p>\n<input type=\"button\" class=\"button\" name=\"close\" "
        "value=\"Close\" onclick=\"window.close()\">\n");
}

TEST_F(GroupPages, TheGroupPickerNumbersItsGroups)
{
    start();
    create_groups(12);
    const std::string page = render_tag("viewGrp.html", "webscript group_display", {"11"});
    EXPECT_TRUE(has(page,
        "<th class=\"head\">No.</th>\n<th class=\"head\">Name</th>\n</tr>\n" + row_start(11) +
            cell("<input type=\"checkbox\" name=\"list\" value=\"Group11\"> 11") + cell("Group11") + "</tr>\n" +
            row_start(12)))
        << page;
    // The two counters differ: no_elements is one past the last index, 12 + 1 = 13, while
    // no_pgelements counts the rows on this page, 11 and 12.
    EXPECT_TRUE(has(page,
        "<input type=\"hidden\" name=\"no_elements\" value=\"13\">\n"
        "<input type=\"hidden\" name=\"no_pgelements\" value=\"2\">\n"))
        << page;
    EXPECT_TRUE(has(page, "Page 2 of 2")) << page;
    EXPECT_TRUE(has(page, "/viewGrp.html?7&amp;[null]&amp;1\">1</a>")) << page;
}

TEST_F(GroupPages, AGroupPageShowsItsRenameFormAndAPageOfMembers)
{
    start_with_book(12);
    // "[null]" in the place of the members puts the whole book into the group, which gives twelve
    // members and so two pages. The administration command takes the space in the name as it is;
    // the page argument below needs "*^*".
    ASSERT_EQ(admin("add-sms groups My \"Friends\"^|^[null]^|^"), "SUCCESS");
    const std::string page = render_tag("smsEditgrp.html", "webscript group", {"My*^*\"Friends\"", "11"});
    const std::string escaped = "My &quot;Friends&quot;";
    // rfind with position 0 can match only at the very beginning, so this requires the hidden
    // group name to be the first thing printed.
    EXPECT_TRUE(page.rfind("<input type=\"hidden\" name=\"groupname\" value=\"" + escaped + "\">\n", 0) == 0) << page;
    EXPECT_TRUE(
        has(page, "<input type=\"text\" name=\"grpnm\" id=\"grpnm\" maxlength=\"49\" value=\"" + escaped + "\">"))
        << page;
    EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"fileName\" value=\"smsGroups.html?7&amp;0&amp;1\">")) << page;
    EXPECT_TRUE(has(page, "onclick=\"add_members()\"")) << page;
    EXPECT_TRUE(has(page, "<p class=\"heading\">The Members of the Group are:</p>\n")) << page;
    EXPECT_TRUE(has(page,
        "<th class=\"head\">Delete</th>\n</tr>\n" + row_start(11) + cell(book_name(11)) + cell(book_number(11)) +
            cell("<input type=\"checkbox\" name=\"list\" value=\"" + book_name(11) +
                "\"><input type=\"hidden\" name=\"usrnm11\" value=\"" + book_name(11) +
                "\"><input type=\"hidden\" name=\"phno11\" value=\"" + book_number(11) + "\">") +
            "</tr>\n" + row_start(12)))
        << page;
    EXPECT_FALSE(has(page, book_name(10))) << page;
    EXPECT_TRUE(has(page, "Page 2 of 2")) << page;
    EXPECT_TRUE(has(page, "editgrp(")) << page;

    // Without a member field the group exists but is empty: the page gives a message in place of
    // the list and no page count.
    ASSERT_EQ(admin("add-sms groups Empty^|^"), "SUCCESS");
    const std::string empty = render_tag("smsEditgrp.html", "webscript group", {"Empty", "1"});
    EXPECT_TRUE(has(empty, "<p class=\"message\">No Members in the group.</p>\n")) << empty;
    EXPECT_FALSE(has(empty, "Page ")) << empty;
    // A group name that contains the field separator yields no output at all, not even the form.
    EXPECT_EQ(render_tag("smsEditgrp.html", "webscript group", {"Em^|^pty", "1"}), "");
}

} // namespace
