// The send queue of the modem process: the job files dispatchd has handed
// over (and the timer's signal-strength requests), worked through from the
// head and added at the tail, and the unfinished-jobs file through which a
// restarted process takes up the jobs it had not finished. Owns the queue
// and the job held aside while a priority-3 job goes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "unit_paths.h"
#include "wire.h"

#include "modem_session.h"

namespace modemd {

inline constexpr const char* signal_strength_job = "/var/config/signal_strength";
inline constexpr const char* unfinished_jobs_file = quillon::kUnfinishedJobsFile;
inline constexpr const char* job_position_file = quillon::kJobPositionFile;

struct sendquenode {
    std::string filename;         // job path as received, possibly with "api "
    long file_pos = 0;            // next recipient record; 0 = start after the header
    std::int16_t recipients_done = 0;
};

void clear_sendquenode(sendquenode& node);
void add_to_send_queue(const sendquenode& node);

bool send_queue_empty();
std::size_t send_queue_length();
// The head node (the queue must not be empty).
sendquenode& send_queue_head();
// Takes the head node off the queue and gives it to the caller.
sendquenode take_send_queue_head();
// Drops every node (for tests and a fresh start).
void clear_send_queue(ModemSession& session);

// The job set aside for a priority-3 job.
bool preempted_job_held();
void hold_preempted_job(const sendquenode& node);
// Puts the held job back at the tail and forgets it.
void requeue_preempted_job(ModemSession& session);

void add_to_jobs_file(const char* path);
void remove_from_jobs_file(const char* path);
void process_unfinished_jobs(ModemSession& session);

} // namespace modemd
