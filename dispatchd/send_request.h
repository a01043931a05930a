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

namespace dispatchd {

// Working file; one request is built at a time.
inline constexpr const char* kDirectNumbersFile = "/var/run/send_test_file";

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

// dispatchd renames, rewrites and deletes request files as root, so only a
// regular file (no symbolic link, no ".." in the path) inside the
// directories where requesters write them ("/tmp", "/var/tmp", "/var/run")
// is taken.
bool request_path_acceptable(const std::string& path);
// The same test for a request file that is about to be written back from the
// job queue: the place must be acceptable, and anything already there must
// be a regular file.
bool request_location_acceptable(const std::string& path);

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

// Packs the request file over its own path. 1 when the packed file was
// written, 0 otherwise (the file is then gone, or was never touched when its
// path is refused; a refused send-interface request gets status 4).
int convert_send_request(const std::string& request);

// What building a job left behind.
struct JobBuild {
    bool built = false;  // a job file was written
    bool failed = false; // a group, or a send-interface name, does not exist
    bool api = false;
    NameAttributes attributes;
    std::string job_path;    // at most 99 characters
    std::string record_path; // the sent-message record
};

// Builds the job file and the sent-message record from the packed request
// (and deletes it). Origin 0 announces the record to the outbox store;
// origin 1 (the load-balancing peer) holds it under a new name instead.
JobBuild build_job_file(const std::string& request, int origin);

// The record held for the load-balancing peer's report (empty when none).
std::string& held_peer_record();

// Builds the job and notifies modemd; true when a job was handed over.
bool send_job_to_modemd(const std::string& request);

} // namespace dispatchd
