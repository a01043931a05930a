// Owned SQLite connections and prepared statements.
//
// A Database closes its connection and a Statement finalizes itself however
// the owner leaves. Every connection is opened with a busy time-out, so a
// reader of the file (a backup, a diagnosis, a test) never makes one of our
// writes fail; every value goes into a statement as a bound parameter.
// With SqlErrors::report a failure is also written on the error stream as
// "SQL error: <message>", which is what the daemons have always written.
#pragma once

#include <sqlite3.h>
#include <string>
#include <string_view>

namespace quillon {

enum class SqlErrors { quiet, report };

// A busy time-out of `seconds` of the system's time (clock.h) in
// milliseconds, at least 50.
int busy_timeout_ms(double seconds);

class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { close(); }

    // Opens the file with sqlite3_open_v2 `flags` (by default read-write,
    // created when missing) and sets the busy time-out. On failure the
    // handle is kept until close() so that errmsg() can still tell why.
    bool open(const std::string& path, int busy_timeout_ms,
              int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    void close();

    // Runs statements that return no rows we need; false on an SQL error.
    bool exec(const char* sql, SqlErrors errors = SqlErrors::quiet);

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const char* errmsg() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    // Prepares `sql` on `db`; not valid() when the connection is missing or
    // the statement does not compile.
    Statement(sqlite3* db, const char* sql, SqlErrors errors = SqlErrors::quiet);
    Statement(const Database& db, const char* sql, SqlErrors errors = SqlErrors::quiet)
        : Statement(db.handle(), sql, errors)
    {
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(statement_); }

    bool valid() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }

    // Parameters count from 1, as in SQLite. Text is copied at once.
    void bind(int index, int value) { sqlite3_bind_int(statement_, index, value); }
    void bind(int index, long long value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, std::string_view text)
    {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_ERROR for a statement
    // that never compiled).
    int step();
    // Runs a statement that returns no rows; true when it completed.
    bool run() { return step() == SQLITE_DONE; }
    // Makes the statement ready to run again with new values.
    void reset();

    int columns() const { return sqlite3_column_count(statement_); }
    bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    int int_column(int column) const { return sqlite3_column_int(statement_, column); }
    long long integer(int column) const { return sqlite3_column_int64(statement_, column); }
    // The column as text (embedded zero bytes kept); empty for NULL.
    std::string text(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    SqlErrors errors_ = SqlErrors::quiet;
};

// A statement that reports every failure on the error stream.
class ReportingStatement : public Statement {
public:
    ReportingStatement(sqlite3* db, const char* sql) : Statement(db, sql, SqlErrors::report) {}
};

} // namespace quillon
