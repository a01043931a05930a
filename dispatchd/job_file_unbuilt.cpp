// Stand-ins for the queue operations while the job queue is not in the
// build: nothing is stored or handed over, and callers are told so.
#include "job_file.h"

namespace dispatchd {

int queue_send_request(const std::string&) { return 0; }
void create_job_from_pending_jobs(int) {}
void count_job_handed_to_modemd() {}
void write_job_stats() {}
std::string cancel_jobs(int) { return "ERROR"; }

} // namespace dispatchd
