// The unit's outbox store: every sent message that dispatchd announces with
// "add <record file>" is kept in "/var/Outbox/outbox.db" as one sent message
// of its user, and the sent-message page gets them ten at a time, newest
// first, through "display <user> <offset>" ("admin" sees every user).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "unit_paths.h"

namespace unit_services {

inline constexpr const char* kOutboxDatabase = "/var/Outbox/outbox.db";
inline constexpr const char* kOutboxCount = quillon::kOutboxCountFile;
inline constexpr const char* kDisplayResultPrefix = "/var/tmp/outbox_display_";

// The content of a sent-message record file.
struct SentRecord {
    std::string recipients; // as requested, without the leading ","
    std::int32_t origin = 0;
    std::int32_t encoding = 0;
    std::int32_t api_id = 0;
    std::string text;
    std::string user;
};

// Reads the packed record (all integers big-endian); none when the bytes
// are not a whole record.
std::optional<SentRecord> parse_sent_record(std::string_view bytes);

bool outbox_open();
void outbox_close();

// "add <path>": reads and stores the record file, and deletes it once it is
// stored (at once when it is not a whole record). Only files directly under
// "/var" are taken: the path names a file this service then deletes. False
// when nothing was stored.
bool outbox_add(std::string_view request);

// "display <user> <offset>": the reply "<count> <result file>", or none for
// a request that is not a display request.
std::optional<std::string> outbox_display(std::string_view request);

// "clear <user>": forgets the user's sent messages ("admin": everyone's), as
// the sent page's Clear asks. False for another request or a failed delete.
bool outbox_clear(std::string_view request);

} // namespace unit_services
