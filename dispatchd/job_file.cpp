// The job database: opened (or created with its table) at start-up, and the
// priority-3 flags rebuilt from it before modemd starts.
//
// This unit owns the database handle and the per-modem counts of waiting
// priority-3 jobs; the queue operations of job_file.h work on both.
#include "job_file.h"

#include <cstdio>

#include "files.h"
#include "paths.h"
#include "shared_memory.h"

#define QUILLON_UNIT "job_file.c"
#include "debug.h"

namespace dispatchd {

namespace {

sqlite3* database = nullptr;
int hp_job_count[kMaxModems] = {};

// A reader of the job file never makes a write of ours fail.
constexpr int kBusyTimeoutMs = 5000;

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
        char* message = nullptr;
        if (sqlite3_exec(db, statement, nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "SQL error: %s\n", message ? message : "");
            sqlite3_free(message);
        }
    }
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

void count_high_priority_jobs()
{
    if (database == nullptr)
        return;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "select count(*) from job_table where (modem_index=?1 AND priority=?2)", -1,
                           &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQL error: %s\n", sqlite3_errmsg(database));
        return;
    }
    for (int modem = 0; modem < kMaxModems; ++modem) {
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, modem);
        sqlite3_bind_int(statement, 2, 3);
        if (sqlite3_step(statement) != SQLITE_ROW)
            continue;
        const int count = sqlite3_column_int(statement, 0);
        if (count > 0) {
            hp_job_count[modem] = count;
            set_hp_jobexist_flag(modem, true);
        }
    }
    sqlite3_finalize(statement);
}

int high_priority_job_count(int modem_index)
{
    if (modem_index < 0 || modem_index >= kMaxModems)
        return 0;
    return hp_job_count[modem_index];
}

} // namespace dispatchd
