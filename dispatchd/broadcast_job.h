// Broadcast jobs: a broadcast trigger's text sent to its groups (and a copy
// to the sender), built into a job file for modemd, or kept in the job
// queue in its own text form until the modem is free. Whether it is built
// or kept is decided by the hand-over (job_handover.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dispatchd {

// A broadcast to build: from a trigger, from the job queue, or for the
// load-balancing peer.
struct BroadcastJob {
    std::uint32_t message_id = 0;
    int modem_index = 0;
    int encoding = 0;
    int priority = 2;
    std::string text;
    std::string groups; // items each terminated by "]|["
    std::string sender; // its first character is "0" when there is none
    std::string user = "admin";
};

// Whether the broadcast names a sender (one that gets a copy).
bool broadcast_has_sender(const BroadcastJob& job);

// What building a broadcast left.
struct BroadcastBuild {
    bool built = false;         // a job file was written
    bool queued = false;        // stored in the job queue, the modem being busy
    bool no_recipients = false; // nobody to send to: nothing was kept
    std::string job_path;
    std::string record_path; // the sent-message record (held for the peer)
};

// Builds the job file and sent-message record of a broadcast. For the peer
// the sender gets no copy here and the record is held for the peer's
// report instead of being announced.
BroadcastBuild bcast_job(const BroadcastJob& job, bool for_peer);

// Stores the broadcast in the job queue under "ISABROADCASTTRIGGER" (with a
// sender) or "SENDAPIBRD", in its text form: id, modem, encoding, length,
// sender, text, groups, separated by ")|(".
void queue_broadcast(const BroadcastJob& job);

// The text form of a queued broadcast, read back with the priority of its
// row; none when it is damaged.
std::optional<BroadcastJob> read_queued_broadcast(std::string_view form, int priority);

// For the peer, the sender's copy of a trigger broadcast stays here: it is
// queued as a priority-3 send request for the local modem.
void queue_sender_copy(const BroadcastJob& job);

} // namespace dispatchd
