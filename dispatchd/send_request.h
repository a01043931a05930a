// Send requests turned into jobs: the request file taken from the
// requester, its recipients expanded into one sorted list of unique
// numbers, the job file for modemd and the sent-message record for the
// outbox store. Whether a request is built at once or waits in the job
// queue is decided by the hand-over (job_handover.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recipient_set.h"
#include "request_name.h"
#include "send_request_text.h"

namespace dispatchd {

// Sent-message records get generated names under "/var".
inline constexpr const char* kSentRecordPattern = "/var/sentXXXXXX";

inline constexpr std::size_t kJobPathLimit = 99;

// A send request in hand: its line (the path's name carries the job's
// attributes) and its text form, read once.
struct SendJob {
    SendRequestLine line;
    SendRequest request;
};

// Takes the request file of a "send-sms" line (request_file.h) and reads
// its text form. None for no request line, a refused or unreadable file
// (a send-interface request then gets status 4) or no valid text form.
std::optional<SendJob> convert_send_request(const std::string& request);
// The request as the job queue stored it: its header line and text form.
// None for no valid text form.
std::optional<SendJob> stored_send_request(const SendRequestLine& line, std::string_view text);

// Debug and error lines about refused request files and files that cannot
// be written, limited so that a flood of requests cannot fill "/var".
enum class RequestFileOutcome;
void refused_request_note(const std::string& path, RequestFileOutcome outcome);
void storage_failure_note(const char* what, const char* path, int error);

// What building a job left behind.
struct JobBuild {
    bool built = false;  // a job file was written
    bool failed = false; // a group or a send-interface name does not exist, or a number is no number
    bool storage_failed = false; // the job file could not be written
    bool api = false;
    NameAttributes attributes;
    std::string job_path;    // at most 99 characters
    std::string record_path; // the sent-message record

    // A job that is to go to a modem.
    bool ready() const { return built && !failed; }
};

// Builds the job file and the sent-message record of the request. Origin 0
// announces the record to the outbox store; origin 1 (the load-balancing
// peer) holds it under a new name instead.
JobBuild build_job_file(const SendJob& job, int origin);
// build_job_file with its outcome recorded: a refused job's file is removed
// and a send-interface request gets status 606; one that could not be
// written gets 608 when it was meant for the local modem.
JobBuild build_send_job(const SendJob& job, bool for_peer);

// The record held for the load-balancing peer's report (empty when none).
std::string& held_peer_record();

// The files of a job, shared with the broadcasts of incoming processing.
//
// A generated name from a mkstemp pattern, made only of letters and digits
// (a "-" would be read as an attribute) and created empty so that nobody
// else takes it; empty when none can be made.
std::string reserve_temp_name(const char* pattern);
// Creates `path` with `content`, never over an existing file and never
// through a link; false, and nothing left behind, when it cannot.
bool create_exclusive(const std::string& path, std::string_view content);
// At most `limit` bytes of the descriptor, across short reads and signals.
std::string read_at_most(int fd, std::size_t limit);

// The job file: recipient count, encoding, text length, text, then every
// recipient as a 50-byte record (big-endian integers).
std::string pack_job_file(std::int32_t encoding, std::string_view text, const RecipientSet& recipients);
// The sent-message record: list length, the list as requested (a "," before
// each item), origin, encoding, message id, text length, text, user name
// length, user name.
std::string pack_sent_record(std::string_view recipients_list, std::uint32_t origin, std::int32_t encoding,
                             std::uint32_t message_id, std::string_view text, std::string_view user);
// Writes the record under a generated name in "/var" (write_sent_record:
// its path, or empty when it cannot be written), then publishes it: for the
// local modem it is announced to the outbox store (and deleted when that
// fails); for the peer it is held for the peer's report, in place of (and
// deleting) the record held before. The record's path, or empty when none
// was kept.
std::string file_sent_record(std::string_view record, bool for_peer);
std::string write_sent_record(std::string_view record);
std::string publish_sent_record(const std::string& path, bool for_peer);

} // namespace dispatchd
