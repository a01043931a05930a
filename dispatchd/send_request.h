// Send requests: the request file's text and packed forms, the attributes
// in its name, the job file for modemd and the sent-message record for the
// outbox store.
//
// A requester writes the text form and sends "send-sms <path>" (or
// "send-sms api <path>" from the send interface). While the modem is idle
// the request is packed over its own path, expanded into one sorted list of
// unique numbers, written as a job file in "/tmp" and announced; while it is
// busy the job queue stores the text form (job_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recipient_set.h"

namespace dispatchd {

// Working files; one request is built at a time. The packed form of the
// request in hand is kept here, in our own directory, whether it came from
// a requester's file or back from the job queue.
inline constexpr const char* kDirectNumbersFile = "/var/run/send_test_file";
inline constexpr const char* kPackedRequestFile = "/var/run/file_to_modemd";
// Sent-message records get generated names under "/var".
inline constexpr const char* kSentRecordPattern = "/var/sentXXXXXX";

inline constexpr std::size_t kRequestReadLimit = 5300;
inline constexpr std::size_t kUserNameWidth = 50;
inline constexpr std::size_t kJobPathLimit = 99;

// "send-sms <path>" or "send-sms api <path>".
struct SendRequestLine {
    bool api = false;
    std::string path;
};
std::optional<SendRequestLine> parse_send_request_line(std::string_view request);

// The attributes carried after the "-" signs of a file name. Requests of the
// send interface and broadcast jobs end in message id, modem index and
// priority; other send requests end in modem index and priority. Missing
// numbers keep the defaults; a priority outside 1 to 3 counts as 2 and a
// modem index outside 0 to 7 as 0, so that no job waits under a queue that
// is never served.
struct NameAttributes {
    std::uint32_t message_id = 0;
    int modem_index = 0;
    int priority = 2;
};
NameAttributes read_name_attributes(std::string_view path, bool with_message_id);


// One recipient section of a request: its list, cut to the length the
// request announced.
struct RequestSection {
    bool present = false;
    std::string list;
};

struct SendRequest {
    std::string user; // at most 49 characters
    std::int32_t encoding = 0;
    // Exactly text_length bytes (zero bytes where the text was shorter).
    std::string text;
    RequestSection numbers;
    RequestSection names;
    RequestSection groups;
};

// The text form: user, encoding, text length, text, "NUMBER:<n>:<list>",
// "NAME:<n>:<list>", "GROUP:<n>:<list>", separated by ")|(". None for an
// empty text, a negative text length or one beyond what a request can hold.
std::optional<SendRequest> parse_text_request(std::string_view text);

// The packed form: the 50-byte user, encoding, text length, text, then each
// present section as its tag, length and list (big-endian integers).
std::string pack_request(const SendRequest& request);

// Takes the request file (request_file.h) and keeps its packed form in
// "/var/run/file_to_modemd". 1 when the packed form was written, 0
// otherwise: a refused or unreadable file gives a send-interface request
// status 4, a packed form that cannot be written status 608.
int convert_send_request(const std::string& request);
// Packs a text form into "/var/run/file_to_modemd": 1 written, 0 no valid
// text form, -1 it cannot be written.
int store_packed_request(std::string_view text);

// Debug and error lines about refused request files and files that cannot
// be written, limited so that a flood of requests cannot fill "/var".
enum class RequestFileOutcome;
void refused_request_note(const std::string& path, RequestFileOutcome outcome);
void storage_failure_note(const char* what, const char* path, int error);

// What building a job left behind.
struct JobBuild {
    bool built = false;  // a job file was written
    bool failed = false; // a group or a send-interface name does not exist, or a number is no number
    bool storage_failed = false; // a working file or the job file could not be written
    bool api = false;
    NameAttributes attributes;
    std::string job_path;    // at most 99 characters
    std::string record_path; // the sent-message record
};

// Builds the job file and the sent-message record from the packed request
// in "/var/run/file_to_modemd" (and deletes it). Origin 0 announces the record to the outbox store;
// origin 1 (the load-balancing peer) holds it under a new name instead.
JobBuild build_job_file(const std::string& request, int origin);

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
// Writes the record under a generated name in "/var". For the local modem
// it is announced to the outbox store (and deleted when that fails); for the
// peer it is held for the peer's report, in place of (and deleting) the
// record held before. The record's path, or empty when none was kept.
std::string file_sent_record(std::string_view record, bool for_peer);

// Builds the job and notifies modemd; true when a job was handed over.
// `storage_failed` tells a job that could not be written (a send-interface
// request then gets status 608).
bool send_job_to_modemd(const std::string& request, bool* storage_failed = nullptr);

} // namespace dispatchd
