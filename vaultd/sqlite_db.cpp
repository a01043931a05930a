// Owned SQLite connections and prepared statements for the inbox service.
#include "sqlite_db.h"

#include <algorithm>

#include "clock.h"

namespace vaultd {

namespace {

// Five seconds of the system's time before a locked file counts as an error.
int busy_timeout_ms()
{
    double ms = 5000.0 / quillon::time_scale();
    return std::max(50, static_cast<int>(ms));
}

} // namespace

bool Database::open(const std::string& path)
{
    close();
    int rc = sqlite3_open(path.c_str(), &db_);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db_, busy_timeout_ms());
    return true;
}

void Database::close()
{
    if (db_ != nullptr)
        sqlite3_close(db_);
    db_ = nullptr;
}

bool Database::exec(const char* sql)
{
    if (db_ == nullptr)
        return false;
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement::Statement(const Database& db, const char* sql)
{
    if (db.handle() == nullptr || sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

std::string Statement::text(int column) const
{
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    if (p == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

} // namespace vaultd
