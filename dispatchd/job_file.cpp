// The job database: opened (or created with its table) at start-up.
//
// This unit owns the database handle; the queue operations of
// job_file_queue.cpp work on it.
#include "job_file.h"

#include <cstdio>

#include "files.h"
#include "paths.h"

#define QUILLON_UNIT "job_file.c"
#include "debug.h"

namespace dispatchd {

namespace {

sqlite3* database = nullptr;

// A reader of the job file never makes a write of ours fail.
constexpr int kBusyTimeoutMs = 5000;

void exec_or_report(sqlite3* db, const char* statement)
{
    char* message = nullptr;
    if (sqlite3_exec(db, statement, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "SQL error: %s\n", message ? message : "");
        sqlite3_free(message);
    }
}

} // namespace

bool init_sqlite()
{
    const bool existed = quillon::file_exists(kJobDatabase);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kJobDatabase, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        QUILLON_DEBUG("Can't open database: %s", db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (!existed) {
        char statement[512];
        std::snprintf(statement, sizeof statement, kCreateJobTable, kJobTable);
        exec_or_report(db, statement);
    }
    exec_or_report(db, kCreateJobChoiceIndex);
    database = db;
    return true;
}

void close_job_database()
{
    if (database != nullptr)
        sqlite3_close(database);
    database = nullptr;
}

sqlite3* job_database()
{
    return database;
}

} // namespace dispatchd
