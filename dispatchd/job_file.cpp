// The job database: opened (or created with its table) at start-up.
//
// This unit owns the database handle; the queue operations of
// job_file_queue.cpp work on it.
#include "job_file.h"

#include <cstdio>

#include "debug.h"
#include "files.h"
#include "paths.h"
#include "sqlite_db.h"

namespace dispatchd {

namespace {

quillon::Database database;

// A reader of the job file never makes a write of ours fail.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

bool init_sqlite()
{
    const bool existed = quillon::file_exists(kJobDatabase);
    if (!database.open(kJobDatabase, kBusyTimeoutMs)) {
        QUILLON_DEBUG("Can't open database: %s", database.errmsg());
        database.close();
        return false;
    }
    if (!existed) {
        char statement[512];
        std::snprintf(statement, sizeof statement, kCreateJobTable, kJobTable);
        database.exec(statement, quillon::SqlErrors::report);
    }
    database.exec(kCreateJobChoiceIndex, quillon::SqlErrors::report);
    return true;
}

void close_job_database()
{
    database.close();
}

sqlite3* job_database()
{
    return database.handle();
}

} // namespace dispatchd
