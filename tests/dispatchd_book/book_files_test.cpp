// The book files inside the unit: save and load in both key modes with groups
// and multi-line descriptions, the sort, damaged files, and the CSV export.
#include <gtest/gtest.h>

#include "book_files.h"
#include "book_test_support.h"
#include "files.h"
#include "unit_files.h"

using namespace dispatchd;
using book_test::empty_book;
using book_test::tree_faults;
using book_test::walk;

namespace {

// A file that cannot be read gives "<absent>", which keeps it apart from an empty file, whose text
// is "".
std::string file(const char* path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

// Callers pass the name first in both modes; the helper puts the key in front, which is the name
// in mode 0 and the number in mode 1. The mode therefore has to be set with empty_book before
// entries are added. A failed ASSERT here leaves only this helper, and the calling test goes on.
void add(const char* name, const char* number, const char* description)
{
    if (book_key_mode() == 0)
        ASSERT_NE(book_insert(name, number, description).node, nullptr) << name;
    else
        ASSERT_NE(book_insert(number, name, description).node, nullptr) << name;
}

void join(const char* group, const char* name, const char* number)
{
    // The group and the entry must both exist already. The lookup takes name then number in either
    // mode, unlike book_insert, which takes the key first.
    ASSERT_EQ(group_add_member(group_find(group), book_lookup(name, number)), GroupResult::success) << group << " " << name;
}

// Everything a user can see of the book and groups, in one text.
std::string picture()
{
    // The mode is part of the text, so two pictures differ if only the key mode changed.
    std::string out = "mode " + std::to_string(book_key_mode()) + "\n";
    // Entries, groups and members appear in the order the stores give them, so comparing pictures
    // checks the order as well as the contents.
    book_walk([&](book_entry& e) {
        out += entry_name(e) + "|" + entry_number(e) + "|" + e.description + "\n";
    });
    for (const auto& g : groups_all()) {
        out += "group " + g->name + ":";
        for (const book_entry* e : g->members)
            out += " " + entry_name(*e) + "/" + entry_number(*e);
        out += "\n";
    }
    return out;
}

class BookFiles : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        empty_book(0);
    }

    // A book with groups, mixed letter case and a description over lines.
    void build_sample()
    {
        // The entries go in out of order on purpose for the sorting checks. "Alice" and "alice"
        // differ only in letter case, yet both are accepted because their numbers differ.
        add("bob", "200", "plain");
        add("Alice", "100", "first line\nsecond line");
        add("alice", "101", "");
        add("Carl", "300", "c");
        // "team" is created before "Friends" but comes after it in the saved file, so creation
        // order cannot pass for sorted order.
        ASSERT_NE(group_create("team").group, nullptr);
        ASSERT_NE(group_create("Friends").group, nullptr);
        join("team", "bob", "200");
        join("team", "Alice", "100");
        join("Friends", "Carl", "300");
        join("Friends", "alice", "101");
        join("Friends", "Alice", "100");
    }
};

TEST_F(BookFiles, SaveWritesSortedRecordsWithMembershipPositions)
{
    build_sample();
    // Alice is in both groups, so her position field is "1,2,", with a comma after the last number
    // too; bob, only in team, has "2,". Byte order puts capitals first, which is why "Carl" comes
    // before "alice" although a walk in name mode would put both spellings of Alice together.
    EXPECT_TRUE(book_save());
    // Friends is position 1, team position 2; records in byte order.
    EXPECT_EQ(file(kBookFile), "Alice^|^100^|^first line\nsecond line^|^1,2,^|^\n"
                               "Carl^|^300^|^c^|^1,^|^\n"
                               "alice^|^101^|^^|^1,^|^\n"
                               "bob^|^200^|^plain^|^2,^|^\n");
    // The line on which a name stands is the position the book records use, so the two files only
    // make sense together.
    EXPECT_EQ(file(kGroupsFile), "Friends\nteam\n");
    EXPECT_EQ(file(kSortBootupFile), "0\n");
}

TEST_F(BookFiles, SaveAndLoadRestoreTheSameBookInBothModes)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The fixture starts in mode 0, so the mode has to be set before the sample is built,
        // because the helpers insert by the current key.
        empty_book(mode);
        build_sample();
        const std::string before = picture();
        ASSERT_TRUE(book_save());
        quillon::touch_file(kInitAddressBookFile);
        // This also sets the mode back to 0. In the second round the picture can only match if
        // book_load takes mode 1 from the saved files.
        empty_book(0); // a new process knows nothing
        book_load();
        EXPECT_EQ(picture(), before);
        EXPECT_EQ(tree_faults(), std::vector<std::string>{});
        EXPECT_EQ(file(kSortStatusFile), mode == 1 ? "1\n" : "0\n");
        // The saved files stay for the next start.
        EXPECT_TRUE(quillon::file_exists(kBookFile));
        EXPECT_TRUE(quillon::file_exists(kGroupsFile));
        EXPECT_FALSE(quillon::file_exists(kInitAddressBookFile));
        // The second load runs without the marker file, which the first load removed, and must
        // still give the same book.
        empty_book(0);
        book_load();
        EXPECT_EQ(picture(), before);
    }
}

TEST_F(BookFiles, NumberModeFileHasTheNumberFirst)
{
    empty_book(1);
    add("Ann", "555", "d");
    ASSERT_TRUE(book_save());
    // Number and name change places in this mode, and nothing in the record says so; the key mode
    // saved beside it tells which field comes first. The position field is empty because there are
    // no groups.
    EXPECT_EQ(file(kBookFile), "555^|^Ann^|^d^|^^|^\n");
    EXPECT_EQ(file(kSortBootupFile), "1\n");
}

TEST_F(BookFiles, SaveWithoutGroupsRemovesTheGroupsFile)
{
    // A groups file left from an earlier save would bring the group "old" back at the next load,
    // so saving without groups has to remove it.
    quillon::write_file(kGroupsFile, "old\n");
    add("Ann", "1", "");
    ASSERT_TRUE(book_save());
    EXPECT_FALSE(quillon::file_exists(kGroupsFile));
}

TEST_F(BookFiles, LoadWithoutFilesGivesAnEmptyBookInNameMode)
{
    book_load();
    EXPECT_EQ(book_entry_count(), 0);
    EXPECT_EQ(book_key_mode(), 0);
    // Loading writes the current mode to the status file even when there was nothing to load.
    EXPECT_EQ(file(kSortStatusFile), "0\n");
}

TEST_F(BookFiles, SortRekeysAndKeepsEverything)
{
    build_sample();
    ASSERT_TRUE(book_sort("1"));
    EXPECT_EQ(book_key_mode(), 1);
    EXPECT_EQ(file(kSortStatusFile), "1\n");
    // The sort must leave no temporary files behind once it has succeeded.
    EXPECT_FALSE(quillon::file_exists(kTempBookFile));
    EXPECT_FALSE(quillon::file_exists(kTempGroupsFile));
    EXPECT_EQ(tree_faults(), std::vector<std::string>{});
    // Keyed by number now: walk order is by number.
    EXPECT_EQ(picture(), "mode 1\n"
                         "Alice|100|first line\nsecond line\n"
                         "alice|101|\n"
                         "bob|200|plain\n"
                         "Carl|300|c\n"
                         "group Friends: Alice/100 alice/101 Carl/300\n"
                         "group team: Alice/100 bob/200\n");
    // The book is in mode 1 already, and sorting to the current mode is refused.
    EXPECT_FALSE(book_sort("1"));
    // The text from the question mark on does not keep the word from being read as mode 0.
    ASSERT_TRUE(book_sort("0?from-page"));
    EXPECT_EQ(book_key_mode(), 0);
    EXPECT_EQ(file(kSortStatusFile), "0\n");
}

TEST_F(BookFiles, SortRefusesWordsAndMergesThatWouldLoseEntries)
{
    build_sample();
    const std::string before = picture();
    // "0" is refused here because the book is already in mode 0; none of these words may change
    // the book.
    for (const char* word : {"0", "2", "", "01", "x"})
        EXPECT_FALSE(book_sort(word)) << word;
    EXPECT_EQ(picture(), before);

    // Keyed by number, "Ann" and "ann" can both hold 555. Keyed by name they would be duplicates,
    // since letter case does not count, and one of them would be lost. The sort is refused as a
    // whole, and the entries, the membership and the mode stay as they were.
    empty_book(1);
    add("Ann", "555", "");
    add("ann", "555", "");
    ASSERT_NE(group_create("g").group, nullptr);
    join("g", "ann", "555");
    const std::string numbered = picture();
    EXPECT_FALSE(book_sort("0"));
    EXPECT_EQ(picture(), numbered);
    EXPECT_EQ(book_key_mode(), 1);
}

TEST_F(BookFiles, SortedRecordsStayWholeAndFollowByteOrder)
{
    const std::string text = "b^|^2^|^two\nlines^|^^|^\n"
                             "B^|^3^|^^|^1,^|^\n"
                             "ab^|^4^|^^|^^|^\n"
                             "abc^|^5^|^x^|^^|^\n"
                             "\xc3\xa9^|^6^|^^|^^|^\n"
                             "a^|^7^|^three\nline\ndescription^|^2,^|^\n";
    // Line breaks inside a description move with their record. Keys compare as unsigned bytes: "B"
    // (0x42) comes before "a" (0x61), a shorter key comes before a longer one that starts with it,
    // and the key starting with 0xC3 comes last. Comparing signed characters would put that one
    // first.
    EXPECT_EQ(sort_book_records(text), "B^|^3^|^^|^1,^|^\n"
                                       "a^|^7^|^three\nline\ndescription^|^2,^|^\n"
                                       "ab^|^4^|^^|^^|^\n"
                                       "abc^|^5^|^x^|^^|^\n"
                                       "b^|^2^|^two\nlines^|^^|^\n"
                                       "\xc3\xa9^|^6^|^^|^^|^\n");
}

TEST_F(BookFiles, DamagedFilesLoadWhatIsSound)
{
    // The blank line takes no position, so "three" is position 3.
    quillon::write_file(kGroupsFile, "one\ntwo\n\nthree\n");
    // Ann's "1,3," puts her in "one" and "three". The lines without enough separators are dropped.
    // Of Bob's positions, 7 is beyond the last group, 0, "x" and the empty one name no group, and
    // the repeated 2 counts once. The second Ann/1 is dropped together with its membership in
    // "two", and Long is dropped for its 300-character description.
    std::string book = "Ann^|^1^|^fine^|^1,3,^|^\n"
                       "no separators at all\n"
                       "Half^|^record without the rest\n"
                       "Bob^|^2^|^^|^7,0,x,,2,2,^|^\n"
                       "Ann^|^1^|^a duplicate^|^2,^|^\n"
                       "Long^|^3^|^" + std::string(300, 'd') + "^|^1,^|^\n"
                       "Nul\0x^|^4^|^^|^^|^\n"
                       "Cy^|^5^|^multi\nline cut short";
    book[book.find("Nul") + 3] = '\0';
    quillon::write_file(kBookFile, book);
    book_load();
    EXPECT_EQ(tree_faults(), std::vector<std::string>{});
    EXPECT_EQ(picture(), "mode 0\n"
                         "Ann|1|fine\n"
                         "Bob|2|\n"
                         "group one: Ann/1\n"
                         "group two: Bob/2\n"
                         "group three: Ann/1\n");
}

TEST_F(BookFiles, SaveFailsWhenTheBookCannotBeWritten)
{
    add("Ann", "1", "");
    ASSERT_TRUE(quillon::remove_file(kBookFile));
    // A directory in the file's place cannot be replaced by a file.
    ASSERT_TRUE(quillon::make_directories(std::string(kBookFile) + "/x"));
    EXPECT_FALSE(book_save());
    // The failed save must not cost the book in memory its entry.
    EXPECT_EQ(book_entry_count(), 1);
}

TEST_F(BookFiles, SaveFailsWhenTheGroupsCannotBeWritten)
{
    // The book file names groups by position: without the groups file the
    // next start would lose every membership, so this save is no success.
    add("Ann", "1", "");
    ASSERT_NE(group_create("team").group, nullptr);
    join("team", "Ann", "1");
    // A directory with something in it blocks the groups file, while the book file itself can
    // still be written.
    ASSERT_TRUE(quillon::make_directories(std::string(kGroupsFile) + "/x"));
    EXPECT_FALSE(book_save());
    EXPECT_EQ(picture(), "mode 0\nAnn|1|\ngroup team: Ann/1\n");
}

TEST_F(BookFiles, CsvExportSplitsTheNameAtItsFirstSpace)
{
    // "Mary" becomes the first name and "Ann Smith" the last. The carriage return and the line
    // feed each turn into a space, hence the two spaces in "two  lines", and the row stays on one
    // line. "Cher" has no space, so her last name is empty.
    add("Mary Ann Smith", "555", "two\r\nlines");
    add("Cher", "556", "");
    ASSERT_TRUE(book_export_csv("/var/run/export.csv"));
    EXPECT_EQ(file("/var/run/export.csv"), "Firstname,Lastname,Description,Phone-Number\r\n"
                                           "Cher,,,556\r\n"
                                           "Mary,Ann Smith,two  lines,555\r\n");
}

} // namespace
