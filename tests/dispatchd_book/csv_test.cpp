// CSV import and export inside the unit: the column map, quoting, the check
// pass and its markers, the import in both key modes, damaged uploads, and
// the export request with its time-out files.
#include <gtest/gtest.h>

#include "book_commands.h"
#include "book_test_support.h"
#include "csv.h"
#include "files.h"
#include "paths.h"
#include "unit_files.h"

using namespace dispatchd;
using book_test::empty_book;
using book_test::tree_faults;

namespace {

// An unreadable file gives a text of its own, so a file that is missing and one that is empty
// compare as different.
std::string file(const char* path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

// Uses entry_name and entry_number instead of key and other, so the layout is the same in both
// modes. The order is still that of the keys.
std::vector<std::string> entries()
{
    std::vector<std::string> out;
    book_walk([&](book_entry& e) { out.push_back(entry_name(e) + "|" + entry_number(e) + "|" + e.description); });
    return out;
}

TEST(CsvSplit, QuotesCommasAndTheColumnMap)
{
    struct Case {
        const char* line;
        CsvColumns map;
        CsvFields fields;
    };
    // The map has one place each for first name, last name, number and description, holding a
    // column counted from 1. With {2, 3, 1, -1}, "555,Ann,Lee" gives Ann, Lee, 555 and an empty
    // description; a column past the end of the line is empty too, as 9, 8 and 7 are in the last
    // row. A quote that is never closed takes the commas after it into its column.
    const std::vector<Case> cases = {
        {"Ann,Lee,555,\"with, comma\"", {1, 2, 3, 4}, {"Ann", "Lee", "555", "with, comma"}},
        {"555,Ann,Lee", {2, 3, 1, -1}, {"Ann", "Lee", "555", ""}},
        {"\"Say \"\"hi\"\"\",x,1,d", {1, 2, 3, 4}, {"Say \"hi\"", "x", "1", "d"}},
        {"a,,c,,e", {5, 4, 1, 3}, {"e", "", "a", "c"}},
        {"only one column", {1, 2, 3, 4}, {"only one column", "", "", ""}},
        {"\"unbalanced, quote,1,2", {1, 2, 3, 4}, {"unbalanced, quote,1,2", "", "", ""}},
        {"a,b,c,d", {-1, -1, -1, -1}, {"", "", "", ""}},
        {"a,b,c,d,e,f", {9, 8, 7, 6}, {"", "", "", "f"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_split_line(c.line, c.map), c.fields) << c.line;

    // The cut lengths, 49 and 199, are the longest texts that the book accepts for a key or other
    // text and for a description.
    CsvFields cut = csv_split_line(std::string(60, 'n') + ",x," + std::string(60, '1') + "," + std::string(300, 'd'),
                                   {1, 2, 3, 4});
    EXPECT_EQ(cut[kCsvFirstName].size(), 49u);
    EXPECT_EQ(cut[kCsvNumber].size(), 49u);
    EXPECT_EQ(cut[kCsvDescription].size(), 199u);
}

class CsvImport : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        // The book is global to the process, so it is emptied before each test; a test for number
        // mode empties it again with mode 1.
        UnitFixture::SetUp();
        empty_book(0);
    }
    void upload(const std::string& map, const std::string& csv)
    {
        // An empty map writes no format file, which is how a test asks for an import without one.
        if (!map.empty()) {
            ASSERT_TRUE(quillon::write_file(kCsvFormatFile, map));
        }
        ASSERT_TRUE(quillon::write_file(kCsvUpload, csv));
    }
};

TEST_F(CsvImport, ImportsMappedColumnsAndSkipsTheHeading)
{
    upload("1\n2\n3\n4\n", "First,Last,Number,Note\n"
                           "Ann,Lee,5551234,\"friend, old\"\n"
                           "Bob,,5550000,\"says \"\"hi\"\"\"\r\n"
                           "\n"
                           "Carl,Ray,+44 20,line\n");
    // The heading and the blank line give neither an entry nor an error marker. Other uploads here
    // start with data and have that first line imported, so the first line is not simply dropped.
    // An empty last name adds no trailing space to "Bob", and the quotes around hi each become a
    // space.
    import_address_book_csv(kCsvUpload);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Ann Lee|5551234|friend, old", "Bob|5550000|says  hi ",
                                                   "Carl Ray|+44 20|line"}));
    EXPECT_FALSE(quillon::file_exists(kCsvEmptyErrorMarker));
    EXPECT_FALSE(quillon::file_exists(kCsvSpaceErrorMarker));
}

TEST_F(CsvImport, MapWithTheNumberFirstAndNoDescription)
{
    upload("2\n3\n1\n-1\n", "5551234,Ann,Lee,ignored\n");
    import_address_book_csv(kCsvUpload);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Ann Lee|5551234|"}));
}

TEST_F(CsvImport, NumberModeKeysByNumber)
{
    empty_book(1);
    upload("1\n2\n3\n4\n", "Ann,Lee,200,\nBob,Ray,100,\n");
    import_address_book_csv(kCsvUpload);
    // The lines come in the order 200, 100; the walk gives 100 first because the number is the
    // key.
    EXPECT_EQ(entries(), (std::vector<std::string>{"Bob Ray|100|", "Ann Lee|200|"}));
    EXPECT_EQ(book_lookup("Bob Ray", "100")->key, "100");
}

TEST_F(CsvImport, AFailedCheckImportsNothing)
{
    struct Case {
        const char* csv;
        const char* marker;
    };
    // Three of the uploads begin with a good line, so a count of zero shows that the whole file is
    // checked before anything is stored. A missing first name or number sets one marker, a leading
    // space in either sets the other.
    for (auto c : {Case{"Ann,Lee,1,\nBob,Ray,,\n", kCsvEmptyErrorMarker},
                   Case{"Ann,Lee,1,\n,Ray,2,\n", kCsvEmptyErrorMarker},
                   Case{"Ann,Lee,1,\n Bob,Ray,2,\n", kCsvSpaceErrorMarker},
                   Case{"Ann,Lee, 1,\n", kCsvSpaceErrorMarker}}) {
        // Markers outlive a round of the loop, and one left by an earlier row would satisfy the
        // check for a later one.
        quillon::remove_file(kCsvEmptyErrorMarker);
        quillon::remove_file(kCsvSpaceErrorMarker);
        upload("1\n2\n3\n4\n", c.csv);
        import_address_book_csv(kCsvUpload);
        EXPECT_EQ(book_entry_count(), 0) << c.csv;
        EXPECT_TRUE(quillon::file_exists(c.marker)) << c.csv;
        // The rejected upload is emptied, not removed; a removed file would read as "<absent>".
        EXPECT_EQ(file(kCsvUpload), "") << c.csv;
    }
}

TEST_F(CsvImport, WithoutAMapNothingIsImported)
{
    upload("", "Ann,Lee,1,\n");
    import_address_book_csv(kCsvUpload);
    EXPECT_EQ(book_entry_count(), 0);
}

TEST_F(CsvImport, DamagedUploadsNeverHalfImportOrBreakTheBook)
{
    std::string csv = "Ann,Lee,1,ok\n";
    csv += "Nul" + std::string(1, '\0') + "x,Lee,2,\n";       // cut at the NUL: no number
    upload("1\n2\n3\n4\n", csv);
    import_address_book_csv(kCsvUpload);
    EXPECT_EQ(book_entry_count(), 0);
    EXPECT_TRUE(quillon::file_exists(kCsvEmptyErrorMarker));

    csv = "Ann,Lee,1,ok\n";
    csv += "Long," + std::string(3000, 'x') + ",2,\n"; // cut to the line limit: no number left
    csv += "Sep^|^arated,x,3,desc\n";                  // refused by the book
    csv += "Ann,Lee,1,again\n";                        // a duplicate
    csv += "\"Open quote,x,4,d\n";                     // everything is one column: no number
    upload("1\n2\n3\n4\n", csv);
    quillon::remove_file(kCsvEmptyErrorMarker);
    import_address_book_csv(kCsvUpload);
    EXPECT_TRUE(quillon::file_exists(kCsvEmptyErrorMarker));
    EXPECT_EQ(book_entry_count(), 0);

    // Without the lines that lack a number the check passes. The text refused by the book and the
    // duplicate are then skipped one by one, and the first line keeps its description "ok" instead
    // of taking "again".
    upload("1\n2\n3\n4\n", "Ann,Lee,1,ok\nSep^|^arated,x,3,desc\nAnn,Lee,1,again\n");
    quillon::remove_file(kCsvEmptyErrorMarker);
    import_address_book_csv(kCsvUpload);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Ann Lee|1|ok"}));
    EXPECT_EQ(tree_faults(), std::vector<std::string>{});
}

TEST_F(CsvImport, TwentyThousandLinesUpToTheLimit)
{
    std::string csv;
    for (int i = 0; i < 20005; ++i)
        csv += "n" + std::to_string(i) + ",x," + std::to_string(100000 + i) + ",\n";
    upload("1\n2\n3\n4\n", csv);
    import_address_book_csv(kCsvUpload);
    // Reaching the limit does not undo the import: the entries stored before it stay, and the
    // lines beyond it are left out.
    EXPECT_EQ(book_entry_count(), kBookMaxEntries);
}

TEST_F(CsvImport, ExportKeepsTheTimeOutAndRunsThePacker)
{
    ASSERT_TRUE(quillon::write_file(kHttpTimeoutFile, "120\n"));
    ASSERT_NE(book_insert("Mary Ann", "5", "").node, nullptr);
    // Starts as true so that the later check proves the call itself cleared it.
    bool fatal = true;
    EXPECT_EQ(export_address_book_csv(fatal), "/var/run/QN_Address_Book.csv");
    EXPECT_FALSE(fatal);
    EXPECT_EQ(file(kHttpTimeoutFile), "3600\n");
    // The previous time-out is kept in a second file while the first one holds the longer value.
    EXPECT_EQ(file(kSavedHttpTimeoutFile), "120\n");
    EXPECT_EQ(file(kCsvExportLocationFile), "/var/run/QN_Address_Book.csv\n");
    // The name is split at its space into two columns, and the description comes before the
    // number, even when it is empty.
    EXPECT_EQ(file(kCsvExportFile), "Firstname,Lastname,Description,Phone-Number\r\nMary,Ann,,5\r\n");
}

TEST_F(CsvImport, AnExportedBookImportsBackWithItsCommas)
{
    ASSERT_NE(book_insert("Ann Lee", "5551234", "friend, from work").node, nullptr);
    ASSERT_NE(book_insert("Smith, Jo", "5550001", "says \"hi\", often").node, nullptr);
    ASSERT_NE(book_insert("Carl", "+44 20", "two\nlines").node, nullptr);
    bool fatal = true;
    ASSERT_EQ(export_address_book_csv(fatal), kCsvExportFile);
    // Only values with a comma or a quote are put in quotes, with inner quotes doubled. "Smith,
    // Jo" is split at the space, so the comma stays with the first name as "Smith,". The line
    // break in Carl's description becomes a space, which keeps each entry on one line.
    EXPECT_EQ(file(kCsvExportFile), "Firstname,Lastname,Description,Phone-Number\r\n"
                                    "Ann,Lee,\"friend, from work\",5551234\r\n"
                                    "Carl,,two lines,+44 20\r\n"
                                    "\"Smith,\",Jo,\"says \"\"hi\"\", often\",5550001\r\n");

    // Emptied first, so that the entries compared below can only come from the import.
    empty_book(0);
    // The export's columns: first name, last name, description, number.
    upload("1\n2\n4\n3\n", file(kCsvExportFile));
    import_address_book_csv(kCsvUpload);
    // The import turns quotes into spaces; commas come back as they were.
    EXPECT_EQ(entries(), (std::vector<std::string>{"Ann Lee|5551234|friend, from work", "Carl|+44 20|two lines",
                                                   "Smith, Jo|5550001|says  hi , often"}));
    EXPECT_FALSE(quillon::file_exists(kCsvEmptyErrorMarker));
    EXPECT_FALSE(quillon::file_exists(kCsvSpaceErrorMarker));
}

TEST_F(CsvImport, AnExportThatCannotBeWrittenNamesNoFile)
{
    // A directory in the place of the export file makes opening it for writing fail, whatever
    // rights the test runs with.
    ASSERT_TRUE(quillon::make_directories(std::string(kCsvExportFile) + "/x"));
    bool fatal = true;
    EXPECT_EQ(export_address_book_csv(fatal), "");
    EXPECT_FALSE(fatal);
}

TEST_F(CsvImport, ExportWithoutATimeOutFile)
{
    quillon::remove_file(kHttpTimeoutFile);
    quillon::remove_file(kSavedHttpTimeoutFile);
    bool fatal = true;
    EXPECT_EQ(export_address_book_csv(fatal), "/var/run/QN_Address_Book.csv");
    EXPECT_FALSE(fatal);
    // With no earlier time-out there is nothing to keep, so no saved file may appear, yet the
    // longer time-out is still written.
    EXPECT_FALSE(quillon::file_exists(kSavedHttpTimeoutFile));
    EXPECT_EQ(file(kHttpTimeoutFile), "3600\n");
}

} // namespace
