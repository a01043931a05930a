// The inbox database: restore, creation, schema upgrade and legacy import at
// start; storing a received SMS with trimming and the duplicate check; the
// count file; the display result files of the inbox page; clearing a modem.
#include "inbox_db.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "nonpolling_recv_api.h"
#include "parsing.h"
#include "paths.h"
#include "process.h"
#include "unique_fd.h"
#include "vaultd_log.h"

namespace vaultd {

namespace {

quillon::Database g_inbox;
int g_last_count = 0;

// The seven columns in table order, with the values the schema upgrade puts
// where an old row has none.
struct Column {
    const char* name;
    const char* type;
    const char* upgrade_default;
};
constexpr Column kColumns[] = {
    {"modem_index", "INTEGER", "0"},      {"number", "varchar(60)", "none"}, {"iDate", "datetime", "01/01/2008"},
    {"iTime", "datetime", "00:00:00"},    {"sms_txt", "varchar(281)", "none"}, {"status", "varchar(4)", "0"},
    {"enc_type", "INTEGER", "0"},
};
constexpr int kColumnCount = 7;

// Other programs read this file: the statement stays exactly as it is.
constexpr const char* kCreateInbox = "create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, "
                                     "iTime datetime, sms_txt varchar(281), status varchar(4),enc_type INTEGER)";

constexpr const char* kInsertInbox =
    "insert into inbox (modem_index, number, iDate, iTime, sms_txt, status, enc_type) values (?,?,?,?,?,?,?)";

constexpr int kCountSlots = 8;
constexpr int kDuplicateCheckTries = 3;
constexpr double kDuplicateCheckPause = 2;
constexpr long long kDisplayRows = 10;

// Runs one statement on the inbox, printing the SQL error when it fails.
bool inbox_table(quillon::Statement& statement)
{
    if (statement.valid() && statement.run())
        return true;
    VAULTD_PRINT_SQL_ERROR("inbox_table", g_inbox.errmsg());
    return false;
}

bool inbox_table(const char* sql)
{
    if (g_inbox.exec(sql))
        return true;
    VAULTD_PRINT_SQL_ERROR("inbox_table", g_inbox.errmsg());
    return false;
}

// Runs a count statement; the last count becomes its result, and stays as
// it was when the statement fails.
bool inbox_count(quillon::Statement& statement)
{
    if (statement.valid() && statement.step() == SQLITE_ROW) {
        g_last_count = static_cast<int>(statement.integer(0));
        return true;
    }
    VAULTD_PRINT_SQL_ERROR("inbox_count", g_inbox.errmsg());
    return false;
}

void print_open_failure(const quillon::Database& db)
{
    std::fprintf(stderr, "Can't open database: %s\n", db.errmsg());
}

// An archive that an earlier boot step read back from flash is unpacked
// over /var/Inbox and removed.
void restore_inbox_archive()
{
    quillon::make_directories(kInboxDir);
    if (!quillon::file_exists(kInboxArchive))
        return;
    quillon::run_program({"tar", "-zxvf", kInboxArchive, "-C", kVarDir}, quillon::discard_output());
    quillon::remove_file(kInboxArchive);
}

// The inbox reaches flash only through this: after a schema upgrade and
// after a legacy import, never for single messages.
void backup_inbox_to_flash()
{
    VAULTD_DEBUG("Backing up the inbox to flash.");
    quillon::run_program({"tar", "-zcvf", kInboxArchive, "-C", kVarDir, "Inbox/"}, quillon::discard_output());
    quillon::run_program({"flash", "-w", "-c", "-f", kInboxArchive, "-d", kFlashPartition}, quillon::discard_output());
    quillon::remove_file(kInboxArchive);
}

void create_count_file_if_missing()
{
    quillon::UniqueFd fd(::open(kInboxCountFile, O_RDONLY | O_CLOEXEC));
    if (fd)
        return;
    std::string slots;
    for (int i = 0; i < kCountSlots; ++i)
        quillon::append_be32(slots, static_cast<std::uint32_t>(g_last_count));
    quillon::write_file(kInboxCountFile, slots);
}

// Columns of the table as its CREATE statement declares them: the commas
// after the first "(" plus one; 0 when the table cannot be read.
int inbox_column_count()
{
    quillon::Statement statement(g_inbox, "select * from sqlite_master where type='table'");
    if (!statement.valid() || statement.step() != SQLITE_ROW)
        return 0;
    std::string sql = statement.text(4);
    size_t open = sql.find('(');
    if (open == std::string::npos)
        return 0;
    int commas = 0;
    for (size_t i = open + 1; i < sql.size(); ++i)
        commas += sql[i] == ',';
    return commas + 1;
}

std::string upgrade_create_statement()
{
    std::string sql = "create table inbox (";
    for (int i = 0; i < kColumnCount; ++i) {
        sql += kColumns[i].name;
        sql += ' ';
        sql += kColumns[i].type;
        sql += i + 1 < kColumnCount ? "," : ")";
    }
    return sql;
}

// Old tables lack enc_type: copy every row into a fresh seven-column table
// in Inbox_temp.db, then put that file in the inbox's place.
bool upgrade_inbox_schema()
{
    VAULTD_DEBUG("Upgrading the inbox table.");
    // A temporary file left by an interrupted upgrade would receive the rows
    // a second time.
    quillon::remove_file(kInboxTempDb);
    {
        quillon::Database temp;
        if (!temp.open(kInboxTempDb, quillon::busy_timeout_ms(kBusySeconds))) {
            print_open_failure(temp);
            return false;
        }
        std::string create = upgrade_create_statement();
        if (!temp.exec(create.c_str()))
            VAULTD_PRINT_SQL_ERROR("inbox_table", temp.errmsg());
        temp.exec("begin");
        quillon::Statement select(g_inbox, "select * from inbox");
        quillon::Statement insert(temp, "insert into inbox values (?,?,?,?,?,?,?)");
        if (!select.valid())
            VAULTD_PRINT_SQL_ERROR("inbox_table", g_inbox.errmsg());
        while (select.valid() && insert.valid() && select.step() == SQLITE_ROW) {
            int have = select.columns();
            for (int i = 0; i < kColumnCount; ++i) {
                if (i < have && !select.is_null(i))
                    insert.bind(i + 1, select.text(i));
                else
                    insert.bind(i + 1, std::string_view(kColumns[i].upgrade_default));
            }
            if (!insert.run())
                VAULTD_PRINT_SQL_ERROR("inbox_table", temp.errmsg());
            insert.reset();
        }
        if (!temp.exec("commit"))
            VAULTD_PRINT_SQL_ERROR("inbox_table", temp.errmsg());
    }
    g_inbox.close();
    // The rename replaces the old file in one step; removing it first would
    // lose the inbox if the move then failed.
    if (::rename(kInboxTempDb, kInboxDb) != 0)
        VAULTD_DEBUG("Cannot move %s to %s: %s", kInboxTempDb, kInboxDb, std::strerror(errno));
    backup_inbox_to_flash();
    if (!g_inbox.open(kInboxDb, quillon::busy_timeout_ms(kBusySeconds))) {
        print_open_failure(g_inbox);
        return false;
    }
    return true;
}

void remove_legacy_files()
{
    DIR* dir = ::opendir(kInboxDir);
    if (dir == nullptr)
        return;
    while (dirent* entry = ::readdir(dir)) {
        size_t n = std::strlen(entry->d_name);
        if (n > 4 && std::strcmp(entry->d_name + n - 4, ".dat") == 0)
            quillon::remove_file(std::string(kInboxDir) + "/" + entry->d_name);
    }
    ::closedir(dir);
}

// Texts are bound, not quoted, but the inbox keeps the quoting routine's
// rule: no empty text and none beyond its limit.
bool text_can_be_stored(const std::string& text)
{
    return !text.empty() && text.size() <= quillon::sql_quote_limit;
}

bool insert_inbox_row(int modem_index, const std::string& number, const std::string& date,
                      const std::string& time, const std::string& text, const char* status, int enc_type)
{
    quillon::Statement insert(g_inbox, kInsertInbox);
    insert.bind(1, modem_index);
    insert.bind(2, number);
    insert.bind(3, date);
    insert.bind(4, time);
    insert.bind(5, text);
    insert.bind(6, std::string_view(status));
    insert.bind(7, enc_type);
    return inbox_table(insert);
}

// The older inbox: records of a length and "^|^"-ended fields (number, date,
// time, text). Imported once into modem 1, unread, then removed.
void import_legacy_inbox()
{
    update_inbox_count_file(1);
    std::string data;
    if (!quillon::read_file(kLegacyInbox, data))
        return;
    VAULTD_DEBUG("Importing %s.", kLegacyInbox);
    size_t pos = 0;
    inbox_table("begin");
    while (pos + 4 <= data.size()) {
        std::int32_t length = quillon::get_be32s(reinterpret_cast<const unsigned char*>(data.data() + pos));
        pos += 4;
        if (length <= 0 || static_cast<size_t>(length) > data.size() - pos)
            break;
        std::string record(data.data() + pos, static_cast<size_t>(length));
        pos += static_cast<size_t>(length);

        std::vector<char> buffer(record.c_str(), record.c_str() + record.size() + 1);
        std::vector<std::string> fields;
        char* position = nullptr;
        for (char* field = quillon::next_field_r(buffer.data(), "^|^", &position); field != nullptr;
             field = quillon::next_field_r(nullptr, "^|^", &position))
            fields.emplace_back(field);
        if (fields.size() <= 3 || !text_can_be_stored(fields[3]))
            continue;
        insert_inbox_row(1, fields[0], fields[1], fields[2], fields[3], "0", 0);
    }
    inbox_table("commit");
    remove_legacy_files();
    // Slot 1 was counted before the import; count the imported rows too.
    update_inbox_count_file(1);
    backup_inbox_to_flash();
}

long long count_all_rows()
{
    count_modem_messages(kAllModems);
    return g_last_count;
}

void delete_oldest_rows(long long rows)
{
    if (rows <= 0)
        return;
    quillon::Statement remove(g_inbox, "delete from inbox where rowid in "
                              "(select rowid from inbox order by iDate asc, iTime asc limit ?)");
    remove.bind(1, rows);
    inbox_table(remove);
}

// The inbox lives on a small RAM-backed /var: past 600 KB the oldest 70 %
// go at once, then 20 % more while the file is still large.
void trim_inbox_if_large()
{
    if (static_cast<long long>(quillon::get_file_size(kInboxDb)) < kInboxTrimSize)
        return;
    VAULTD_DEBUG("Inbox too large, deleting oldest entries.");
    delete_oldest_rows(count_all_rows() * 7 / 10);
    // VACUUM compacts the whole file; it takes no table name.
    inbox_table("VACUUM");
    if (static_cast<long long>(quillon::get_file_size(kInboxDb)) >= kInboxSecondTrimSize) {
        delete_oldest_rows(count_all_rows() * 2 / 10);
        inbox_table("VACUUM");
    }
}

// 1 when the same message of the same modem is stored, 0 when not, -1 on an
// SQL error.
int inbox_check_if_message_exists(int modem_index, const std::string& number, const std::string& date,
                                  const std::string& time, const std::string& text)
{
    quillon::Statement query(g_inbox, "select count(*) from inbox where modem_index=? and number=? and iDate=? "
                             "and iTime=? and sms_txt=?");
    if (query.valid()) {
        query.bind(1, modem_index);
        query.bind(2, number);
        query.bind(3, date);
        query.bind(4, time);
        query.bind(5, text);
    }
    if (!query.valid() || query.step() != SQLITE_ROW) {
        VAULTD_DEBUG("SQL error: %s", g_inbox.errmsg());
        VAULTD_PRINT_SQL_ERROR("inbox_check_if_message_exists", g_inbox.errmsg());
        return -1;
    }
    int found = static_cast<int>(query.integer(0));
    VAULTD_DEBUG("Query done. Messages Found: %d", found);
    return found > 0 ? 1 : 0;
}

void write_count_slot(int m, int count)
{
    if (m < 1 || m > kCountSlots)
        return;
    quillon::UniqueFd fd(::open(kInboxCountFile, O_RDWR | O_CLOEXEC));
    if (!fd)
        return;
    unsigned char slot[4];
    quillon::put_be32s(slot, count);
    if (!quillon::pwrite_all(fd.get(), slot, sizeof slot, static_cast<off_t>(m - 1) * 4))
        VAULTD_DEBUG("Cannot write count slot %d: %s", m, std::strerror(errno));
}

} // namespace

bool inbox_open()
{
    g_last_count = 0;
    restore_inbox_archive();
    create_count_file_if_missing();
    bool existed = quillon::file_exists(kInboxDb);
    if (!g_inbox.open(kInboxDb, quillon::busy_timeout_ms(kBusySeconds))) {
        print_open_failure(g_inbox);
        g_inbox.close();
        return false;
    }
    if (existed) {
        if (inbox_column_count() <= 6 && !upgrade_inbox_schema()) {
            g_inbox.close();
            return false;
        }
    } else if (!g_inbox.exec(kCreateInbox)) {
        VAULTD_PRINT_SQL_ERROR("inbox_table", g_inbox.errmsg());
    }
    import_legacy_inbox();
    return true;
}

void inbox_close() { g_inbox.close(); }

quillon::Database& inbox_database() { return g_inbox; }

int last_count() { return g_last_count; }

void count_modem_messages(int m)
{
    if (m == kAllModems) {
        quillon::Statement count(g_inbox, "select count(*) from inbox");
        inbox_count(count);
        return;
    }
    quillon::Statement count(g_inbox, "select count(*) from inbox where modem_index=?");
    count.bind(1, m);
    inbox_count(count);
}

void update_inbox_count_file(int m)
{
    count_modem_messages(m);
    write_count_slot(m, g_last_count);
}

StoreResult add_to_table(int modem, const std::string& number, const std::string& date, const std::string& time,
                         const std::string& text, int enc_type)
{
    trim_inbox_if_large();
    if (!text_can_be_stored(text)) {
        VAULTD_PRINT("Error escaping sms text\n");
        return StoreResult::refused;
    }
    int modem_index = modem + 1;

    // A check that keeps failing must not lose the message: after the third
    // failure it is stored as if new.
    int exists = -1;
    for (int attempt = 1; attempt <= kDuplicateCheckTries && exists < 0; ++attempt) {
        exists = inbox_check_if_message_exists(modem_index, number, date, time, text);
        if (exists < 0 && attempt < kDuplicateCheckTries)
            quillon::pause_seconds(kDuplicateCheckPause);
    }
    if (exists < 0) {
        VAULTD_PRINT("Error while checking if message already exists. Adding message anyways.\n");
        VAULTD_DEBUG("Error while checking if message already exists. Adding message anyways.");
    } else if (exists > 0) {
        VAULTD_PRINT("Duplicate incoming message. Already exists in inbox.\n");
        return StoreResult::duplicate;
    }

    bool nonpolling = nonpolling_is_active();
    if (nonpolling) {
        undelivered_table_check_size();
        undelivered_table_insert(modem_index, number, date, time, text, enc_type);
    }
    if (!insert_inbox_row(modem_index, number, date, time, text, nonpolling ? "1" : "0", enc_type)) {
        syslog(LOG_ERR, "Cannot store the SMS from %s in the inbox: %s; it stays with dispatchd",
               number.c_str(), g_inbox.errmsg());
        return StoreResult::failed;
    }
    update_inbox_count_file(modem_index);
    if (nonpolling)
        nonpolling_deliver_unread();
    return StoreResult::stored;
}

std::string display_modem_inbox(int m, long long s)
{
    count_modem_messages(m);

    char path[64];
    std::snprintf(path, sizeof path, "%s", kDisplayFileTemplate);
    quillon::UniqueFd fd(::mkstemp(path));
    if (!fd)
        VAULTD_DEBUG("Cannot create a display file: %s", std::strerror(errno));
    else
        quillon::give_to_owner_of(fd.get(), kHtmlReplySocket);

    inbox_table("create index if not exists idx on inbox (iDate desc,iTime desc)");
    quillon::Statement select(g_inbox, "select * from  inbox where modem_index=? order by iDate desc,iTime desc "
                              "limit 10 offset ?");
    select.bind(1, m);
    select.bind(2, s - 1);
    std::string rows;
    int result = SQLITE_DONE;
    while (select.valid() && (result = select.step()) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < select.columns() && !select.is_null(i); ++i) {
            if (i > 0)
                row += "^|^";
            row += select.text(i);
        }
        quillon::append_be32(rows, static_cast<std::uint32_t>(row.size()));
        rows += row;
    }
    if (!select.valid() || result != SQLITE_DONE)
        VAULTD_PRINT_SQL_ERROR("inbox_table", g_inbox.errmsg());

    if (fd) {
        if (rows.empty()) {
            // No row: the reader takes a missing file as an empty page.
            ::unlink(path);
        } else {
            ::fchmod(fd.get(), 0644);
            if (!quillon::write_all(fd.get(), rows.data(), rows.size()))
                VAULTD_DEBUG("Cannot write %s: %s", path, std::strerror(errno));
        }
    }
    return path;
}

void clear_modem_inbox(int m)
{
    quillon::Statement remove(g_inbox, "delete from inbox where modem_index=?");
    remove.bind(1, m);
    inbox_table(remove);
    g_last_count = 0;
    update_inbox_count_file(m);
    inbox_table("VACUUM");
}

} // namespace vaultd
