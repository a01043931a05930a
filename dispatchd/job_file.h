// The job queue: send requests and broadcast jobs that wait in the SQLite
// database "/var/Jobs/PendingJobs.db" while the modem is busy, with their
// counters, "/var/run/job_stats_file" and the `hp_jobexist` flags.
//
// job_file.cpp opens the database and rebuilds the priority-3 flags at
// start-up; the queue operations come with job_file_queue.cpp. Until that is
// in the build, job_file_unbuilt.cpp stores nothing and reports failure:
// remove it from dispatchd/CMakeLists.txt when the queue is added.
#pragma once

#include <sqlite3.h>
#include <string>

namespace dispatchd {

inline constexpr const char* kJobTable = "job_table";
inline constexpr const char* kCreateJobTable =
    "create table %s (job_header varchar(300), modem_index INTEGER, priority INTEGER,  dt_time datetime, "
    "job_data varchar(5120))";

// Opens "/var/Jobs/PendingJobs.db", creating the table when the file is new.
// False (after "Can't open database: ..." on the error stream) when it
// cannot be opened; start-up then ends with status 1.
bool init_sqlite();
void close_job_database();
// The open database, or null.
sqlite3* job_database();

// For every modem, counts the waiting priority-3 jobs; a modem with one or
// more gets its count and its `hp_jobexist` flag.
void count_high_priority_jobs();
// Waiting priority-3 jobs of a modem index.
int high_priority_job_count(int modem_index);

// Stores a "send-sms" request that arrived while the modem was busy; 1
// stored, 0 not stored.
int queue_send_request(const std::string& request);

// Hands the next waiting job to the local modem (`for_peer` 0) or to the
// load-balancing peer (1).
void create_job_from_pending_jobs(int for_peer);

// One more job handed to modemd (restarting at 0 past the maximum), and the
// statistics file rewritten.
void count_job_handed_to_modemd();
void write_job_stats();

// "sms-jobs-cancel": "SUCCESS" or "ERROR".
std::string cancel_jobs(int priority);

} // namespace dispatchd
