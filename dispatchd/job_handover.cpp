// The hand-over of jobs to the modem: the modem's busy flag and every
// decision that depends on it, for new send requests and broadcasts and for
// the next waiting job when modemd or the load-balancing peer asks. The
// decisions act through HandoverPorts; the daemon's ports at the end of
// this file call the job queue, the builders and the endpoints.
#include "job_handover.h"

#include "api_status.h"
#include "server_state.h"

#include "debug.h"

namespace dispatchd {

std::string JobHandover::send_request(const std::string& request)
{
    if (busy_) {
        // Told "OK" only when the request is really stored for later.
        return ports_.queue_request(request) ? "OK" : "ERROR";
    }
    const auto build = ports_.build_request(request);
    if (!build)
        return "ERROR";
    if (build->ready()) {
        ports_.count_handed_to_modemd();
        send_job_to_modemd(build->api ? JobNotice::api_job : JobNotice::job, 0, build->job_path);
    }
    // A job that could not be written (a full disk) is said so; a request
    // refused for its recipients gets its status, as a job handed over.
    return build->storage_failed ? "ERROR" : std::string{};
}

BroadcastHandover JobHandover::broadcast(const BroadcastJob& job, JobNotice notice)
{
    BroadcastHandover out;
    if (busy_) {
        ports_.queue_broadcast(job);
        out.build.queued = true;
        return out;
    }
    out.build = ports_.build_broadcast(job);
    if (!out.build.built)
        return out;
    if (send_job_to_modemd(notice, job.modem_index, out.build.job_path) < 0)
        out.notice_failed = true;
    else
        ports_.count_handed_to_modemd();
    return out;
}

void JobHandover::modem_asks_for_job()
{
    busy_ = false;
    create_job_from_pending_jobs(false);
}

void JobHandover::peer_asks_for_job()
{
    create_job_from_pending_jobs(true);
}

void JobHandover::create_job_from_pending_jobs(bool for_peer)
{
    // A job that cannot be built (its recipients gone, its text damaged)
    // leaves the queue, and the next one is tried, so that the modem does
    // not stay idle while jobs wait.
    for (;;) {
        const auto row = ports_.choose_next_job();
        const WaitingBuild built = row ? ports_.build_waiting_job(*row, for_peer) : WaitingBuild{};
        if (!row || built.outcome == WaitingBuild::Outcome::kept) {
            if (for_peer) {
                ports_.report_to_peer({}, false);
                busy_ = true;
            }
            return;
        }
        const bool handed = built.outcome == WaitingBuild::Outcome::handed_over;
        if (handed && for_peer) {
            ports_.report_to_peer(built.job_path, built.api);
        } else if (handed) {
            send_job_to_modemd(built.notice, row->modem_index, built.job_path);
            ports_.count_handed_to_modemd();
        }
        // A row that stays would be chosen again at once.
        if (!ports_.remove_waiting_job(*row) || handed)
            return;
    }
}

ssize_t JobHandover::send_job_to_modemd(JobNotice notice, int modem_index, const std::string& job_path)
{
    busy_ = true;
    const ssize_t sent = ports_.notify_modemd(notice, modem_index, job_path);
    if (sent < 0)
        QUILLON_DEBUG("job notification for [%s] not sent", job_path.c_str());
    return sent;
}

namespace {

// A waiting send request, rebuilt from its stored text form; nothing is
// written where the requester once pointed.
WaitingBuild build_waiting_request(const WaitingJob& row, bool for_peer)
{
    WaitingBuild out;
    const auto job = stored_send_request(row.line, row.data);
    if (!job) {
        if (row.line.api)
            set_api_status(read_name_attributes(row.line.path, true).message_id, kApiError);
        return out;
    }
    const JobBuild build = build_send_job(*job, for_peer);
    if (build.storage_failed) {
        out.outcome = WaitingBuild::Outcome::kept; // tried again once there is room
        return out;
    }
    if (!build.ready())
        return out;
    out.outcome = WaitingBuild::Outcome::handed_over;
    out.job_path = build.job_path;
    out.api = build.api;
    out.notice = build.api ? JobNotice::api_job : JobNotice::job;
    return out;
}

WaitingBuild build_waiting_broadcast(const WaitingJob& row, bool for_peer)
{
    WaitingBuild out;
    const bool trigger = row.kind == WaitingKind::trigger_broadcast;
    const auto job = read_queued_broadcast(row.data, row.priority);
    if (!job) {
        set_api_status(0, kApiBroadcastError);
        return out;
    }
    if (for_peer && trigger && broadcast_has_sender(*job))
        queue_sender_copy(*job);
    const BroadcastBuild build = bcast_job(*job, for_peer);
    if (!build.built) {
        set_api_status(job->message_id, kApiBroadcastError);
        return out;
    }
    out.outcome = WaitingBuild::Outcome::handed_over;
    out.job_path = build.job_path;
    out.api = !trigger;
    out.notice = trigger ? JobNotice::trigger_broadcast : JobNotice::api_broadcast;
    return out;
}

class DaemonPorts final : public HandoverPorts {
public:
    bool queue_request(const std::string& request) override { return queue_send_request(request) != 0; }
    void queue_broadcast(const BroadcastJob& job) override { dispatchd::queue_broadcast(job); }
    std::optional<WaitingJob> choose_next_job() override { return dispatchd::choose_next_job(); }
    bool remove_waiting_job(const WaitingJob& job) override { return dispatchd::remove_waiting_job(job); }

    std::optional<JobBuild> build_request(const std::string& request) override
    {
        const auto job = convert_send_request(request);
        if (!job)
            return std::nullopt;
        return build_send_job(*job, false);
    }
    BroadcastBuild build_broadcast(const BroadcastJob& job) override { return bcast_job(job, false); }
    WaitingBuild build_waiting_job(const WaitingJob& job, bool for_peer) override
    {
        switch (job.kind) {
        case WaitingKind::send_request:
            return build_waiting_request(job, for_peer);
        case WaitingKind::trigger_broadcast:
        case WaitingKind::api_broadcast:
            return build_waiting_broadcast(job, for_peer);
        case WaitingKind::unknown:
            break;
        }
        return {};
    }

    ssize_t notify_modemd(JobNotice notice, int modem_index, const std::string& job_path) override
    {
        return send_job_notice(notice, job_path, modem_index);
    }
    void count_handed_to_modemd() override { count_job_handed_to_modemd(); }
    void report_to_peer(const std::string& job_path, bool api) override
    {
        if (job_path.empty()) {
            send_to_lb_peer(std::string_view("NOJOBS", 7));
            return;
        }
        count_job_distributed();
        if (api) {
            std::string text = job_path + "api";
            text.push_back('\0');
            send_to_lb_peer(text);
        } else {
            send_to_lb_peer(quillon::zero_filled(job_path, quillon::kJobNoticeSize));
        }
    }
};

} // namespace

JobHandover& job_handover()
{
    static DaemonPorts ports;
    static JobHandover handover(ports);
    return handover;
}

} // namespace dispatchd
