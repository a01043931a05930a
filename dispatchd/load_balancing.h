// Load balancing with other units: messages of the local load-balancing
// program on port 20207 and the reports to it on port 20208.
//
// The job requests of the peer go to the hand-over (peer_asks_for_job in
// job_handover.h), which builds the next waiting job for distribution and
// reports it, or "NOJOBS".
#pragma once

#include <cstdint>
#include <string>

namespace dispatchd {

// One datagram of at most 64 bytes from the load-balancing program.
void handle_lb_message(const std::string& datagram);

// Completes the sent-message record held for the peer: `number` goes into
// its origin field, then it is announced to the outbox store (or deleted
// when that cannot be sent). Nothing when no record is held.
void finish_peer_record(std::uint32_t number);

} // namespace dispatchd
