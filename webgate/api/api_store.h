// Message ids and status records of the send interface.
//
// Ids are allocated under an exclusive lock on "/var/config/api_msgid" (the
// next id, in decimal), so two requests never share one and a restart goes
// on where the last run stopped. The status of every id lives in
// "/var/config/api_stat.st" (a 4-byte header, then one 72-byte record per
// id from the first kept one on, without gaps); dispatchd rewrites a
// record as its job moves on. Who sent each message is kept beside it in
// "/var/config/api_owner.st" (the first id, then one 50-byte user name per
// id), so that a user reads only the status of their own messages.
//
// This unit owns the creation and trimming of both files: only the most
// recent kKeptStatuses ids are kept, and when the ids run out they start
// again at 1 with empty files, so an id is never handed out while a status
// of an earlier message with that id is still kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_status_record.h"
#include "unit_paths.h"

namespace webgate {

using quillon::kApiStatusFile;
inline constexpr const char* kApiOwnerFile = "/var/config/api_owner.st";
inline constexpr const char* kApiIdFile = "/var/config/api_msgid";
using quillon::kSlaveMessageIdFile;

inline constexpr std::size_t kStatusHeader = quillon::kApiStatusHeaderSize;
inline constexpr std::size_t kStatusRecord = quillon::kApiStatusRecordSize;
inline constexpr std::size_t kOwnerHeader = 4;
inline constexpr std::size_t kOwnerRecord = 50;

// Ids are shown signed on the status pages and carried as 32-bit signed
// numbers in the sent-message records, so they stay below 2^31.
inline constexpr std::uint32_t kMaxMessageId = 2147483647u;
// About 7 MB of status records; trimming drops the oldest kTrimStatuses at
// once, so the files are rewritten rarely.
inline constexpr std::uint32_t kKeptStatuses = 100000;
inline constexpr std::uint32_t kTrimStatuses = 10000;

// Status codes the interface writes itself.
inline constexpr int kStatusRequestReceived = 3;
inline constexpr int kStatusAuthenticationFailed = 601;
inline constexpr int kStatusSystemError = 612;
inline constexpr int kStatusReceiveTimeout = 609;

// The text the status pages show for a code ("Message ID Not Found" for 5).
std::string_view status_text(int code);

struct SlaveEntry {
    std::string address;
    std::uint32_t message_id = 0;
};

struct StatusRecord {
    std::uint32_t id = 0;
    int code = 0;
    std::string time; // "YYYY-MM-DD hh:mm:ss", local time of the update
    std::string owner;
    // Where the message went when it was distributed to other units.
    std::vector<SlaveEntry> slaves;
};

// A fresh id with its first status `code` and its owner written; nothing
// when the files cannot be written.
std::optional<std::uint32_t> allocate_message_id(std::string_view owner, int code);

// Rewrites the status of an id this interface allocated.
bool write_status(std::uint32_t id, int code);

// The record of `id`, or nothing when no status of it is kept.
std::optional<StatusRecord> read_status(std::uint32_t id);

// The 72-byte record of `id` with `code` and the local time.
std::string pack_status_record(std::uint32_t id, int code);

} // namespace webgate
