// The three post kinds of a "post-sms-modem" request: one message record
// posted at once (kind 1), a file of records posted two to a request (kind
// 2), and the ready-made body of the inbox service, whose outcome goes back
// to it (kind 3). Only files the client may read and remove are accepted:
// for kind 3 the hand-off file of the inbox service, for kind 2 files under
// "/var/run"; any other path is refused and left alone.
#pragma once

#include <string>

namespace courier {

// Bodies beyond this size are refused (the inbox service writes at most
// about 70 KB; percent-encoding may triple it).
inline constexpr std::size_t kMaxBodyFile = 4u << 20;
// A record of a record file beyond this length ends the file.
inline constexpr std::size_t kMaxRecordLength = 64u << 10;

// Kind 3: posts the body in `path`, reports the outcome to the inbox
// service and removes the file.
void send_nonpolling_to_server(const std::string& path);

// Kind 2: posts the records of the file at `path`, two per request, and
// removes the file.
void send_messages_to_httpserver(const std::string& path, int modem_number);

// Kind 1: posts one record.
void sms_per_modem(int modem_number, const std::string& record_text);

// Kind 1 while a retry interval is set: appends the record to the hand-off
// file as a length-prefixed record. False when it cannot be written.
bool append_record_to_post_file(const std::string& record_text);

// Whether a kind-2 path is a regular file under "/var/run"; its resolved
// path goes to `resolved`.
bool record_file_allowed(const std::string& path, std::string& resolved);

} // namespace courier
