// The job queue: send requests and broadcast jobs that wait in the SQLite
// database "/var/Jobs/PendingJobs.db" while the modem is busy, with their
// counters, "/var/run/job_stats_file" and the `hp_jobexist` flags.
//
// job_file.cpp opens the database at start-up; job_file_queue.cpp keeps the
// counters and flags and stores, chooses and cancels the jobs. Building a
// chosen job and handing it over is the hand-over's part (job_handover.h).
#pragma once

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>

#include "request_name.h"
#include "unit_paths.h"

namespace dispatchd {

inline constexpr const char* kJobTable = "job_table";
inline constexpr const char* kCreateJobTable =
    "create table %s (job_header varchar(300), modem_index INTEGER, priority INTEGER,  dt_time datetime, "
    "job_data varchar(5120))";
// Choosing the next job filters on the modem and the priority and takes the
// oldest row; without this index every choice scans the whole table. It
// stands beside the table, so a database made before it still opens, and it
// is added to such a database when missing.
inline constexpr const char* kCreateJobChoiceIndex =
    "create index if not exists job_choice on job_table (modem_index, priority)";

// Opens "/var/Jobs/PendingJobs.db", creating the table when the file is new.
// False (after "Can't open database: ..." on the error stream) when it
// cannot be opened; start-up then ends with status 1.
bool init_sqlite();
void close_job_database();
// The open database, or null.
sqlite3* job_database();

// Loads the waiting-job counters from the table at start-up (total, per
// priority, and each modem's priority-3 count with its `hp_jobexist` flag),
// so that jobs left by an earlier run are reached at once.
void count_high_priority_jobs();
// Waiting priority-3 jobs of a modem index.
int high_priority_job_count(int modem_index);

// The counters published in "/var/run/job_stats_file".
struct JobCounters {
    int total = 0;
    int low = 0;    // priority 1
    int normal = 0; // priority 2
    int high = 0;   // priority 3
    int distributed = 0; // reported to the load-balancing peer
    int dispatched = 0;  // handed to modemd
};
const JobCounters& job_counters();
// Whether a job was refused because the database is over its limit (the
// marker "/var/Jobs/jobfull" exists until the next job leaves the table).
bool job_queue_full();

using quillon::kJobStatsFile;
inline constexpr const char* kJobFullMarker = "/var/Jobs/jobfull";
inline constexpr const char* kQueryTrace = "/var/run/query";
inline constexpr long long kJobDatabaseLimit = 4194303;
inline constexpr long long kMaxRequestFile = 5120;

// Stores a "send-sms" request that arrived while the modem was busy; 1
// stored, 0 not stored.
int queue_send_request(const std::string& request);
// Stores the text form of a request made here (the path only names its
// attributes); 1 stored, 0 not stored.
int queue_request_text(const SendRequestLine& line, const std::string& text);

// Stores the text form of a broadcast job (`path` names its attributes:
// message id, modem index and priority) under the header
// "ISABROADCASTTRIGGER <user> <priority>" (a trigger broadcast) or
// "SENDAPIBRD <user> <priority>". 1 stored, 0 not stored.
int queue_broadcast_job(const std::string& path, std::string form, bool trigger_broadcast,
                        const std::string& user = "admin");

// Stores a text form already read from the request at `path` (whose name
// carries the job's attributes). 1 stored, 0 not stored (a send-interface
// request then gets status 4, or 608 when the row cannot be written).
int insert_job_data(const std::string& path, std::string data, const std::string& header);

// What a waiting row holds, told by its header's word.
enum class WaitingKind { send_request, trigger_broadcast, api_broadcast, unknown };

// A waiting row as chosen: a send request with its line (the stored path
// names its attributes) or a broadcast, and its text form.
struct WaitingJob {
    sqlite3_int64 rowid = 0;
    WaitingKind kind = WaitingKind::unknown;
    SendRequestLine line;
    int modem_index = 0;
    int priority = 2;
    std::string data;
};

// The next waiting job for the local modem (priority 3 before 2 before 1,
// the oldest first), left in the table; an empty queue costs no query.
std::optional<WaitingJob> choose_next_job();
// Removes the chosen row only, and counts it out; false when it could not be
// deleted (the counters then stay as they were).
bool remove_waiting_job(const WaitingJob& job);

// One more job handed to modemd (restarting at 0 past the maximum), one
// more reported to the load-balancing peer, and the statistics file
// rewritten each time.
void count_job_handed_to_modemd();
void count_job_distributed();
void write_job_stats();

// "sms-jobs-cancel": starts api_stats_cleanup with the priority, then
// deletes every waiting job (0) or those of one priority. "SUCCESS" or
// "ERROR" (a negative priority, a failing statement).
std::string cancel_jobs(int priority);

} // namespace dispatchd
