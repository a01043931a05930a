// The address book and groups over the real administration socket: dispatchd
// runs in the unit (with a modemd double), and every command goes through
// UDP 20205 as a page would send it; lists are read back from the response
// file byte for byte. Saving, SIGUSR1, restarts in both key modes, the sort
// and the CSV requests are exercised through the same socket.
#include <gtest/gtest.h>

#include <csignal>

#include "admin_client.h"
#include "files.h"
#include "unit_test_support.h"

namespace {

// A list command answers with this path and not with the data, so the reply and the file have to
// be read together.
constexpr const char* kResponse = "/var/run/RESPONSE_FILE";
constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";

std::string file(const std::string& path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

// Builds one list record as the daemon writes it. The leading count covers the three fields in
// bytes plus 12 for the four separators of three characters, but not its own digits. For bob,
// 5550000 and no description it is 3 + 7 + 0 + 12 = 22, giving "22^|^bob^|^5550000^|^^|^".
std::string record(const std::string& name, const std::string& number, const std::string& description)
{
    return std::to_string(name.size() + number.size() + description.size() + 12) + "^|^" + name + "^|^" + number +
           "^|^" + description + "^|^";
}

// Builds the closing element of an entry list, with its own length in front, again without the
// digits of that length. For n = 2 the text has 17 characters, so the result is
// "17^|^MAX_ELEMENTS=2"; for n = 25 the length becomes 18.
std::string trailer(int n)
{
    std::string text = "^|^MAX_ELEMENTS=" + std::to_string(n);
    return std::to_string(text.size()) + text;
}

// Each test talks to a daemon of its own, started in SetUp and killed in TearDown. The book lives
// in that process between commands, so only what was saved to the files outlasts a restart within
// a test.
class BookProtocol : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        ASSERT_TRUE(client_.valid());
        ASSERT_TRUE(start());
    }
    void TearDown() override { daemon_.stop(SIGKILL); }

    // Waiting for the port is part of starting: a datagram sent before the daemon has bound its
    // socket would be lost, and the first command would go unanswered.
    bool start() { return daemon_.start({"/bin/dispatchd"}, kErrorLog) && unit_test::wait_for_admin_port(); }
    // Stops with SIGTERM, unlike the SIGKILL used for the crash tests, and leaves the files in
    // place for the new process to load.
    void restart()
    {
        daemon_.stop(SIGTERM);
        ASSERT_TRUE(start());
    }

    // A missing reply turns into a text that no expectation contains, so it fails as an ordinary
    // mismatch that names the cause.
    std::string send(const std::string& command)
    {
        auto reply = client_.request(command);
        return reply ? *reply : "<no reply>";
    }
    // A list command: its reply must be the response file, whose bytes come back.
    std::string list(const std::string& command)
    {
        // The reply is checked first because the response file may still hold the bytes of an
        // earlier list. Any other reply comes back in brackets, so a failure shows what the daemon
        // really said.
        std::string reply = send(command);
        if (reply != kResponse)
            return "<reply " + reply + ">";
        return file(kResponse);
    }

    unit_test::AdminClient client_;
    unit_test::Program daemon_;
};

TEST_F(BookProtocol, AddListSearchAndCount)
{
    EXPECT_EQ(send("add-sms phone_book Ann Lee^|^5551234^|^friend, old^|^"), "SUCCESS");
    EXPECT_EQ(send("add-sms phone_book bob^|^5550000^|^^|^"), "SUCCESS");
    // Same number and the same name apart from letter case make a duplicate; the different
    // description does not matter.
    EXPECT_EQ(send("add-sms phone_book ann lee^|^5551234^|^^|^"), "ERROR:Duplicates exits already");
    EXPECT_EQ(send("get-sms total-entries phone_book^|^"), "2");
    EXPECT_EQ(list("get-sms phone_book 1^|^"),
              record("Ann Lee", "5551234", "friend, old") + record("bob", "5550000", "") + trailer(2));
    // The search takes the start of a name without regard to letter case, and the total counts the
    // matches, here 1, not the 2 entries in the book.
    EXPECT_EQ(list("get-sms phone_book BO^|^1^|^"), record("bob", "5550000", "") + trailer(1));
    // Two kinds of miss have different replies. No name in the book starts with "z", while "bob"
    // shares the first letter of "bx" but does not match it in full.
    EXPECT_EQ(send("get-sms phone_book zz^|^1^|^"), "ERROR");
    EXPECT_EQ(send("get-sms phone_book bx^|^1^|^"), "ERROR:Search is Unsuccesful.");
    // A lookup by number writes a plainer format: no leading length and no total, just the three
    // fields and a line break.
    EXPECT_EQ(list("get-sms phone_number 5551234^|^"), "Ann Lee^|^5551234^|^friend, old^|^\n");
    EXPECT_EQ(send("get-sms phone_number 999^|^"), "ERROR");
    // Without the closing separator the start position is not accepted.
    EXPECT_EQ(send("get-sms phone_book 1"), "Invalid String to Parse");
}

TEST_F(BookProtocol, PagesOfTwentyFiveEntries)
{
    // The zero-padded names sort in the same order as the counter, n01 to n25, so the expected
    // page can be built by counting.
    for (int i = 1; i <= 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%02d", i);
        ASSERT_EQ(send(std::string("add-sms phone_book ") + name + "^|^" + std::to_string(i) + "^|^d^|^"), "SUCCESS");
    }
    std::string expected;
    // A page holds ten entries, so start 11 gives n11 to n20, while the total still covers the
    // whole book.
    for (int i = 11; i <= 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%02d", i);
        expected += record(name, std::to_string(i), "d");
    }
    EXPECT_EQ(list("get-sms phone_book 11^|^"), expected + trailer(25));
    // Later pages of a search carry the total of its first page.
    EXPECT_NE(list("get-sms phone_book n^|^1^|^").find(trailer(25)), std::string::npos);
    // "n2" matches only the six names n20 to n25, so start 11 lies past the last match and no
    // record is written. The total is nevertheless 25, left over from the first page of the search
    // for "n" just above; the order of these two requests matters.
    EXPECT_EQ(list("get-sms phone_book n2^|^11^|^"), trailer(25));
}

TEST_F(BookProtocol, FieldsOverTheLimitsChangeNothing)
{
    // These lengths are one past what is accepted: 50 characters for a name, a number or a group
    // name, and 200 for a description. The last check of the test passes with 49 and 199, which
    // pins the limits from the other side.
    const std::string n50(50, 'n');
    const std::string d200(200, 'd');
    EXPECT_EQ(send("add-sms phone_book " + n50 + "^|^1^|^^|^"), "ERROR");
    EXPECT_EQ(send("add-sms phone_book a^|^" + n50 + "^|^^|^"), "ERROR");
    EXPECT_EQ(send("add-sms phone_book a^|^1^|^" + d200 + "^|^"), "ERROR");
    EXPECT_EQ(send("add-sms groups " + n50 + "^|^[null]^|^"), "ERROR");
    // The refused commands must not have stored a shortened entry or group.
    EXPECT_EQ(send("get-sms total-entries phone_book^|^"), "0");
    EXPECT_EQ(send("get-sms total-entries groups^|^"), "0");
    EXPECT_EQ(send("add-sms phone_book " + std::string(49, 'n') + "^|^1^|^" + std::string(199, 'd') + "^|^"),
              "SUCCESS");
}

TEST_F(BookProtocol, EditAndDelete)
{
    send("add-sms phone_book Ann^|^1^|^a^|^");
    send("add-sms phone_book Bob^|^2^|^b^|^");
    send("add-sms phone_book Cy^|^3^|^c^|^");
    EXPECT_EQ(send("edit-sms phone_book Ann^|^1^|^Ann^|^1^|^new^|^"), "SUCCESS");
    // Changing the name or number moves the entry to a new key, so the old pair no longer exists
    // for the next command.
    EXPECT_EQ(send("edit-sms phone_book Ann^|^1^|^Anna^|^11^|^moved^|^"), "SUCCESS");
    EXPECT_EQ(send("edit-sms phone_book Ann^|^1^|^X^|^9^|^x^|^"), "ERROR:Edit Failed");
    // Bob/2 is another entry, and an edit may not land on a key already in use.
    EXPECT_EQ(send("edit-sms phone_book Anna^|^11^|^Bob^|^2^|^x^|^"), "ERROR:Edit Failed");
    // The new description is missing, so the command is refused for its form, with a different
    // reply from that of an edit that was tried and failed.
    EXPECT_EQ(send("edit-sms phone_book Anna^|^11^|^Anna^|^"), "ERROR");
    // Only the letter case of the name changes: the entry is changed where it is.
    EXPECT_EQ(send("edit-sms phone_book Cy^|^3^|^CY^|^3^|^c^|^"), "SUCCESS");
    // This puts the old spelling back, which the list further down expects.
    EXPECT_EQ(send("edit-sms phone_book CY^|^3^|^Cy^|^3^|^c^|^"), "SUCCESS");
    EXPECT_EQ(send("edit-sms phone_book Bob^|^2^|^Bob^|^2^|^" + std::string(200, 'd') + "^|^"), "ERROR");
    EXPECT_EQ(list("get-sms phone_book 1^|^"),
              record("Anna", "11", "moved") + record("Bob", "2", "b") + record("Cy", "3", "c") + trailer(3));
    // The second pair is missing: the first is deleted, the third is not reached.
    EXPECT_EQ(send("del-sms phone_book Anna^|^11^|^Nobody^|^0^|^Cy^|^3^|^"), "ERROR:Element Not Found");
    EXPECT_EQ(list("get-sms phone_book 1^|^"), record("Bob", "2", "b") + record("Cy", "3", "c") + trailer(2));
    EXPECT_EQ(send("del-sms phone_book Bob^|^2^|^Cy^|^3^|^"), "SUCCESS");
    EXPECT_EQ(send("get-sms total-entries phone_book^|^"), "0");
}

TEST_F(BookProtocol, GroupsAndMembers)
{
    send("add-sms phone_book Ann^|^1^|^^|^");
    send("add-sms phone_book bob^|^2^|^^|^");
    send("add-sms phone_book Cy^|^3^|^^|^");
    EXPECT_EQ(send("add-sms groups beta^|^Ann^|^1^|^Cy^|^3^|^"), "SUCCESS");
    // The word [null] in place of the pairs takes in each entry of the book at that moment.
    EXPECT_EQ(send("add-sms groups Alpha^|^[null]^|^"), "SUCCESS");
    EXPECT_EQ(send("add-sms groups gamma^|^"), "SUCCESS");
    EXPECT_EQ(send("add-sms groups ALPHA^|^"), "ERROR:Group Already exists with the name");
    // Group lists have their own format: one name per line and a plain total as the last line,
    // without length prefixes.
    EXPECT_EQ(list("get-sms groups 1^|^"), "Alpha\nbeta\ngamma\nMAX_ELEMENTS=3\n");
    // Leaving out the start position gives the same page as start 1.
    EXPECT_EQ(list("get-sms groups "), "Alpha\nbeta\ngamma\nMAX_ELEMENTS=3\n");
    EXPECT_EQ(send("get-sms total-entries groups^|^"), "3");

    EXPECT_EQ(list("get-sms group beta^|^1^|^"), record("Ann", "1", "") + record("Cy", "3", "") + trailer(2));
    // For an unknown group the reply is the bare word and not the path of the response file, so
    // this uses send and not list.
    EXPECT_EQ(send("get-sms group nosuch^|^1^|^"), "SUCCESS");

    EXPECT_EQ(send("add-sms group beta^|^bob^|^2^|^"), "SUCCESS");
    EXPECT_EQ(send("add-sms group beta^|^bob^|^2^|^"), "ERROR:Contact is already in  the group");
    EXPECT_EQ(send("add-sms group beta^|^bob^|^9^|^"), "ERROR");
    EXPECT_EQ(send("add-sms group nosuch^|^bob^|^2^|^"), "ERROR:Search is Insucessfull");
    // Fields after the description name groups that the new entry joins.
    EXPECT_EQ(send("add-sms phone_book Dee^|^4^|^^|^gamma^|^"), "SUCCESS");
    // The entry is stored and joins gamma before the missing group is met, and the error undoes
    // neither step; the next list shows Eve in gamma.
    EXPECT_EQ(send("add-sms phone_book Eve^|^5^|^^|^gamma^|^nosuch^|^"), "ERROR:Group name doesnot exist");
    EXPECT_EQ(list("get-sms group gamma^|^1^|^"), record("Dee", "4", "") + record("Eve", "5", "") + trailer(2));

    // Zed is not in the group, yet removing him does not count as a failure.
    EXPECT_EQ(send("del-sms group beta^|^Ann^|^1^|^Zed^|^0^|^"), "SUCCESS");
    EXPECT_EQ(send("del-sms group nosuch^|^Ann^|^1^|^"), "ERROR:Search is Insucessfull");
    EXPECT_EQ(list("get-sms group beta^|^1^|^"), record("bob", "2", "") + record("Cy", "3", "") + trailer(2));

    // An edited entry keeps its memberships; a deleted one leaves every group.
    EXPECT_EQ(send("edit-sms phone_book Cy^|^3^|^Cyd^|^33^|^^|^"), "SUCCESS");
    EXPECT_EQ(list("get-sms group beta^|^1^|^"), record("bob", "2", "") + record("Cyd", "33", "") + trailer(2));
    EXPECT_EQ(send("del-sms phone_book bob^|^2^|^"), "SUCCESS");
    EXPECT_EQ(list("get-sms group beta^|^1^|^"), record("Cyd", "33", "") + trailer(1));
    // Alpha was filled with Ann, bob and Cy. It shows bob's deletion and Cy's new name, but not
    // Dee and Eve, who were added to the book after the group was made.
    EXPECT_EQ(list("get-sms group Alpha^|^1^|^"), record("Ann", "1", "") + record("Cyd", "33", "") + trailer(2));

    // A group cannot be renamed to another letter case of its own name, because its present name
    // already counts as taken.
    EXPECT_EQ(send("edit-sms groups Alpha^|^alpha^|^"), "ERROR:Group Already exists with the name");
    EXPECT_EQ(send("edit-sms groups nosuch^|^x^|^"), "ERROR:Group Doesnot Exist");
    EXPECT_EQ(send("edit-sms groups Alpha^|^"), "ERROR");
    // The group keeps its members under the new name but moves from first to last place in the
    // sorted list.
    EXPECT_EQ(send("edit-sms groups Alpha^|^zeta^|^"), "SUCCESS");
    EXPECT_EQ(list("get-sms groups 1^|^"), "beta\ngamma\nzeta\nMAX_ELEMENTS=3\n");
    EXPECT_EQ(list("get-sms group zeta^|^1^|^"), record("Ann", "1", "") + record("Cyd", "33", "") + trailer(2));
    // The unknown name in the middle does not stop the command, and zeta after it is deleted too.
    // Deleting entries behaves differently: there the first missing pair ends the run.
    EXPECT_EQ(send("del-sms groups beta^|^nosuch^|^zeta^|^"), "SUCCESS");
    EXPECT_EQ(list("get-sms groups 1^|^"), "gamma\nMAX_ELEMENTS=1\n");
}

TEST_F(BookProtocol, GroupPagesAndTheFiftyGroupLimit)
{
    for (int i = 1; i <= 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "g%02d", i);
        ASSERT_EQ(send(std::string("add-sms groups ") + name + "^|^"), "SUCCESS");
    }
    // The group past the limit is answered with the dispatcher's default status, not with a text
    // about the limit.
    EXPECT_EQ(send("add-sms groups extra^|^"), "Invalid String to Parse");
    // Renaming adds no group, so it still works at the limit. It also moves the group from first
    // to last place, which shifts the others up by one.
    EXPECT_EQ(send("edit-sms groups g01^|^z01^|^"), "SUCCESS");
    EXPECT_EQ(send("get-sms total-entries groups^|^"), "50");
    std::string expected;
    for (int i = 16; i <= 21; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "g%02d", i);
        expected += std::string(name) + "\n";
    }
    // Position 1 is now g02, so start 15 (positions 15 to 20) lists g16 to g21.
    EXPECT_EQ(list("get-sms groups 15^|^"), expected + "MAX_ELEMENTS=50\n");
}

TEST_F(BookProtocol, SavedBookSurvivesRestartAndSortInBothModes)
{
    // The description spans three lines, so a save or load that took each line break for the end
    // of a record would break this entry.
    send("add-sms phone_book Zoe^|^300^|^line one\nline two\nline three^|^");
    send("add-sms phone_book adam^|^200^|^^|^");
    send("add-sms phone_book Bea^|^100^|^b^|^");
    send("add-sms groups team^|^Zoe^|^300^|^adam^|^200^|^");
    send("add-sms groups all^|^[null]^|^");
    // By name the order ignores letter case, so adam comes before Bea, where byte order would put
    // him last. By number it is 100, 200, 300, so Bea comes first. The two orders differ, which
    // makes the key mode visible in a list; the name stays the first field of a record in both.
    const std::string book_by_name = record("adam", "200", "") + record("Bea", "100", "b") +
                                     record("Zoe", "300", "line one\nline two\nline three") + trailer(3);
    const std::string book_by_number = record("Bea", "100", "b") + record("adam", "200", "") +
                                       record("Zoe", "300", "line one\nline two\nline three") + trailer(3);
    // adam comes before Zoe both by name and by number, so one expected text serves both modes.
    const std::string team = record("adam", "200", "") + record("Zoe", "300", "line one\nline two\nline three");
    ASSERT_EQ(list("get-sms phone_book 1^|^"), book_by_name);

    EXPECT_EQ(send("save-address-book ^|^"), "SUCCESS");
    restart();
    EXPECT_EQ(list("get-sms phone_book 1^|^"), book_by_name);
    EXPECT_EQ(list("get-sms groups 1^|^"), "all\nteam\nMAX_ELEMENTS=2\n");
    EXPECT_EQ(list("get-sms group team^|^1^|^"), team + trailer(2));
    EXPECT_NE(file("/var/AddressBook/Address_Book"), "");

    EXPECT_EQ(send("sort-address-book 1^|^"), "SUCCESS");
    // Asking for the mode the book is already in is refused.
    EXPECT_EQ(send("sort-address-book 1^|^"), "ERROR");
    EXPECT_EQ(file("/var/AddressBook/sort_status"), "1\n");
    EXPECT_EQ(list("get-sms phone_book 1^|^"), book_by_number);
    // In number mode the same search command matches the start of the number, so "2" finds adam at
    // 200.
    EXPECT_EQ(list("get-sms phone_book 2^|^1^|^"), record("adam", "200", "") + trailer(1));

    // Saved by signal this time.
    ::kill(daemon_.pid(), SIGUSR1);
    ASSERT_TRUE(unit_test::wait_for_path("/var/AddressBook/Address_Book"));
    // The signal brings no reply, so the test has to watch the files. The book file exists since
    // the first save and cannot show that a new one has finished. The saved key mode can: the
    // first save wrote 0, and it turns to 1 only with this save. Restarting earlier could load the
    // old book.
    ASSERT_TRUE(unit_test::wait_until([] { return file("/var/AddressBook/sort_bootup") == "1\n"; }));
    restart();
    EXPECT_EQ(list("get-sms phone_book 1^|^"), book_by_number);
    EXPECT_EQ(list("get-sms group team^|^1^|^"), team + trailer(2));
    EXPECT_EQ(list("get-sms group all^|^1^|^"),
              record("Bea", "100", "b") + record("adam", "200", "") +
                  record("Zoe", "300", "line one\nline two\nline three") + trailer(3));
}

// A crash after a restart, without a save in between, must not lose the book:
// every start loads the last saved one.
TEST_F(BookProtocol, SavedBookSurvivesTwoKilledRestartsWithoutASave)
{
    send("add-sms phone_book Ann^|^100^|^d^|^^|^");
    send("add-sms phone_book Bob^|^200^|^^|^^|^");
    ASSERT_EQ(send("add-sms groups team^|^Ann^|^100^|^"), "SUCCESS");
    ASSERT_EQ(send("save-address-book ^|^"), "SUCCESS");
    const std::string book = list("get-sms phone_book 1^|^");
    const std::string team = list("get-sms group team^|^1^|^");
    // Pins the starting list to known records; otherwise two equal error texts could pass for a
    // restored book in the rounds below.
    ASSERT_EQ(book, record("Ann", "100", "d") + record("Bob", "200", "") + trailer(2));

    // The first round shows that the saved book is loaded, the second that loading it left the
    // files in place for another start.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        daemon_.stop(SIGKILL); // killed with the book loaded and nothing saved since
        ASSERT_TRUE(start());
        EXPECT_EQ(list("get-sms phone_book 1^|^"), book);
        EXPECT_EQ(list("get-sms groups 1^|^"), "team\nMAX_ELEMENTS=1\n");
        EXPECT_EQ(list("get-sms group team^|^1^|^"), team);
    }
    // Unsaved changes are not in the files: the next start has the saved book.
    send("add-sms phone_book Cid^|^300^|^^|^^|^");
    daemon_.stop(SIGKILL);
    ASSERT_TRUE(start());
    EXPECT_EQ(list("get-sms phone_book 1^|^"), book);
}

TEST_F(BookProtocol, BookFullAtTwentyThousandStillEdits)
{
    std::string csv;
    // Row 5 reads "n5,x,100005," and becomes the entry "n5 x" with number 100005 and no
    // description; the edit below relies on that joined name.
    for (int i = 0; i < 20000; ++i)
        csv += "n" + std::to_string(i) + ",x," + std::to_string(100000 + i) + ",\n";
    ASSERT_TRUE(quillon::write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n"));
    ASSERT_TRUE(quillon::write_file("/var/run/AddressBook.csv", csv));
    // The reply is not checked here; the entry count that follows shows whether the import worked.
    send("CSVFILE");
    EXPECT_EQ(send("get-sms total-entries phone_book^|^"), "20000");
    // After the import the CSV file is still there but empty, while the format file is gone.
    EXPECT_EQ(file("/var/run/AddressBook.csv"), "");
    EXPECT_FALSE(quillon::file_exists("/var/run/csv_frmt.dat"));
    EXPECT_EQ(send("add-sms phone_book more^|^1^|^^|^"),
              "ERROR:Maximum of 20,000 entries in Address Book has reached");
    // The edit changes both name and number, so the entry moves to a new key. That must work in a
    // full book, where adding an entry is refused, and the count must stay at 20000.
    EXPECT_EQ(send("edit-sms phone_book n5 x^|^100005^|^renamed^|^7^|^^|^"), "SUCCESS");
    EXPECT_EQ(list("get-sms phone_number 7^|^"), "renamed^|^7^|^^|^\n");
    EXPECT_EQ(send("get-sms total-entries phone_book^|^"), "20000");
}

TEST_F(BookProtocol, CsvExportOverTheSocket)
{
    send("add-sms phone_book Mary Ann Smith^|^555^|^note^|^");
    // Gives the export a timeout value to replace; the checks below expect 3600 in this file and
    // the earlier 300 kept in the second one.
    quillon::write_file("/var/config/httptimeout", "300\n");
    // The reply is the path of the finished file, not its contents.
    EXPECT_EQ(send("CSVEXPORT"), "/var/run/QN_Address_Book.csv");
    EXPECT_EQ(file("/var/run/QN_Address_Book.csv"),
              "Firstname,Lastname,Description,Phone-Number\r\nMary,Ann Smith,note,555\r\n");
    EXPECT_EQ(file("/var/config/httptimeout"), "3600\n");
    EXPECT_EQ(file("/var/config/tmp_httptimeout"), "300\n");
}

} // namespace
