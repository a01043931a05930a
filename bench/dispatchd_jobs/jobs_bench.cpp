// The send path of dispatchd, measured in a unit:
//  1. choosing the next job with a full queue (about 4 MB of waiting jobs),
//     in process: the selection statement alone, with the wanted row first
//     and last in the table, and the whole hand-over of one job; then the
//     job choice: handing over a priority-3 job stored last in a 4 MB queue
//     of about 6,800 rows, against the same from an empty queue, with and
//     without the job-choice index;
//  2. over the real sockets: the time from "send-sms" naming "__ALL__" of a
//     20,000-entry book to the job notification on port 40403 (job file and
//     sent-message record included);
//  3. the rate at which requests are queued while the modem is busy.
//
// Run it in a unit (it starts /bin/dispatchd itself):
//   ninja dispatchd_jobs_bench_run
// It prints figures only; nothing here passes or fails on a time.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "admin_client.h"
#include "datagrams.h"
#include "files.h"
#include "job_file.h"
#include "job_handover.h"
#include "parsing.h"
#include "process.h"
#include "programs.h"
#include "server_state.h"
#include "shared_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string text_form(const std::string& text, const std::string& numbers)
{
    return "bench)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" +
           std::to_string(numbers.size()) + ":" + numbers + ")|(NAME:0:)|(GROUP:0:";
}

void exec(sqlite3* db, const char* sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Fills the table up to the database limit with priority-1 jobs of
// `text_length` characters, then puts one job of priority `last_priority`
// at the end. Gives the row count.
int fill_queue(sqlite3* db, int last_priority, std::size_t text_length = 1900)
{
    exec(db, "delete from job_table");
    // The file keeps its size after a delete; the fill goes by the size.
    exec(db, "vacuum");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "insert into job_table values (?1, 0, ?2, '24/01/01:00:00:00', ?3)", -1, &s, nullptr);
    const std::string data = text_form(std::string(text_length, 'q'), "5550001^|^");
    int rows = 0;
    exec(db, "begin");
    while (quillon::get_file_size(dispatchd::kJobDatabase) < dispatchd::kJobDatabaseLimit - 64 * 1024) {
        const std::string header = "send-sms /tmp/bench" + std::to_string(rows) + "-0-1";
        sqlite3_bind_text(s, 1, header.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, 1);
        sqlite3_bind_text(s, 3, data.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
        if (++rows % 200 == 0) {
            exec(db, "commit");
            exec(db, "begin");
        }
    }
    const std::string header = "send-sms /tmp/benchlast-0-" + std::to_string(last_priority);
    sqlite3_bind_text(s, 1, header.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, last_priority);
    sqlite3_bind_text(s, 3, data.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    exec(db, "commit");
    sqlite3_finalize(s);
    return rows + 1;
}

// The statement the queue runs to choose a job, timed alone.
double selection_ms(sqlite3* db, int priority, int runs)
{
    sqlite3_stmt* s = nullptr;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        sqlite3_prepare_v2(db,
                           "select rowid, job_header, modem_index, priority, dt_time, job_data from job_table "
                           "where (modem_index = 0) AND priority=?1 order by rowid limit 1",
                           -1, &s, nullptr);
        sqlite3_bind_int(s, 1, priority);
        sqlite3_step(s);
        sqlite3_finalize(s);
        times.push_back(ms_since(start));
    }
    return percentile(times, 0.5);
}

// Median time of handing over a priority-3 job that is stored after every
// other row, `runs` times; the job is put back before each run.
double priority_three_hand_over_ms(sqlite3* db, int runs)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "insert into job_table values ('send-sms /tmp/benchurgent-0-3', 0, 3, "
                           "'24/01/01:00:00:00', ?1)", -1, &s, nullptr);
    const std::string data = text_form("urgent", "5550002^|^");
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        sqlite3_bind_text(s, 1, data.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
        dispatchd::count_high_priority_jobs();
        const auto start = Clock::now();
        dispatchd::job_handover().modem_asks_for_job();
        times.push_back(ms_since(start));
    }
    sqlite3_finalize(s);
    return percentile(times, 0.5);
}

// The job choice with the queue at its limit in rows of the size a short
// SMS to a few numbers makes: about 6,800 of them.
void bench_job_choice(sqlite3* db)
{
    constexpr int kRuns = 100;
    exec(db, "delete from job_table");
    const double empty_ms = priority_three_hand_over_ms(db, kRuns);
    const int rows = fill_queue(db, 1, 418);
    const long long bytes = quillon::get_file_size(dispatchd::kJobDatabase);
    const double indexed_ms = priority_three_hand_over_ms(db, kRuns);
    exec(db, "drop index job_choice");
    const double scanned_ms = priority_three_hand_over_ms(db, kRuns);
    exec(db, dispatchd::kCreateJobChoiceIndex);
    std::printf("job choice: a priority-3 job stored last, %d rows, %lld bytes\n", rows, bytes);
    std::printf("  hand-over from an empty queue:             median %.3f ms\n", empty_ms);
    std::printf("  hand-over from the full queue, no index:   median %.3f ms (%.3f ms over the empty queue)\n",
                scanned_ms, scanned_ms - empty_ms);
    std::printf("  hand-over from the full queue, with index: median %.3f ms (%.3f ms over the empty queue; "
                "target < 2 ms)\n",
                indexed_ms, indexed_ms - empty_ms);
}

void bench_selection()
{
    auto& ep = dispatchd::endpoints();
    ep.outbox.open();
    ep.modemd_cmd.open();
    if (!dispatchd::init_sqlite() || !dispatchd::create_hp_jobexist()) {
        std::printf("selection: the job database cannot be opened\n");
        return;
    }
    sqlite3* db = dispatchd::job_database();

    const int rows = fill_queue(db, 3);
    dispatchd::count_high_priority_jobs();
    std::printf("full queue: %d rows, %lld bytes\n", rows, quillon::get_file_size(dispatchd::kJobDatabase));
    std::printf("  selection, wanted row first in the table:  median %.3f ms\n", selection_ms(db, 1, 200));
    std::printf("  selection, wanted row last in the table:   median %.3f ms (target < 2 ms)\n",
                selection_ms(db, 3, 200));

    // The whole hand-over: choose, build, notify, delete.
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        dispatchd::job_handover().modem_asks_for_job();
        times.push_back(ms_since(start));
    }
    std::printf("  hand-over of one job from the full queue:  median %.3f ms, p90 %.3f ms\n",
                percentile(times, 0.5), percentile(times, 0.9));

    bench_job_choice(db);

    exec(db, "delete from job_table");
    dispatchd::close_job_database();
    dispatchd::detach_hp_jobexist();
    quillon::remove_file(dispatchd::kJobDatabase);
    // Job files of the hand-overs.
    quillon::run_program({"find", "/tmp", "-maxdepth", "1", "-name", "smsjob*", "-delete"});
}

bool start(unit_test::Program& daemon)
{
    return daemon.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr") && unit_test::wait_for_admin_port(20.0);
}

void bench_daemon()
{
    unit_test::UnixListener outbox("/var/run/SQL_SMS");
    unit_test::UdpListener modemd(40403);
    unit_test::Program daemon;
    if (!start(daemon)) {
        std::printf("dispatchd did not start\n");
        return;
    }

    unit_test::AdminClient client;
    const auto fill = Clock::now();
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(100000 + i);
        client.request("add-sms phone_book name" + n + "^|^+4470" + n + "^|^bench^|^");
    }
    std::printf("book of 20,000 entries added in %.0f ms\n", ms_since(fill));

    // 2. "__ALL__" while the modem is idle.
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
        unit_test::unix_send("/var/run/UNIXSOCKET", "P_JB");
        client.request("get-sms total-entries phone_book^|^"); // P_JB served by now
        const std::string path = "/tmp/all" + std::to_string(i) + "-0-2";
        quillon::write_file(path, text_form("to everyone", "__ALL__"));
        const auto start_time = Clock::now();
        client.send_framed("send-sms " + path);
        const auto note = modemd.receive(10.0);
        const double ms = ms_since(start_time);
        client.receive();
        if (!note) {
            std::printf("no notification for %s\n", path.c_str());
            continue;
        }
        times.push_back(ms);
        const std::string job = note->substr(0, note->find('\0'));
        std::string bytes;
        quillon::read_file(job, bytes);
        if (i == 0)
            std::printf("__ALL__ job file: %zu bytes (%zu recipients)\n", bytes.size(),
                        bytes.size() > 23 ? (bytes.size() - 12 - 11) / 50 : 0);
        quillon::remove_file(job);
        while (outbox.receive(0.01)) {
        }
    }
    std::printf("send-sms __ALL__ of 20,000 to notification: median %.1f ms, max %.1f ms (target < 150 ms)\n",
                percentile(times, 0.5), percentile(times, 1.0));

    // 3. The modem is busy with the last job: requests are queued.
    const int requests = 3000;
    for (int i = 0; i < requests; ++i)
        quillon::write_file("/tmp/q" + std::to_string(i) + "-0-" + std::to_string(1 + i % 3),
                            text_form("queued while busy", "5550001^|^5550002^|^"));
    const auto queue_start = Clock::now();
    int ok = 0;
    for (int i = 0; i < requests; ++i)
        if (client.request("send-sms /tmp/q" + std::to_string(i) + "-0-" + std::to_string(1 + i % 3)) == "OK")
            ++ok;
    const double queue_ms = ms_since(queue_start);
    std::printf("busy-time requests queued: %d of %d in %.0f ms = %.0f per second (target >= 2,000)\n", ok,
                requests, queue_ms, 1000.0 * ok / queue_ms);

    daemon.stop(SIGTERM);
    quillon::signal_processes_named("modemd", SIGKILL);
}

} // namespace

int main()
{
    bench_selection();
    bench_daemon();
    return 0;
}
