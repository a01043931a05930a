// The hand-over's decisions, driven through ports that only record what
// they were asked: what a send request, a broadcast and a request for the
// next job come to with the modem busy or idle.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "job_handover.h"

using namespace dispatchd;

namespace {

using Outcome = WaitingBuild::Outcome;

// One waiting row: what building it comes to.
struct FakeRow {
    Outcome outcome;
    // Selects the notice: api_job when set, trigger_broadcast otherwise.
    bool api = false;
};

// Stands in for everything outside the hand-over. The ports that act add a line to calls, so a
// test compares what was asked for and in what order; choose_next_job only answers and leaves no
// line. The other fields are the answers, set by a test before it drives the hand-over.
class RecordingPorts final : public HandoverPorts {
public:
    std::vector<std::string> calls;
    bool queue_accepts = true;
    // Empty means that the request was refused before there was a job to speak of, which the
    // hand-over answers with "ERROR".
    std::optional<JobBuild> request_build;
    BroadcastBuild broadcast_build;
    std::deque<FakeRow> rows;
    bool removal_works = true;
    // A positive value stands for the bytes sent; -1 makes the notification fail.
    ssize_t notify_result = 100;

    bool queue_request(const std::string& request) override
    {
        calls.push_back("queue " + request);
        return queue_accepts;
    }
    void queue_broadcast(const BroadcastJob& job) override { calls.push_back("queue broadcast " + job.text); }
    std::optional<WaitingJob> choose_next_job() override
    {
        if (rows.empty())
            return std::nullopt;
        WaitingJob job;
        // The row id is the number of rows left, so two rows appear in the calls as row 2 and then
        // row 1. A row that could not be removed would come up again under the same id.
        job.rowid = static_cast<sqlite3_int64>(rows.size());
        // A value other than 0, so that the expected notifications show the job's own modem index
        // being passed on.
        job.modem_index = 4;
        return job;
    }
    bool remove_waiting_job(const WaitingJob& job) override
    {
        // Noted before the outcome is known, so that a failed removal appears in the calls too.
        calls.push_back("remove row " + std::to_string(job.rowid));
        // After a failed removal the row stays in front, as it would in a real table, and a
        // hand-over that went on choosing would get it again without end.
        if (removal_works)
            rows.pop_front();
        return removal_works;
    }
    std::optional<JobBuild> build_request(const std::string& request) override
    {
        calls.push_back("build " + request);
        return request_build;
    }
    BroadcastBuild build_broadcast(const BroadcastJob& job) override
    {
        calls.push_back("build broadcast " + job.text);
        return broadcast_build;
    }
    WaitingBuild build_waiting_job(const WaitingJob& job, bool for_peer) override
    {
        calls.push_back("build row " + std::to_string(job.rowid) + (for_peer ? " for the peer" : ""));
        // Relies on a row being there: the hand-over builds only what choose_next_job has just
        // returned.
        const FakeRow row = rows.front();
        WaitingBuild out;
        out.outcome = row.outcome;
        out.api = row.api;
        out.notice = row.api ? JobNotice::api_job : JobNotice::trigger_broadcast;
        // Only a job that is handed over has a file; for dropped and kept rows the path stays
        // empty.
        if (row.outcome == Outcome::handed_over)
            out.job_path = "/tmp/row" + std::to_string(job.rowid);
        return out;
    }
    ssize_t notify_modemd(JobNotice notice, int modem_index, const std::string& job_path) override
    {
        // Indexed by the value of the notice, so the names must stand in the order of JobNotice. A
        // new notice needs its name at the same place, or the lookup picks a wrong one or runs
        // past the end.
        static const char* const kNames[] = {"job", "api job", "waiting trigger broadcast", "waiting api broadcast"};
        calls.push_back(std::string("notify ") + kNames[static_cast<int>(notice)] + " " +
                        std::to_string(modem_index) + " " + job_path);
        return notify_result;
    }
    void count_handed_to_modemd() override { calls.push_back("count"); }
    void report_to_peer(const std::string& job_path, bool api) override
    {
        // An empty path is how the hand-over says that there is nothing for the peer.
        calls.push_back(job_path.empty() ? "report NOJOBS" : "report " + job_path + (api ? " api" : ""));
    }
};

// The flags are independent: a job may be built and failed at once, as when its recipients are
// refused. The path follows built alone, so such a job still has one.
JobBuild job_build(bool built, bool failed, bool storage_failed, bool api)
{
    JobBuild b;
    b.built = built;
    b.failed = failed;
    b.storage_failed = storage_failed;
    b.api = api;
    if (built)
        b.job_path = "/tmp/smsjob1-0-2";
    return b;
}

} // namespace

TEST(JobHandover, ASendRequestWaitsWhileTheModemIsBusyAndIsHandedOverWhileItIsIdle)
{
    const std::string request = "send-sms /tmp/r-0-2";
    struct Case {
        const char* name;
        bool busy;
        std::function<void(RecordingPorts&)> set_up;
        std::string reply;
        std::vector<std::string> calls;
        bool busy_after;
    };
    // While the modem is busy nothing is built, and the reply tells whether the request was
    // stored. While it is idle, the modem becomes busy only in the cases that end in a
    // notification. A built job whose recipients are refused gives an empty reply, like a success,
    // but is neither counted nor announced; only the calls and the idle modem tell the two apart.
    const Case cases[] = {
        {"busy: stored", true, [](RecordingPorts&) {}, "OK", {"queue " + request}, true},
        {"busy: not stored", true, [](RecordingPorts& p) { p.queue_accepts = false; }, "ERROR",
         {"queue " + request}, true},
        {"idle: refused before a job", false, [](RecordingPorts&) {}, "ERROR", {"build " + request}, false},
        {"idle: built", false, [](RecordingPorts& p) { p.request_build = job_build(true, false, false, false); }, "",
         {"build " + request, "count", "notify job 0 /tmp/smsjob1-0-2"}, true},
        {"idle: built for the send interface", false,
         [](RecordingPorts& p) { p.request_build = job_build(true, false, false, true); }, "",
         {"build " + request, "count", "notify api job 0 /tmp/smsjob1-0-2"}, true},
        {"idle: recipients refused", false,
         [](RecordingPorts& p) { p.request_build = job_build(true, true, false, true); }, "", {"build " + request},
         false},
        {"idle: job file not written", false,
         [](RecordingPorts& p) { p.request_build = job_build(false, false, true, false); }, "ERROR",
         {"build " + request}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPorts ports;
        c.set_up(ports);
        // The hand-over works on this very object, which is why the calls it makes can be read
        // from ports afterwards.
        JobHandover handover(ports);
        handover.reset(c.busy);
        EXPECT_EQ(handover.send_request(request), c.reply);
        EXPECT_EQ(ports.calls, c.calls);
        EXPECT_EQ(handover.modem_busy(), c.busy_after);
    }
}

TEST(JobHandover, ABroadcastWaitsWhileTheModemIsBusyAndIsAnnouncedAsAskedWhileItIsIdle)
{
    BroadcastJob job;
    job.text = "hi";
    job.modem_index = 2;
    struct Case {
        const char* name;
        bool busy;
        bool built;
        ssize_t notify_result;
        bool queued, notice_failed;
        std::vector<std::string> calls;
        bool busy_after;
    };
    // The count comes after the notification here, the reverse of a send request, because it
    // depends on the notification having been sent. A broadcast without recipients ends after the
    // build and leaves the modem idle.
    const Case cases[] = {
        {"busy: queued", true, true, 100, true, false, {"queue broadcast hi"}, true},
        {"idle: built", false, true, 100, false, false,
         {"build broadcast hi", "notify api job 2 /tmp/bcastjob1-0-0-2", "count"}, true},
        {"idle: nobody to send to", false, false, 100, false, false, {"build broadcast hi"}, false},
        // Not counted as handed over, but the modem has its job file.
        {"idle: notification not sent", false, true, -1, false, true,
         {"build broadcast hi", "notify api job 2 /tmp/bcastjob1-0-0-2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPorts ports;
        ports.broadcast_build.built = c.built;
        ports.broadcast_build.no_recipients = !c.built;
        // A path is set only for a built broadcast, so a notification made without a build would
        // show up with an empty one.
        if (c.built)
            ports.broadcast_build.job_path = "/tmp/bcastjob1-0-0-2";
        ports.notify_result = c.notify_result;
        JobHandover handover(ports);
        handover.reset(c.busy);
        const BroadcastHandover out = handover.broadcast(job, JobNotice::api_job);
        EXPECT_EQ(out.build.queued, c.queued);
        EXPECT_EQ(out.notice_failed, c.notice_failed);
        EXPECT_EQ(ports.calls, c.calls);
        EXPECT_EQ(handover.modem_busy(), c.busy_after);
    }
}

TEST(JobHandover, TheNextWaitingJobGoesToWhoeverAsked)
{
    struct Case {
        const char* name;
        bool peer;
        std::vector<FakeRow> rows;
        bool removal_works;
        std::vector<std::string> calls;
        bool busy_after;
    };
    // A dropped row is removed and the next one tried within the same request: row 2 is built and
    // removed, then row 1 is built and announced. A kept row, or one that cannot be removed, ends
    // the search. A handed-over row is removed last, after the notification or the report. For the
    // peer the busy state runs the other way: "NOJOBS" leaves the modem marked busy, while a job
    // given away leaves it idle.
    const Case cases[] = {
        {"modemd, nothing waits", false, {}, true, {}, false},
        {"modemd, one job", false, {{Outcome::handed_over}}, true,
         {"build row 1", "notify waiting trigger broadcast 4 /tmp/row1", "count", "remove row 1"}, true},
        {"modemd, a job that cannot be built, then one that can", false,
         {{Outcome::dropped}, {Outcome::handed_over, true}}, true,
         {"build row 2", "remove row 2", "build row 1", "notify api job 4 /tmp/row1", "count", "remove row 1"}, true},
        {"modemd, a row that cannot be removed is not tried again", false, {{Outcome::dropped}, {Outcome::dropped}},
         false, {"build row 2", "remove row 2"}, false},
        {"modemd, a job kept for later", false, {{Outcome::kept}}, true, {"build row 1"}, false},
        {"the peer, nothing waits", true, {}, true, {"report NOJOBS"}, true},
        {"the peer, one job", true, {{Outcome::handed_over, true}}, true,
         {"build row 1 for the peer", "report /tmp/row1 api", "remove row 1"}, false},
        {"the peer, a job kept for later", true, {{Outcome::kept}}, true,
         {"build row 1 for the peer", "report NOJOBS"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPorts ports;
        ports.rows.assign(c.rows.begin(), c.rows.end());
        ports.removal_works = c.removal_works;
        JobHandover handover(ports);
        // modemd asks once its job is done; the peer asks while the modem is idle.
        handover.reset(!c.peer);
        if (c.peer)
            handover.peer_asks_for_job();
        else
            handover.modem_asks_for_job();
        // For the peer there is no notification to modemd and no count, only the report.
        EXPECT_EQ(ports.calls, c.calls);
        EXPECT_EQ(handover.modem_busy(), c.busy_after);
    }
}
