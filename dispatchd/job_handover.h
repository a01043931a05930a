// The hand-over of jobs to the modem. This unit alone knows whether the
// modem is busy, and decides for every job what becomes of it: a new send
// request or broadcast waits in the job queue while the modem is busy and
// is built and announced to modemd while it is idle; when modemd asks for
// the next job ("P_JB") or the load-balancing peer asks for one, the most
// urgent waiting job is built and handed to whoever asked.
//
// The decisions act only through HandoverPorts, so that they can be tried
// without the daemon; the daemon's hand-over acts on the job queue, the
// builders and the endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "broadcast_job.h"
#include "job_file.h"
#include "send_request.h"
#include "wire.h"

namespace dispatchd {

// How modemd is told about a job (the notices are wire.h's).
using JobNotice = quillon::JobNoticeKind;

// What building a chosen waiting job came to.
struct WaitingBuild {
    enum class Outcome {
        handed_over, // built: to be announced, the row leaves the queue
        dropped,     // it can never be built: the row leaves, the next is tried
        kept,        // not now (no room to write it): the row stays
    };
    Outcome outcome = Outcome::dropped;
    std::string job_path;
    JobNotice notice = JobNotice::job;
    bool api = false; // a send-interface job, as the peer is told
};

// What a broadcast came to, and whether modemd was told.
struct BroadcastHandover {
    BroadcastBuild build;
    bool notice_failed = false; // built, but the notification was not sent
};

// What the hand-over acts through.
class HandoverPorts {
public:
    virtual ~HandoverPorts() = default;
    // The job queue: a new send request or broadcast stored, a waiting job
    // chosen, a chosen row removed (false when it could not be).
    virtual bool queue_request(const std::string& request) = 0;
    virtual void queue_broadcast(const BroadcastJob& job) = 0;
    virtual std::optional<WaitingJob> choose_next_job() = 0;
    virtual bool remove_waiting_job(const WaitingJob& job) = 0;
    // The builders: a new send request taken and built (none when it was
    // refused before a job could be built), a new broadcast built, a waiting
    // job rebuilt for the local modem or the peer.
    virtual std::optional<JobBuild> build_request(const std::string& request) = 0;
    virtual BroadcastBuild build_broadcast(const BroadcastJob& job) = 0;
    virtual WaitingBuild build_waiting_job(const WaitingJob& job, bool for_peer) = 0;
    // The messages: a job announced to modemd (the bytes sent, or -1), one
    // more job counted as handed to modemd, a job or "NOJOBS" (an empty path)
    // reported to the load-balancing peer.
    virtual ssize_t notify_modemd(JobNotice notice, int modem_index, const std::string& job_path) = 0;
    virtual void count_handed_to_modemd() = 0;
    virtual void report_to_peer(const std::string& job_path, bool api) = 0;
};

class JobHandover {
public:
    explicit JobHandover(HandoverPorts& ports) : ports_(ports) {}

    bool modem_busy() const { return busy_; }
    // From start-up the modem counts as busy until modemd first asks for a
    // job, so that early send requests are queued.
    void reset(bool modem_busy) { busy_ = modem_busy; }

    // A "send-sms" request: queued while the modem is busy ("OK" when it
    // was stored, "ERROR" when not), built and announced while it is idle
    // ("ERROR" when it was refused or could not be written, else empty).
    std::string send_request(const std::string& request);
    // A broadcast of incoming processing: queued while the modem is busy,
    // built and announced with `notice` while it is idle.
    BroadcastHandover broadcast(const BroadcastJob& job, JobNotice notice);
    // modemd asks for its next job ("P_JB", or its socket ended): the modem
    // is idle, and the next waiting job goes to it.
    void modem_asks_for_job();
    // The load-balancing peer asks for a job: the next waiting one is built
    // for it, or it is told "NOJOBS" (and the local modem then counts as
    // busy until modemd asks again).
    void peer_asks_for_job();

private:
    void create_job_from_pending_jobs(bool for_peer);
    ssize_t send_job_to_modemd(JobNotice notice, int modem_index, const std::string& job_path);

    HandoverPorts& ports_;
    bool busy_ = true;
};

// The daemon's hand-over, acting on the job queue, the builders and the
// endpoints.
JobHandover& job_handover();

} // namespace dispatchd
