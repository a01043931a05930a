// Owned SQLite connections and prepared statements for the inbox service.
//
// Every connection gets a busy time-out, so a reader of the file (a backup,
// a diagnosis, a test) never makes one of our writes fail; every value goes
// into a statement as a bound parameter.
#pragma once

#include <sqlite3.h>
#include <string>
#include <string_view>

namespace vaultd {

class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { close(); }

    // Opens (and creates when missing) the file. On failure the handle is
    // kept until close() so that its message can still be read.
    bool open(const std::string& path);
    void close();

    // Runs statements that return no rows we need; false on an SQL error.
    bool exec(const char* sql);

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const char* errmsg() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Database& db, const char* sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    bool ok() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in SQLite.
    void bind(int index, long long value) { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, std::string_view text)
    {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }

    // Makes the statement ready to run again with new values.
    void reset()
    {
        if (stmt_ == nullptr)
            return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    // Runs a statement that returns no rows; true when it completed.
    bool run() { return step() == SQLITE_DONE; }

    int columns() const { return sqlite3_column_count(stmt_); }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    // The column as text; empty for NULL.
    std::string text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace vaultd
