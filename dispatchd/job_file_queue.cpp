// The job queue keeps waiting send jobs in an SQLite table and chooses the
// most urgent, oldest one when the hand-over asks; it never builds a job
// nor tells anybody about one. It owns the waiting-job counters, the
// per-modem counts of priority-3 jobs behind the `hp_jobexist` flags, and
// the full-database flag with its marker file.
//
// Every value goes into SQL as a bound parameter, so a request's text comes
// back exactly as it was stored, quotes and all.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "api_status.h"
#include "files.h"
#include "job_file.h"
#include "parsing.h"
#include "paths.h"
#include "process.h"
#include "request_file.h"
#include "send_request.h"
#include "server_state.h"
#include "shared_memory.h"
#include "sqlite_db.h"

#include "debug.h"

namespace dispatchd {

namespace {

JobCounters counters;
int hp_job_count[kMaxModems] = {};
bool job_full = false;

constexpr std::string_view kApiHeader = "send-sms api ";
constexpr std::string_view kSendHeader = "send-sms";
constexpr std::string_view kTriggerBroadcastWord = "ISABROADCASTTRIGGER";
constexpr std::string_view kApiBroadcastWord = "SENDAPIBRD";

// One prepared statement, finalized however the caller leaves.
using Statement = quillon::ReportingStatement;

// A counter of the job queue going up: the statistics of jobs handed over
// restart at 0 rather than turn negative.
void count_up(int& counter)
{
    counter = counter == INT_MAX ? 0 : counter + 1;
}

void count_down(int& counter)
{
    if (counter > 0)
        --counter;
}

int& priority_counter(int priority)
{
    return priority == 3 ? counters.high : priority == 1 ? counters.low : counters.normal;
}

std::string local_time_text()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d:%02d:%02d:%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out;
}

// "/var/run/query": the last insert as it would read with its values in it,
// for whoever diagnoses the queue.
void write_query_trace(const std::string& header, int modem, int priority, const std::string& time,
                       const std::string& data)
{
    std::string trace = "insert into ";
    trace += kJobTable;
    trace += " (job_header, modem_index, priority, dt_time, job_data) values ('" + quoted(header) + "','" +
             std::to_string(modem) + "','" + std::to_string(priority) + "','" + time + "','" + quoted(data) + "')";
    quillon::write_file(kQueryTrace, trace);
}

// The bytes the table really uses: freed pages are reused by the next
// insert, so a file that once grew past the limit does not refuse every
// job after its rows have gone.
long long used_database_bytes()
{
    auto pragma = [](const char* sql) -> long long {
        Statement s(job_database(), sql);
        if (!s.valid() || s.step() != SQLITE_ROW)
            return -1;
        return sqlite3_column_int64(s.get(), 0);
    };
    const long long pages = pragma("pragma page_count");
    const long long free_pages = pragma("pragma freelist_count");
    const long long page_size = pragma("pragma page_size");
    if (pages < 0 || free_pages < 0 || page_size < 0)
        return LLONG_MAX;
    return (pages - free_pages) * page_size;
}

// The database size that the limit is measured against (0 when the file
// cannot be examined). Past the limit the marker tells the other programs,
// until the next job leaves the table.
long long database_size_for_limit()
{
    const long long size = quillon::get_file_size(kJobDatabase);
    if (size > kJobDatabaseLimit && used_database_bytes() <= kJobDatabaseLimit)
        return kJobDatabaseLimit;
    return size;
}

void mark_queue_full()
{
    quillon::touch_file(kJobFullMarker);
    job_full = true;
}

bool is_api_header(std::string_view header)
{
    return header.starts_with(kApiHeader);
}

// The attributes of a stored job: send-interface requests and broadcast
// jobs carry a message id in their names, other send requests do not.
NameAttributes attributes_of(const std::string& path, const std::string& header)
{
    const bool with_id = is_api_header(header) || !header.starts_with(kSendHeader);
    return read_name_attributes(path, with_id);
}

void set_high_priority_count(int modem, int count)
{
    if (modem < 0 || modem >= kMaxModems)
        return;
    hp_job_count[modem] = count < 0 ? 0 : count;
    set_hp_jobexist_flag(modem, hp_job_count[modem] > 0);
}

// Loads every counter of waiting jobs from the table.
bool load_waiting_counters()
{
    Statement s(job_database(), "select priority, modem_index, count(*) from job_table group by priority, modem_index");
    if (!s.valid())
        return false;
    JobCounters loaded = counters;
    loaded.total = loaded.low = loaded.normal = loaded.high = 0;
    int high[kMaxModems] = {};
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const int priority = sqlite3_column_int(s.get(), 0);
        const int modem = sqlite3_column_int(s.get(), 1);
        const int count = sqlite3_column_int(s.get(), 2);
        loaded.total += count;
        if (priority == 1)
            loaded.low += count;
        else if (priority == 2)
            loaded.normal += count;
        else if (priority == 3) {
            loaded.high += count;
            if (modem >= 0 && modem < kMaxModems)
                high[modem] += count;
        }
    }
    if (rc != SQLITE_DONE)
        return false;
    counters = loaded;
    for (int modem = 0; modem < kMaxModems; ++modem)
        set_high_priority_count(modem, high[modem]);
    return true;
}

// The stored header's word tells what a row holds.
WaitingJob waiting_job_of(sqlite3_int64 rowid, const std::string& header, int modem_index, int priority,
                          std::string data)
{
    WaitingJob job;
    job.rowid = rowid;
    job.modem_index = modem_index;
    job.priority = priority;
    job.data = std::move(data);
    if (header.starts_with(kSendHeader)) {
        job.kind = WaitingKind::send_request;
        job.line.api = is_api_header(header);
        job.line.path = job.line.api ? header.substr(kApiHeader.size()) : header.substr(kSendHeader.size());
        if (!job.line.api && !job.line.path.empty() && job.line.path.front() == ' ')
            job.line.path.erase(0, 1);
    } else if (header.starts_with(kTriggerBroadcastWord)) {
        job.kind = WaitingKind::trigger_broadcast;
    } else if (header.starts_with(kApiBroadcastWord)) {
        job.kind = WaitingKind::api_broadcast;
    }
    return job;
}

// Removes the chosen row only, and counts it out. False when the row could
// not be deleted (the counters then stay as they were).
bool delete_job_row(const WaitingJob& row)
{
    Statement s(job_database(), "delete from job_table where rowid = ?1");
    if (!s.valid())
        return false;
    s.bind(1, row.rowid);
    if (s.step() != SQLITE_DONE || sqlite3_changes(job_database()) != 1)
        return false;
    count_down(counters.total);
    if (row.priority >= 1 && row.priority <= 3)
        count_down(priority_counter(row.priority));
    write_job_stats();
    if (job_full) {
        quillon::remove_file(kJobFullMarker);
        job_full = false;
    }
    if (row.priority == 3 && row.modem_index >= 0 && row.modem_index < kMaxModems)
        set_high_priority_count(row.modem_index, hp_job_count[row.modem_index] - 1);
    return true;
}

} // namespace

void count_high_priority_jobs()
{
    load_waiting_counters();
    write_job_stats();
}

int high_priority_job_count(int modem_index)
{
    if (modem_index < 0 || modem_index >= kMaxModems)
        return 0;
    return hp_job_count[modem_index];
}

const JobCounters& job_counters()
{
    return counters;
}

bool job_queue_full()
{
    return job_full;
}

void write_job_stats()
{
    char text[128];
    std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%d\n%d", counters.total, counters.low, counters.normal,
                  counters.high, counters.distributed, counters.dispatched);
    quillon::replace_file(kJobStatsFile, text);
}

void count_job_handed_to_modemd()
{
    count_up(counters.dispatched);
    write_job_stats();
}

int insert_job_data(const std::string& path, std::string data, const std::string& header)
{
    const bool api = is_api_header(header);
    const NameAttributes attributes = attributes_of(path, header);
    // The stored text form is a text: it ends at a zero byte.
    data.resize(std::strlen(data.c_str()));
    if (data.empty() || data.size() > kMaxRequestFile) {
        QUILLON_DEBUG("dropped job [%.200s]: %zu bytes", header.c_str(), data.size());
        if (api)
            set_api_status(attributes.message_id, kApiError);
        return 0;
    }

    const std::string time = local_time_text();
    write_query_trace(header, attributes.modem_index, attributes.priority, time, data);
    Statement s(job_database(), "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
                                "values (?1, ?2, ?3, ?4, ?5)");
    if (s.valid()) {
        s.bind(1, header);
        s.bind(2, attributes.modem_index);
        s.bind(3, attributes.priority);
        s.bind(4, time);
        s.bind(5, data);
    }
    if (!s.valid() || s.step() != SQLITE_DONE) {
        // A full disk, most likely: the requester is told, not left waiting.
        storage_failure_note("the job queue", kJobDatabase, ENOSPC);
        if (api)
            set_api_status(attributes.message_id, kApiSystemBusy);
        return 0;
    }
    count_up(counters.total);
    count_up(priority_counter(attributes.priority));
    write_job_stats();
    if (attributes.priority == 3)
        set_high_priority_count(attributes.modem_index, hp_job_count[attributes.modem_index] + 1);
    return 1;
}

namespace {

// A request's text form into the table, unless the database is over its
// limit (`database_size`, measured before the request was read) or the
// request's size is none or too large.
int store_request(const SendRequestLine& line, long long database_size, long long size, const std::string& text)
{
    auto record = [&](int code) {
        if (line.api)
            set_api_status(read_name_attributes(line.path, true).message_id, code);
    };
    if (database_size > kJobDatabaseLimit) {
        mark_queue_full();
        record(kApiSystemBusy);
        return 0;
    }
    if (database_size <= 0)
        return 0;
    if (size <= 0 || size > kMaxRequestFile) {
        record(kApiError);
        return 0;
    }
    const std::string header = (line.api ? std::string(kApiHeader) : std::string(kSendHeader) + " ") + line.path;
    return insert_job_data(line.path, text, header);
}

} // namespace

int queue_send_request(const std::string& request)
{
    const auto line = parse_send_request_line(request);
    if (!line)
        return 0;
    auto record = [&](int code) {
        if (line->api)
            set_api_status(read_name_attributes(line->path, true).message_id, code);
    };
    if (!request_path_acceptable(line->path)) {
        refused_request_note(line->path, RequestFileOutcome::refused);
        record(kApiError);
        return 0;
    }

    const long long database_size = database_size_for_limit();
    // The file leaves the requester's hands in every case, as a request
    // that was read.
    const TakenRequest taken = take_request_file(line->path, kMaxRequestFile + 1);
    if (taken.outcome != RequestFileOutcome::taken) {
        refused_request_note(line->path, taken.outcome);
        record(kApiError);
        return 0;
    }
    return store_request(*line, database_size, taken.size, taken.content);
}

int queue_request_text(const SendRequestLine& line, const std::string& text)
{
    return store_request(line, database_size_for_limit(), static_cast<long long>(text.size()), text);
}

int queue_broadcast_job(const std::string& path, std::string form, bool trigger_broadcast, const std::string& user)
{
    const long length = static_cast<long>(form.size());
    const NameAttributes attributes = read_name_attributes(path, true);
    char header[256];
    std::snprintf(header, sizeof header, "%s %s %d",
                  std::string(trigger_broadcast ? kTriggerBroadcastWord : kApiBroadcastWord).c_str(),
                  user.substr(0, 49).c_str(), attributes.priority);

    if (database_size_for_limit() > kJobDatabaseLimit) {
        mark_queue_full();
        if (!trigger_broadcast)
            set_api_status(attributes.message_id, kApiSystemBusy);
        return 0;
    }
    if (length <= 0 || length > kMaxRequestFile)
        return 0;
    return insert_job_data(path, std::move(form), header);
}

std::optional<WaitingJob> choose_next_job()
{
    for (int priority = 3; priority >= 1; --priority) {
        if (priority_counter(priority) == 0)
            continue;
        Statement s(job_database(), "select rowid, job_header, modem_index, priority, job_data from job_table "
                                    "where (modem_index = 0) AND priority=?1 order by rowid limit 1");
        if (!s.valid())
            return std::nullopt;
        s.bind(1, priority);
        if (s.step() != SQLITE_ROW)
            continue;
        return waiting_job_of(sqlite3_column_int64(s.get(), 0), s.text(1), sqlite3_column_int(s.get(), 2),
                              sqlite3_column_int(s.get(), 3), s.text(4));
    }
    return std::nullopt;
}

bool remove_waiting_job(const WaitingJob& job)
{
    return delete_job_row(job);
}

void count_job_distributed()
{
    count_up(counters.distributed);
    write_job_stats();
}

std::string cancel_jobs(int priority)
{
    quillon::SpawnOptions options;
    watch_helper_child(quillon::start_program({"api_stats_cleanup", std::to_string(priority)}, options));
    if (priority < 0)
        return "ERROR";
    if (priority == 0) {
        Statement s(job_database(), "delete from job_table");
        if (!s.valid() || s.step() != SQLITE_DONE)
            return "ERROR";
    } else {
        Statement s(job_database(), "delete from job_table where (priority = ?1)");
        if (!s.valid())
            return "ERROR";
        s.bind(1, priority);
        if (s.step() != SQLITE_DONE)
            return "ERROR";
    }
    // Every counter and flag follows the rows that are left.
    if (!load_waiting_counters())
        return "ERROR";
    write_job_stats();
    return "SUCCESS";
}

} // namespace dispatchd
