// Owned SQLite connections and prepared statements.
#include "sqlite_db.h"

#include <algorithm>
#include <cstdio>

#include "clock.h"

namespace quillon {

namespace {

void report(SqlErrors errors, const char* message)
{
    if (errors == SqlErrors::report)
        std::fprintf(stderr, "SQL error: %s\n", message);
}

} // namespace

int busy_timeout_ms(double seconds)
{
    // Dividing by the time scale shortens the wait when system time runs faster: 10 seconds give
    // 10000 ms at scale 1 and 100 ms at scale 100, while scale 1000 would give 10 and is raised to
    // 50.
    return std::max(50, static_cast<int>(seconds * 1000.0 / time_scale()));
}

bool Database::open(const std::string& path, int busy_timeout_ms, int flags)
{
    close();
    // A failed open can still leave a handle, so is_open() may be true afterwards; rely on the
    // result.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    return true;
}

void Database::close()
{
    if (db_ != nullptr)
        sqlite3_close(db_);
    db_ = nullptr;
}

bool Database::exec(const char* sql, SqlErrors errors)
{
    if (db_ == nullptr)
        return false;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    report(errors, sqlite3_errmsg(db_));
    return false;
}

Statement::Statement(sqlite3* db, const char* sql, SqlErrors errors) : errors_(errors)
{
    // Only the first statement in `sql` is compiled.
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
        report(errors_, db != nullptr ? sqlite3_errmsg(db) : "no database");
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

int Statement::step()
{
    if (statement_ == nullptr)
        return SQLITE_ERROR;
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        report(errors_, sqlite3_errmsg(sqlite3_db_handle(statement_)));
    return rc;
}

void Statement::reset()
{
    if (statement_ == nullptr)
        return;
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound
    // again NULL instead of its old value.
    sqlite3_clear_bindings(statement_);
}

std::string Statement::text(int column) const
{
    // The text is fetched before its byte count, because this call may convert the column and
    // change its length.
    const unsigned char* p = sqlite3_column_text(statement_, column);
    if (p == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

} // namespace quillon
