// The job queue: rows as stored, the order in which jobs come back, the
// size limits and the full-database marker, the counters with their file,
// the priority-3 flags, start-up with jobs left by an earlier run, and
// cancelling.
#include <gtest/gtest.h>

#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api_status.h"
#include "byteorder.h"
#include "datagrams.h"
#include "jobs_test_support.h"
#include "parsing.h"
#include "send_request.h"

using namespace dispatchd;
using jobs_test::file;
using jobs_test::job_bytes;
using jobs_test::text_form;

namespace {

// Follows jobs through the SQLite queue, from a request file through a stored row to the
// notification that modemd or the peer receives. The fixture marks the modem busy, queue() stores
// a request, and next_job() asks as modemd would and reads the job file named in the datagram.
// Rows, counters, the statistics file and the priority-3 flag describe the same jobs in different
// places, so the tests compare them after jobs arrive, leave, are cancelled or are found again at
// start-up. Database, counters and hand-over state are shared by the whole process and depend on
// the fixture for a fresh start.
struct Row {
    std::string header;
    int modem, priority;
    std::string time, data;
};

// Ordered by rowid, so the rows come in the order they were stored. The columns are read by
// position, which ties this to the column order of the table. A statement that cannot be prepared
// gives an empty list, the same as an empty table.
std::vector<Row> rows()
{
    std::vector<Row> out;
    sqlite3* db = job_database();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "select * from job_table order by rowid", -1, &s, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto text = [&](int c) {
            // SQLite owns this text and may release it at the next step, so it is copied at once.
            // A NULL column gives a null pointer and is read as empty.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            return t ? std::string(t) : std::string();
        };
        out.push_back({text(0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2), text(3), text(4)});
    }
    sqlite3_finalize(s);
    return out;
}

// Ids 1 to 20 behind a 4-byte header; the ids in the request paths below must stay in that range
// to have a record to look at.
void make_status_file()
{
    unit_test::BigEndianWriter w;
    w.u32(0);
    for (std::uint32_t id = 1; id <= 20; ++id)
        w.u32(id).bytes(std::string(68, '\0'));
    jobs_test::write(kApiStatusFile, w.data());
}

// Gives the code in the upper ten bits of the status word, or -1 when the file ends before the
// record does. Id 7 starts at 4 + 6 * 72 = 436, with its status word four bytes further on. Ids
// start at 1.
int status_of(std::uint32_t id)
{
    const std::string content = file(kApiStatusFile);
    const std::size_t at = 4 + (id - 1) * 72;
    return content.size() < at + 72 ? -1 : quillon::get_be16(content.data() + at + 4) >> 6;
}

// The first four lines: total, low, normal and high, without the last line feed. One low, two
// normal and two high jobs read "5\n1\n2\n2". With fewer line feeds the whole text is returned.
std::string stats_head()
{
    const std::string s = file(kJobStatsFile);
    std::size_t at = 0;
    for (int i = 0; i < 4 && at != std::string::npos; ++i)
        at = s.find('\n', at + 1);
    return s.substr(0, at);
}

class JobQueueTest : public jobs_test::JobsFixture {
protected:
    void SetUp() override
    {
        JobsFixture::SetUp();
        make_status_file();
        // Busy is the state in which requests are stored, and the one modemd leaves when it asks
        // for the next job.
        job_handover().reset(true);
        outbox_.emplace("/var/run/SQL_SMS"); // after the unit is fresh
    }

    // Writes a request and stores it as if the modem were busy.
    int queue(const std::string& path, const std::string& text, bool api = false)
    {
        jobs_test::write(path, text);
        // The file name carries the rest: "/tmp/e-7-0-3" is id 7, modem 0, priority 3, and without
        // the send interface the id is left out. The result is 1 when stored and 0 when refused.
        return queue_send_request(std::string(api ? "send-sms api " : "send-sms ") + path);
    }

    // "P_JB": the next job's notification, as modemd receives it.
    std::string next_job()
    {
        job_handover().modem_asks_for_job();
        const auto n = modemd_.receive(1.0);
        if (!n)
            return "<none>";
        // The text ends at the first zero byte; what follows in the datagram is not part of the
        // path.
        std::string path = n->substr(0, n->find('\0'));
        // Jobs of the send interface carry this word in front of the path, which has to go before
        // the file can be read.
        if (path.substr(0, 4) == "api ")
            path.erase(0, 4);
        return file(path);
    }

    // Optional, so that the socket is opened in SetUp rather than together with the fixture
    // object.
    std::optional<unit_test::UnixListener> outbox_;
    unit_test::UdpListener modemd_{40403};
};

} // namespace

TEST_F(JobQueueTest, ABusyTimeRequestIsStoredAsItsTextFormQuotesAndAll)
{
    const std::string text = text_form("o'brien", 0, "it's 'quoted'", "555^|^", "", "");
    ASSERT_EQ(queue("/tmp/req-0-3", text), 1);
    // Once the row holds the text, the request file is gone.
    EXPECT_FALSE(quillon::file_exists("/tmp/req-0-3"));

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].header, "send-sms /tmp/req-0-3");
    EXPECT_EQ(stored[0].modem, 0);
    EXPECT_EQ(stored[0].priority, 3);
    EXPECT_EQ(stored[0].data, text);
    // The form is 24/01/01:00:00:00, 8 + 1 + 8 = 17 characters. Only length and separators are
    // checked, as the time itself varies.
    EXPECT_EQ(stored[0].time.size(), 17u);
    EXPECT_EQ(stored[0].time[2], '/');
    EXPECT_EQ(stored[0].time[8], ':');

    // The trace shows the statement with its values, quotes doubled.
    const std::string trace = file(kQueryTrace);
    const std::string statement = "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
                                  "values ('send-sms /tmp/req-0-3','0','3','";
    // The comparison stops just before the time, the first value that cannot be known in advance.
    EXPECT_EQ(trace.substr(0, statement.size()), statement);
    EXPECT_NE(trace.find("','o''brien)|(0)|(13)|(it''s ''quoted'')|(NUMBER:"), std::string::npos) << trace;

    EXPECT_EQ(stats_head(), "1\n0\n0\n1");
    EXPECT_EQ(high_priority_job_count(0), 1);
    // The flag tells whether the count of priority-3 jobs is above zero; both have to follow each
    // row that comes or goes.
    EXPECT_TRUE(hp_jobexist_flag(0));

    // It comes back unchanged.
    EXPECT_EQ(next_job(), job_bytes(0, "it's 'quoted'", {"555"}));
    // Handing a job over removes its row, and counters, count and flag fall back with it.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(stats_head(), "0\n0\n0\n0");
    EXPECT_EQ(high_priority_job_count(0), 0);
    EXPECT_FALSE(hp_jobexist_flag(0));
}

TEST_F(JobQueueTest, HighestPriorityFirstAndOldestFirstWithinAPriority)
{
    ASSERT_EQ(queue("/tmp/a-0-1", text_form("u", 0, "low", "1^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/b-0-2", text_form("u", 0, "normal one", "2^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/c-0-3", text_form("u", 0, "urgent", "3^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/d-0-2", text_form("u", 0, "normal two", "4^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/e-7-0-3", text_form("u", 0, "urgent api", "5^|^", "", ""), true), 1);
    EXPECT_EQ(stats_head(), "5\n1\n2\n2");

    // Priority comes before age: the two urgent jobs were stored third and fifth but leave first,
    // and between them the older one goes ahead.
    EXPECT_EQ(next_job(), job_bytes(0, "urgent", {"3"}));
    EXPECT_EQ(next_job(), job_bytes(0, "urgent api", {"5"}));
    // Handing over a job of the send interface sets its status to 2.
    EXPECT_EQ(status_of(7), 2);
    EXPECT_EQ(next_job(), job_bytes(0, "normal one", {"2"}));
    EXPECT_EQ(next_job(), job_bytes(0, "normal two", {"4"}));
    EXPECT_EQ(next_job(), job_bytes(0, "low", {"1"}));
    EXPECT_EQ(next_job(), "<none>");
    // Asking with nothing left in the queue is what marks the modem idle.
    EXPECT_FALSE(job_handover().modem_busy());
}

TEST_F(JobQueueTest, NothingIsHandedOverWhileTheModemIsBusy)
{
    ASSERT_EQ(queue("/tmp/a-0-2", text_form("u", 0, "t", "1^|^", "", "")), 1);
    jobs_test::write("/tmp/b-0-2", text_form("u", 0, "t2", "2^|^", "", ""));
    // Through the hand-over this time: "OK" means stored, and the short wait below shows that
    // modemd was told nothing.
    EXPECT_EQ(job_handover().send_request("send-sms /tmp/b-0-2"), "OK");
    EXPECT_FALSE(modemd_.receive(0.3));
    EXPECT_EQ(rows().size(), 2u);
    // Until modemd asks, and then the oldest goes first.
    EXPECT_EQ(next_job(), job_bytes(0, "t", {"1"}));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(JobQueueTest, AJobThatCannotBeBuiltLeavesTheQueueAndTheNextOneGoes)
{
    // The group does not exist, so the request can be stored but not built. Priority 3 puts it in
    // front of the good job.
    ASSERT_EQ(queue("/tmp/a-8-0-3", text_form("u", 0, "bad", "1^|^", "", "nogroup^|^"), true), 1);
    ASSERT_EQ(queue("/tmp/b-0-2", text_form("u", 0, "good", "2^|^", "", "")), 1);
    // A single request from modemd gets past the bad job to the good one; 606 is recorded for the
    // first and both rows are gone.
    EXPECT_EQ(next_job(), job_bytes(0, "good", {"2"}));
    EXPECT_EQ(status_of(8), 606);
    EXPECT_TRUE(rows().empty());
}

TEST_F(JobQueueTest, RequestFilesOutOfBoundsAreDeletedAndApiRequestsGetStatus4)
{
    struct Case {
        std::string path;
        std::string content;
        bool api;
        std::uint32_t id;
    };
    // Both sides of the allowed size: an empty file and one of 5,121 bytes. The last case has no
    // id in its name, so there is no status to look at.
    const Case cases[] = {
        {"/tmp/empty-3-0-2", "", true, 3},
        {"/tmp/big-4-0-2", std::string(5121, 'x'), true, 4},
        {"/tmp/big-0-2", std::string(5121, 'x'), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(queue(c.path, c.content, c.api), 0);
        EXPECT_FALSE(quillon::file_exists(c.path));
        if (c.api) {
            EXPECT_EQ(status_of(c.id), 4);
        }
    }
    // Exactly 5,120 bytes is still a request.
    std::string largest;
    // Grows the text one character at a time until the whole form is exactly 5,120 bytes. The loop
    // ends only if the form around the text takes no more than 120 bytes; otherwise the first size
    // is already past the mark.
    for (std::size_t n = 5000; largest.size() != 5120; ++n)
        largest = text_form("u", 0, std::string(n, 'y'), "1^|^", "", "");
    EXPECT_EQ(queue("/tmp/max-0-2", largest), 1);
    EXPECT_EQ(rows().size(), 1u);

    // A missing file, and a refused path that stays untouched.
    EXPECT_EQ(queue_send_request("send-sms api /tmp/missing-5-0-2"), 0);
    EXPECT_EQ(status_of(5), 4);
    // This file lies outside /tmp. The request is refused and gets status 4, but unlike a file of
    // the wrong size it is not deleted.
    jobs_test::write("/var/config/keep-6-0-2", "keep");
    EXPECT_EQ(queue_send_request("send-sms api /var/config/keep-6-0-2"), 0);
    EXPECT_EQ(file("/var/config/keep-6-0-2"), "keep");
    EXPECT_EQ(status_of(6), 4);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(JobQueueTest, AFullDatabaseRefusesJobsUntilOneLeaves)
{
    // Fill the table past its limit with rows of 5,000 bytes.
    {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(job_database(),
                                     "insert into job_table values ('send-sms /tmp/f-0-1', 0, 1, '24/01/01:00:00:00', ?1)",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        // Declared outside the loop because SQLITE_STATIC makes SQLite use this memory without
        // copying it.
        const std::string data = text_form("u", 0, std::string(4950, 'z'), "1^|^", "", "");
        // Grouping the inserts avoids a transaction, with its write to disk, for every row.
        sqlite3_exec(job_database(), "begin", nullptr, nullptr, nullptr);
        while (quillon::get_file_size(kJobDatabase) <= kJobDatabaseLimit) {
            sqlite3_bind_text(s, 1, data.c_str(), -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
            // A statement has to be reset before it can be bound and run again.
            sqlite3_reset(s);
            // Inserted pages are sure to reach the file only with a commit. Without one every 50
            // rows, the size tested by the loop would lag behind the rows.
            if (sqlite3_total_changes(job_database()) % 50 == 0) {
                sqlite3_exec(job_database(), "commit", nullptr, nullptr, nullptr);
                sqlite3_exec(job_database(), "begin", nullptr, nullptr, nullptr);
            }
        }
        sqlite3_exec(job_database(), "commit", nullptr, nullptr, nullptr);
        sqlite3_finalize(s);
    }
    // The rows went in past the queue's own functions, so the counters have to be read from the
    // table again.
    count_high_priority_jobs();
    const std::size_t before = rows().size();

    EXPECT_EQ(queue("/tmp/late-9-0-2", text_form("u", 0, "late", "1^|^", "", ""), true), 0);
    EXPECT_FALSE(quillon::file_exists("/tmp/late-9-0-2"));
    EXPECT_TRUE(quillon::file_exists(kJobFullMarker));
    EXPECT_TRUE(job_queue_full());
    // 608 is the status for a full queue, distinct from the 4 given to a request of the wrong
    // size.
    EXPECT_EQ(status_of(9), 608);
    EXPECT_EQ(rows().size(), before);

    // The next job that leaves removes the marker.
    job_handover().modem_asks_for_job();
    EXPECT_TRUE(modemd_.receive(2.0));
    EXPECT_FALSE(quillon::file_exists(kJobFullMarker));
    EXPECT_FALSE(job_queue_full());

    // Once the rows are gone the file keeps its size, but takes jobs again.
    EXPECT_EQ(cancel_jobs(0), "SUCCESS");
    // SQLite keeps freed pages in the file for later use, so the size alone cannot decide whether
    // the queue is full.
    EXPECT_GT(quillon::get_file_size(kJobDatabase), kJobDatabaseLimit);
    job_handover().reset(true);
    EXPECT_EQ(queue("/tmp/after-0-2", text_form("u", 0, "after", "1^|^", "", "")), 1);
}

TEST_F(JobQueueTest, CountersAndFlagsAreLoadedFromJobsOfAnEarlierRun)
{
    ASSERT_EQ(queue("/tmp/a-0-1", text_form("u", 0, "low", "1^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/b-0-3", text_form("u", 0, "urgent", "2^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/c-0-3", text_form("u", 0, "urgent 2", "3^|^", "", "")), 1);

    // A new run: database reopened, segment made again.
    close_job_database();
    detach_hp_jobexist();
    ASSERT_TRUE(init_sqlite());
    ASSERT_TRUE(create_hp_jobexist());
    // The new segment starts with the flag cleared. Only the count below, which reads the rows,
    // sets it again.
    EXPECT_FALSE(hp_jobexist_flag(0));
    count_high_priority_jobs();

    EXPECT_EQ(job_counters().total, 3);
    EXPECT_EQ(job_counters().low, 1);
    EXPECT_EQ(job_counters().high, 2);
    EXPECT_EQ(high_priority_job_count(0), 2);
    EXPECT_TRUE(hp_jobexist_flag(0));
    EXPECT_EQ(stats_head(), "3\n1\n0\n2");

    EXPECT_EQ(next_job(), job_bytes(0, "urgent", {"2"}));
    EXPECT_EQ(next_job(), job_bytes(0, "urgent 2", {"3"}));
    // The flag stayed up for the second urgent job and falls only when the last one has left.
    EXPECT_FALSE(hp_jobexist_flag(0));
    EXPECT_EQ(next_job(), job_bytes(0, "low", {"1"}));
}

// What sqlite_master holds for the job database: "type name: sql" lines.
std::string schema()
{
    std::string out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(job_database(), "select type, name, sql from sqlite_master order by name", -1, &s,
                           nullptr) != SQLITE_OK)
        return out;
    // The SQL column is NULL for indexes that SQLite makes by itself, which std::string could not
    // take. The table has no key or unique column, so there are none.
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < 3; ++c)
            out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))) + (c < 2 ? " " : "\n");
    sqlite3_finalize(s);
    return out;
}

TEST_F(JobQueueTest, ADatabaseOfAnEarlierVersionGetsTheJobChoiceIndexAndKeepsItsJobs)
{
    // SQLite keeps the statement's text, down to the double space before dt_time, so a change in
    // the wording of the create statement fails the comparison.
    const std::string table = "table job_table CREATE TABLE job_table (job_header varchar(300), modem_index INTEGER, "
                              "priority INTEGER,  dt_time datetime, job_data varchar(5120))\n";
    const std::string index = "index job_choice CREATE INDEX job_choice on job_table (modem_index, priority)\n";
    // Sorted by name, "job_choice" comes before "job_table", so the index line stands first.
    EXPECT_EQ(schema(), index + table);

    // The database as an earlier version left it: the table alone, one job.
    ASSERT_EQ(queue("/tmp/old-0-3", text_form("u", 0, "from before", "7^|^", "", "")), 1);
    sqlite3_exec(job_database(), "drop index job_choice", nullptr, nullptr, nullptr);
    ASSERT_EQ(schema(), table);
    close_job_database();
    // Opening the database adds the missing index; the stored job remains and can still be handed
    // over.
    ASSERT_TRUE(init_sqlite());
    EXPECT_EQ(schema(), index + table);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(next_job(), job_bytes(0, "from before", {"7"}));
}

TEST_F(JobQueueTest, CancellingKeepsCountersAndFlagsWithTheRowsLeft)
{
    ASSERT_EQ(queue("/tmp/a-0-1", text_form("u", 0, "low", "1^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/b-0-3", text_form("u", 0, "urgent", "2^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/c-0-3", text_form("u", 0, "urgent 2", "3^|^", "", "")), 1);
    ASSERT_EQ(queue("/tmp/d-0-2", text_form("u", 0, "normal", "4^|^", "", "")), 1);

    EXPECT_EQ(cancel_jobs(3), "SUCCESS");
    EXPECT_EQ(rows().size(), 2u);
    // Both urgent rows are gone: two jobs are left, one low and one normal.
    EXPECT_EQ(stats_head(), "2\n1\n1\n0");
    EXPECT_EQ(high_priority_job_count(0), 0);
    EXPECT_FALSE(hp_jobexist_flag(0));

    // A negative priority is refused and no row is touched, though the cleanup program is still
    // started for it, as the list below shows.
    EXPECT_EQ(cancel_jobs(-1), "ERROR");
    EXPECT_EQ(rows().size(), 2u);

    // 0 is no priority of its own here but stands for all of them.
    EXPECT_EQ(cancel_jobs(0), "SUCCESS");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(stats_head(), "0\n0\n0\n0");
    EXPECT_EQ(next_job(), "<none>");

    // api_stats_cleanup was started with each priority as its argument.
    const std::vector<std::string> expected{"-1", "0", "3"};
    EXPECT_TRUE(unit_test::wait_until([&] { return jobs_test::cleanup_calls() == expected; }))
        << file("/var/run/unit-api_stats_cleanup-calls");
}

TEST_F(JobQueueTest, ThePeerGetsTheNextJobOrNoJobs)
{
    unit_test::UdpListener peer(20208);
    job_handover().reset(false);
    job_handover().peer_asks_for_job();
    // The explicit length of 7 includes the closing zero byte, which is part of the datagram.
    EXPECT_EQ(peer.receive(2.0), std::string("NOJOBS", 7));
    // Told that nothing waits, the peer leaves the modem marked busy, so the request queued next
    // is stored.
    EXPECT_TRUE(job_handover().modem_busy());

    ASSERT_EQ(queue("/tmp/p-11-0-2", text_form("u", 0, "t", "1^|^", "", ""), true), 1);
    job_handover().peer_asks_for_job();
    const auto report = peer.receive(2.0);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->back(), '\0');
    const std::string text = report->substr(0, report->size() - 1);
    // For the peer the word follows the path directly, without a space; for modemd it stands in
    // front of it.
    ASSERT_EQ(text.substr(text.size() - 3), "api");
    EXPECT_EQ(file(text.substr(0, text.size() - 3)), job_bytes(0, "t", {"1"}));
    EXPECT_EQ(job_counters().distributed, 1);
    EXPECT_FALSE(held_peer_record().empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(JobQueueTest, BroadcastJobsWaitUnderTheirWordAndAreRebuiltWhenTheModemAsks)
{
    jobs_test::add_entry("ann", "5553");
    jobs_test::add_group("team", {{"ann", "5553"}});
    // The recipients come from two fields: "+4411" directly, and the group "team", which adds
    // ann's 5553.
    const std::string form = "12)|(0)|(0)|(5)|(+4411)|(hello)|(team]|[";
    ASSERT_EQ(queue_broadcast_job("/var/run/pending_jobs-12-0-3", form, true, "admin"), 1);
    // This form has "0" where the other has a number, and a group that does not exist, so nobody
    // is left to send to.
    ASSERT_EQ(queue_broadcast_job("/var/run/pending_jobs-13-0-1", "13)|(0)|(0)|(2)|(0)|(hi)|(nobody]|[", false), 1);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    // The header is a word, a user and the priority, not a path. The third argument chooses the
    // word, and the second job has "admin" although no user was given.
    EXPECT_EQ(stored[0].header, "ISABROADCASTTRIGGER admin 3");
    EXPECT_EQ(stored[0].priority, 3);
    EXPECT_EQ(stored[0].data, form);
    EXPECT_EQ(stored[1].header, "SENDAPIBRD admin 1");
    EXPECT_TRUE(hp_jobexist_flag(0));

    job_handover().modem_asks_for_job();
    const auto note = modemd_.receive(2.0);
    ASSERT_TRUE(note);
    // The datagram has a fixed length, with the text ending at the first zero byte.
    ASSERT_EQ(note->size(), 120u);
    const std::string text = note->substr(0, note->find('\0'));
    const std::string word = "ISABROADCASTTRIGGER 0 ";
    ASSERT_EQ(text.substr(0, word.size()), word);
    const std::string job_path = text.substr(word.size());
    // The new job file keeps the ending of the pending one: id 12, modem 0, priority 3.
    EXPECT_EQ(job_path.substr(job_path.size() - 7), "-12-0-3");
    EXPECT_EQ(file(job_path), job_bytes(0, "hello", {"+4411", "5553"}));
    EXPECT_TRUE(job_handover().modem_busy());
    EXPECT_FALSE(hp_jobexist_flag(0));

    // A broadcast without recipients records 611 and the next job goes on.
    job_handover().modem_asks_for_job();
    // Building fails only now, when modemd asks, because the stored form is turned into recipients
    // at that point. The row leaves the queue and no notification follows.
    EXPECT_EQ(status_of(13), 611);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(modemd_.receive(0.3));
}
