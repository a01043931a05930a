// Helpers shared by the inbox service's tests.
#include "vaultd_test_support.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "byteorder.h"
#include "datagrams.h"
#include "files.h"
#include "inbox_db.h"

namespace vaultd_test {

namespace {

// Requests go to the first path, which the daemon binds; answers come back on the second, which
// recvapi_poll binds itself for the length of one poll.
constexpr const char* kRecvApiSocket = "/var/run/SQL_RECVAPI";
constexpr const char* kRecvApiReply = "/var/run/SQL_RECVAPI_TEMP";
constexpr int kStatusMore = 2; // every payload but the last of an answer

} // namespace

bool start_vaultd(unit_test::Program& vaultd, const std::string& output)
{
    // A socket left by an earlier run would end the wait before the start.
    ::unlink(kRecvApiSocket);
    // The wait runs only when the start succeeded, so a program that cannot be started fails at
    // once.
    return vaultd.start({"/bin/vaultd"}, output) && unit_test::wait_for_path(kRecvApiSocket);
}

// An answer is a run of datagram pairs: an 8-byte header holding a signed status and a length,
// both big-endian, then the payload itself. Statuses 2, 2, 0 therefore give three entries.
Payloads recvapi_poll(const std::string& request)
{
    Payloads answer;
    // Bound before the request is sent, so that the daemon finds somewhere to answer.
    unit_test::UnixListener reply(kRecvApiReply);
    if (!reply.valid() || !unit_test::unix_send(kRecvApiSocket, request + std::string(1, '\0')))
        return answer;
    while (true) {
        auto head = reply.receive();
        // The exact size check also covers the two four-byte reads below, at offsets 0 and 4.
        if (!head || head->size() != 8)
            break;
        const int status = quillon::get_be32s(reinterpret_cast<const unsigned char*>(head->data()));
        const size_t length = quillon::get_be32(head->data() + 4);
        auto payload = reply.receive();
        if (!payload)
            break;
        // A wrong length marks the test as failed but does not stop it; the payload is kept at the
        // size it arrived in.
        EXPECT_EQ(payload->size(), length);
        answer.emplace_back(status, *payload);
        if (status != kStatusMore)
            break;
    }
    return answer;
}

// Unlinking does not reach a process that already has one of these files open, which goes on using
// the old file. Call it before the daemon starts.
void reset_inbox_files()
{
    if (DIR* dir = ::opendir("/var/Inbox")) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink(("/var/Inbox/" + name).c_str());
        }
        ::closedir(dir);
    }
    // Results of unlink are ignored, because on a new unit these paths may not exist.
    for (const char* path : {"/var/run/inbox_count", "/var/run/unit-flash-calls", "/dev/mtd5", "/var/Inbox.tar.gz",
                             "/var/run/inbox_sms_post_1", "/var/run/undelivered_sms_uquery_1"})
        ::unlink(path);
}

Rows query(const std::string& database, const std::string& sql)
{
    Rows rows;
    sqlite3* db = nullptr;
    // Without the create flag a missing database is reported as a failure instead of appearing as
    // a new empty file.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        // SQLite can hand out a connection even when opening fails, so it is closed here too;
        // closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
    // Waits up to five seconds for a lock held by another connection, such as the daemon's.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                // A NULL column comes back as a null pointer, from which no std::string may be
                // built. A stored text "NULL" looks the same to the caller.
                row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
    }
    // The statement must go before its connection, or the close is refused as busy. After a failed
    // prepare it is null, which finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void execute(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Unlike query, this creates the database file when it is absent.
    sqlite3_open(database.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Calls the service's own storing function inside the test process, so no daemon takes part.
void store(int modem, const std::string& number, const std::string& date, const std::string& time,
           const std::string& text, int enc_type)
{
    vaultd::add_to_table(modem, number, date, time, text, enc_type);
}

Rows inbox_rows()
{
    return query("/var/Inbox/Inbox.db",
                 "select modem_index, number, iDate, iTime, sms_txt, status, enc_type from inbox order by rowid");
}

// Modem 0 with fields +1, 08/12/25, 10:00, Hi and 0 gives
// "SMSG^|^+1^|^08/12/25^|^10:00^|^Hi^|^0^|^". Modem 2 adds the raw byte 0x02 after "SMSG", not the
// digit.
std::string smsg_record(int modem, const std::string& number, const std::string& date, const std::string& time,
                        const std::string& text, const std::string& encoding)
{
    std::string record = "SMSG";
    if (modem != 0)
        record.push_back(static_cast<char>(modem));
    for (const std::string& field : {number, date, time, text, encoding})
        record += "^|^" + field;
    return record + "^|^";
}

std::string header(int first, int second)
{
    unsigned char bytes[8];
    quillon::put_be32s(bytes, first);
    quillon::put_be32s(bytes + 4, second);
    // The length is passed because the bytes usually contain zeros: header(2, 5) is 00 00 00 02 00
    // 00 00 05.
    return std::string(reinterpret_cast<char*>(bytes), 8);
}

void write_settings(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text;
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    // A failed assertion leaves only this function; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(quillon::write_file(path, text));
}

std::string today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    // tm_year counts from 1900 and tm_mon from 0, so December 2025, held as 125 and 11, prints as
    // 25/12.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
    return date;
}

std::vector<std::string> flash_calls()
{
    std::vector<std::string> lines;
    std::ifstream in("/var/run/unit-flash-calls");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> length_prefixed_records(const std::string& data)
{
    std::vector<std::string> records;
    size_t pos = 0;
    while (pos + 4 <= data.size()) {
        std::uint32_t length = quillon::get_be32(data.data() + pos);
        pos += 4;
        // Comparing with the bytes that remain, rather than adding length to pos, cannot overflow
        // for a huge length. The bytes 00 00 00 02 'h' 'i' pass with two remaining and give "hi".
        if (length == 0 || length > data.size() - pos) {
            ADD_FAILURE() << "bad record length " << length;
            break;
        }
        records.push_back(data.substr(pos, length));
        pos += length;
    }
    return records;
}

} // namespace vaultd_test
