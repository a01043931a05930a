// The inbox database: creation, storing with the duplicate check, trimming,
// the count file, display pages, clearing, schema upgrade, legacy import and
// the restore from the flash archive.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "byteorder.h"
#include "files.h"
#include "inbox_db.h"
#include "nonpolling_recv_api.h"
#include "parsing.h"
#include "process.h"
#include "vaultd_test_support.h"

using namespace vaultd_test;

namespace {

// Runs each test against process-wide vaultd state, so SetUp closes both databases before the
// files are reset; otherwise a connection from the previous test could still be open on files that
// the reset replaces. The inbox is left closed here, because several tests must first lay out an
// old database, a legacy file or an archive for inbox_open() to find.
class InboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vaultd::inbox_close();
        vaultd::undelivered_table_close();
        // With delivery active a stored message gets status '1', as the non-polling tests show;
        // the rows expected here carry '0'.
        vaultd::set_nonpolling_active(false);
        vaultd::reset_delivery_state();
        reset_inbox_files();
    }
    void TearDown() override
    {
        vaultd::inbox_close();
        vaultd::undelivered_table_close();
    }
    // Called by the tests themselves and not from SetUp, so that each decides what lies in
    // /var/Inbox when the open runs its upgrade, import or restore.
    void open_inbox() { ASSERT_TRUE(vaultd::inbox_open()); }
};

// Decodes the count file: 32 bytes holding eight big-endian signed 32-bit numbers, one for each
// modem slot. Slots count from zero like the first argument of store(), while the modem_index
// column counts from one.
std::vector<std::int32_t> count_slots()
{
    std::string data;
    EXPECT_TRUE(quillon::read_file("/var/run/inbox_count", data));
    EXPECT_EQ(data.size(), 32u);
    std::vector<std::int32_t> slots;
    // The bound i + 4 <= size keeps a short file from being read past its end; it yields fewer
    // slots, and the comparison in the calling test then fails. With 32 bytes the last value
    // starts at offset 28.
    for (size_t i = 0; i + 4 <= data.size(); i += 4)
        slots.push_back(quillon::get_be32s(reinterpret_cast<const unsigned char*>(data.data() + i)));
    return slots;
}

// SQLite keeps the statement as written except for its first two words.
std::string table_statement(std::string sql)
{
    // rfind with position 0 is a prefix test. Twelve characters are replaced, so the space before
    // the table name stays and the result reads "create table inbox".
    if (sql.rfind("CREATE TABLE ", 0) == 0)
        sql.replace(0, 12, "create table");
    return sql;
}

TEST_F(InboxTest, NewInboxIsCreatedWithTheTableStatementOtherProgramsRead)
{
    open_inbox();
    Rows rows = query("/var/Inbox/Inbox.db", "select name, sql from sqlite_master where type='table'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "inbox");
    // The whole statement is compared, spacing included. The upgrade writes the same seven columns
    // with different spacing, so the two expected texts cannot be swapped.
    EXPECT_EQ(table_statement(rows[0][1]), "create table inbox (modem_index INTEGER, number varchar(60),iDate "
                                           "datetime, iTime datetime, sms_txt varchar(281), status varchar(4),"
                                           "enc_type INTEGER)");
    EXPECT_EQ(count_slots(), std::vector<std::int32_t>(8, 0));
    EXPECT_TRUE(flash_calls().empty());
}

// A message counts as a duplicate only when modem, number, date, time and text all match; the
// stores below vary one of these at a time. Eight stores leave five rows, because the repeat, the
// empty text and the overlong text are dropped.
TEST_F(InboxTest, SameMessageTwiceIsStoredOnceAndOtherMessagesAreKept)
{
    open_inbox();
    store(0, "+4911", "24/05/01", "10:00:00", "hello");
    store(0, "+4911", "24/05/01", "10:00:00", "hello");          // the modem delivered it twice
    store(0, "+4911", "24/05/01", "10:00:00", "hello again");    // same moment, other text
    store(1, "+4911", "24/05/01", "10:00:00", "hello");          // same text on another modem
    // Quotes and a semicolon in the text must come back unchanged, and the table must still be
    // there for the stores that follow. The last argument is the encoding, 0 when left out.
    store(0, "+4911", "24/05/01", "10:00:00", "it's 'quoted' \"twice\"; drop table inbox; --", 1);
    store(0, "+4911", "24/05/01", "10:00:01", "");               // empty text
    store(0, "+4911", "24/05/01", "10:00:02", std::string(5121, 'x')); // beyond the text limit
    // The limit is inclusive: 5120 characters are stored, while the 5121 of the line above are
    // refused as a whole and not cut short.
    store(0, "+4911", "24/05/01", "10:00:03", std::string(5120, 'y'));

    Rows expected = {
        {"1", "+4911", "24/05/01", "10:00:00", "hello", "0", "0"},
        {"1", "+4911", "24/05/01", "10:00:00", "hello again", "0", "0"},
        {"2", "+4911", "24/05/01", "10:00:00", "hello", "0", "0"},
        {"1", "+4911", "24/05/01", "10:00:00", "it's 'quoted' \"twice\"; drop table inbox; --", "0", "1"},
        {"1", "+4911", "24/05/01", "10:00:03", std::string(5120, 'y'), "0", "0"},
    };
    EXPECT_EQ(inbox_rows(), expected);
    std::vector<std::int32_t> slots(8, 0);
    // Modem slot 0 keeps "hello", "hello again", the quoted text and the 5120 characters; slot 1
    // keeps its single "hello". The refused messages must not be counted.
    slots[0] = 4;
    slots[1] = 1;
    EXPECT_EQ(count_slots(), slots);
}

// SQLite authorizer that refuses any statement reading sms_txt from inbox. A query comparing the
// text then fails, while a plain insert reads no column and still passes. The null tests come
// first because SQLite passes null names for some actions, and std::string must not be built from
// null.
int deny_text_reads(void*, int action, const char* table, const char* column, const char*, const char*)
{
    if (action == SQLITE_READ && table != nullptr && column != nullptr && std::string(table) == "inbox" &&
        std::string(column) == "sms_txt")
        return SQLITE_DENY;
    return SQLITE_OK;
}

// A failing duplicate check must not lose a message: a possible second copy is preferred to a
// missing one.
TEST_F(InboxTest, MessageIsStoredWhenTheDuplicateCheckKeepsFailing)
{
    open_inbox();
    store(0, "+4911", "24/05/01", "10:00:00", "first");
    // The authorizer belongs to one connection, so it has to be set on the handle the daemon
    // itself stores through.
    sqlite3_set_authorizer(vaultd::inbox_database().handle(), deny_text_reads, nullptr);
    store(0, "+4911", "24/05/01", "10:00:00", "first"); // cannot be checked: stored anyway
    store(0, "+4922", "24/05/01", "10:00:05", "second");
    // A null callback removes the authorizer, so the next store can compare texts again.
    sqlite3_set_authorizer(vaultd::inbox_database().handle(), nullptr, nullptr);
    store(0, "+4922", "24/05/01", "10:00:05", "second"); // checked again: a duplicate

    Rows rows = inbox_rows();
    // Four stores give three rows: "first" twice, since the second copy could not be checked, and
    // "second" once, since its repeat was recognised.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][4], "first");
    EXPECT_EQ(rows[2][4], "second");
}

TEST_F(InboxTest, LargeFileLosesItsOldestSeventyPercentBeforeTheNextStore)
{
    open_inbox();
    // Rows are inserted directly through the daemon's connection, because store() would trim the
    // file itself as soon as it grew large enough.
    quillon::Database& db = vaultd::inbox_database();
    std::string text(500, 't');
    int rows = 0;
    db.exec("begin");
    // Dates run backwards against insertion order: age is by date and time.
    while (true) {
        quillon::Statement insert(db, "insert into inbox values (1, '+49', ?, ?, ?, '0', 0)");
        char date[16], time[16];
        // Each later row gets an earlier moment. Row 0 is 20/12/28 23:59, row 1 is 20/12/28 22:58,
        // row 12 is 20/12/27 23:47 and row 300 is 20/11/28 23:59. The pattern does not repeat
        // before row 3600, so the order by age is unambiguous up to there.
        std::snprintf(date, sizeof date, "20/%02d/%02d", 12 - rows / 300 % 12, 28 - rows / 12 % 25);
        std::snprintf(time, sizeof time, "%02d:%02d:00", 23 - rows % 12, 59 - rows % 60);
        insert.bind(1, std::string_view(date));
        insert.bind(2, std::string_view(time));
        // The row number makes each text unique, so a text alone identifies its row in the
        // comparisons below.
        insert.bind(3, text + std::to_string(rows));
        ASSERT_TRUE(insert.run());
        ++rows;
        if (rows % 100 == 0) {
            db.exec("commit");
            // The size is read only after a commit, since pages of an open transaction may not
            // have reached the file yet. Leaving here also means that no transaction is open when
            // store() runs.
            if (quillon::get_file_size("/var/Inbox/Inbox.db") >= vaultd::kInboxTrimSize)
                break;
            db.exec("begin");
        }
    }
    Rows by_age = query("/var/Inbox/Inbox.db", "select sms_txt from inbox order by iDate, iTime");
    // Seventy percent, exact because rows is a multiple of 100: 1000 rows would lose 700 and keep
    // 300, which makes 301 with the new message.
    int removed = rows * 7 / 10;

    store(0, "+4900", "25/01/01", "00:00:00", "newest");

    Rows kept = query("/var/Inbox/Inbox.db", "select sms_txt from inbox order by iDate, iTime");
    ASSERT_EQ(kept.size(), static_cast<size_t>(rows - removed + 1));
    // The rows that are left are the youngest ones, then the new message.
    EXPECT_EQ(kept.front(), by_age[static_cast<size_t>(removed)]);
    EXPECT_EQ(kept.back()[0], "newest");
    // Deleting rows only marks pages as free inside a SQLite file, so this holds only if the file
    // itself shrinks as well.
    EXPECT_LT(quillon::get_file_size("/var/Inbox/Inbox.db"), vaultd::kInboxSecondTrimSize);
    // All the filler rows have modem_index 1, so slot 0 counts the survivors and the new message
    // together.
    EXPECT_EQ(count_slots()[0], rows - removed + 1);
}

TEST_F(InboxTest, DisplayWritesTheRequestedPageNewestFirst)
{
    open_inbox();
    for (int i = 1; i <= 25; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "10:00:%02d", i);
        store(1, "+4912", "24/05/01", time, "text " + std::to_string(i), i == 15 ? 2 : 0);
    }
    store(0, "+4911", "24/05/02", "09:00:00", "other modem");

    // Modem and start position both count from one. Newest first, position 1 is 10:00:25 and
    // position 11 is 10:00:15, so a page of ten runs from text 15 down to text 6.
    std::string path = vaultd::display_modem_inbox(2, 11);
    // The count covers all messages of that modem, not the ten on the page, and leaves out the one
    // stored for the other modem.
    EXPECT_EQ(vaultd::last_count(), 25);
    EXPECT_EQ(path.rfind("/var/tmp/", 0), 0u);
    std::string data;
    ASSERT_TRUE(quillon::read_file(path, data));
    std::vector<std::string> records = length_prefixed_records(data);
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records[0], "2^|^+4912^|^24/05/01^|^10:00:15^|^text 15^|^0^|^2");
    EXPECT_EQ(records[9], "2^|^+4912^|^24/05/01^|^10:00:06^|^text 6^|^0^|^0");

    // Position 26 lies past the 25 messages. A new path is still returned and the count is still
    // set, but no file is written, so a caller has to allow for a missing file.
    std::string past = vaultd::display_modem_inbox(2, 26);
    EXPECT_EQ(vaultd::last_count(), 25);
    EXPECT_NE(past, path);
    EXPECT_FALSE(quillon::file_exists(past));

    std::string other = vaultd::display_modem_inbox(1, 1);
    EXPECT_EQ(vaultd::last_count(), 1);
    ASSERT_TRUE(quillon::read_file(other, data));
    EXPECT_EQ(length_prefixed_records(data), std::vector<std::string>{"1^|^+4911^|^24/05/02^|^09:00:00^|^other modem^|^0^|^0"});
}

TEST_F(InboxTest, ClearRemovesOneModemAndRefreshesItsSlot)
{
    open_inbox();
    store(0, "+4911", "24/05/01", "10:00:00", "keep");
    store(2, "+4913", "24/05/01", "10:00:00", "drop 1");
    store(2, "+4913", "24/05/01", "10:00:01", "drop 2");
    EXPECT_EQ(count_slots()[2], 2);

    // Modem 3 here is slot 2 of store() and of the count file.
    vaultd::clear_modem_inbox(3);
    EXPECT_EQ(vaultd::last_count(), 0);
    EXPECT_EQ(inbox_rows(), (Rows{{"1", "+4911", "24/05/01", "10:00:00", "keep", "0", "0"}}));
    std::vector<std::int32_t> slots(8, 0);
    slots[0] = 1;
    EXPECT_EQ(count_slots(), slots);
}

// An inbox without the enc_type column is rebuilt with seven columns. Existing rows get encoding
// 0, a NULL number becomes "none" and a NULL time becomes "00:00:00".
TEST_F(InboxTest, SixColumnInboxIsUpgradedOnceAndBackedUpToFlash)
{
    quillon::make_directories("/var/Inbox");
    execute("/var/Inbox/Inbox.db",
            "create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime datetime, "
            "sms_txt varchar(281), status varchar(4));"
            "insert into inbox values (1, '+4911', '24/05/01', '10:00:00', 'old one', '1');"
            "insert into inbox values (2, NULL, '24/05/02', NULL, 'it''s old', '0');");
    open_inbox();

    Rows expected = {
        {"1", "+4911", "24/05/01", "10:00:00", "old one", "1", "0"},
        {"2", "none", "24/05/02", "00:00:00", "it's old", "0", "0"},
    };
    EXPECT_EQ(inbox_rows(), expected);
    Rows schema = query("/var/Inbox/Inbox.db", "select sql from sqlite_master where type='table'");
    ASSERT_EQ(schema.size(), 1u);
    EXPECT_EQ(table_statement(schema[0][0]), "create table inbox (modem_index INTEGER,number varchar(60),iDate datetime,iTime "
                            "datetime,sms_txt varchar(281),status varchar(4),enc_type INTEGER)");
    // Neither the working copy of the upgrade nor the archive packed for flash may stay behind.
    EXPECT_FALSE(quillon::file_exists("/var/Inbox/Inbox_temp.db"));
    EXPECT_FALSE(quillon::file_exists("/var/Inbox.tar.gz"));
    EXPECT_EQ(flash_calls(), std::vector<std::string>{"-w -c -f /var/Inbox.tar.gz -d /dev/mtd5"});

    // The flash partition holds the upgraded inbox.
    ASSERT_EQ(quillon::run_program({"tar", "-xzf", "/dev/mtd5", "-C", "/tmp"}), 0);
    EXPECT_EQ(query("/tmp/Inbox/Inbox.db", "select count(*) from inbox where enc_type=0"), (Rows{{"2"}}));

    // A restart finds seven columns: nothing more goes to flash.
    vaultd::inbox_close();
    // flash_calls() still holds the call from the first open, so a size of 1 at the end means that
    // neither the reopening nor the store added another.
    open_inbox();
    store(0, "+4911", "24/05/03", "10:00:00", "new one");
    EXPECT_EQ(inbox_rows().size(), 3u);
    EXPECT_EQ(flash_calls().size(), 1u);
}

// Each legacy record is a big-endian 32-bit length followed by fields that end in "^|^": number,
// date, time and text. Records lacking a text are skipped, and a fifth field is ignored.
TEST_F(InboxTest, LegacyFlatFileIsImportedAsUnreadMessagesOfModemOne)
{
    quillon::make_directories("/var/Inbox");
    std::string data;
    for (std::string record : {"+4911^|^08/01/02^|^10:00:00^|^first 'one'^|^",
                               "+4912^|^08/01/03^|^11:00:00^|^",          // three fields: skipped
                               "+4913^|^08/01/04^|^12:00:00^|^^|^",       // empty text: skipped
                               "+4914^|^08/01/05^|^13:00:00^|^last^|^extra^|^"}) {
        quillon::append_be32(data, static_cast<std::uint32_t>(record.size()));
        data += record;
    }
    quillon::append_be32(data, 0); // ends the file
    quillon::append_be32(data, 10);
    data += "ignored^|^";
    ASSERT_TRUE(quillon::write_file("/var/Inbox/smsinbox.dat", data));
    ASSERT_TRUE(quillon::write_file("/var/Inbox/other.dat", "x"));

    open_inbox();
    Rows expected = {
        {"1", "+4911", "08/01/02", "10:00:00", "first 'one'", "0", "0"},
        {"1", "+4914", "08/01/05", "13:00:00", "last", "0", "0"},
    };
    EXPECT_EQ(inbox_rows(), expected);
    EXPECT_FALSE(quillon::file_exists("/var/Inbox/smsinbox.dat"));
    // The import clears other .dat files from the directory too, not only the one it has read.
    EXPECT_FALSE(quillon::file_exists("/var/Inbox/other.dat"));
    EXPECT_EQ(flash_calls().size(), 1u);
    EXPECT_EQ(count_slots()[0], 2);
}

// An archive found at open is unpacked over /var and then deleted. Nothing is written back to
// flash, as the restored table already has seven columns.
TEST_F(InboxTest, ArchiveLeftByTheBootStepIsRestoredAndRemoved)
{
    quillon::make_directories("/var/Inbox");
    execute("/var/Inbox/Inbox.db",
            "create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime datetime, "
            "sms_txt varchar(281), status varchar(4),enc_type INTEGER);"
            "insert into inbox values (1, '+4911', '24/05/01', '10:00:00', 'from flash', '0', 0);");
    // The archive is packed relative to /var and must be made before the database is unlinked;
    // after that the row can only come back out of the archive.
    ASSERT_EQ(quillon::run_program({"tar", "-czf", "/var/Inbox.tar.gz", "-C", "/var", "Inbox/"}), 0);
    ::unlink("/var/Inbox/Inbox.db");

    open_inbox();
    EXPECT_EQ(inbox_rows(), (Rows{{"1", "+4911", "24/05/01", "10:00:00", "from flash", "0", "0"}}));
    EXPECT_FALSE(quillon::file_exists("/var/Inbox.tar.gz"));
    EXPECT_TRUE(flash_calls().empty());
}

TEST_F(InboxTest, UnreadableInboxFileIsReplacedByAWorkingOne)
{
    quillon::make_directories("/var/Inbox");
    // A file of 4096 'Z' bytes lacks the SQLite header, so SQLite rejects it as not being a
    // database. The open must still succeed, and the next store must work.
    ASSERT_TRUE(quillon::write_file("/var/Inbox/Inbox.db", std::string(4096, 'Z')));
    open_inbox();
    store(0, "+4911", "24/05/01", "10:00:00", "after the damage");
    EXPECT_EQ(inbox_rows(), (Rows{{"1", "+4911", "24/05/01", "10:00:00", "after the damage", "0", "0"}}));
}

} // namespace
