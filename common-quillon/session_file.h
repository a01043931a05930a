// The web sessions file "/var/run/.session_file": one fixed 108-byte record
// per logged-in browser, written by the web front's log-in handling and read
// by the pages' settings client. Both ends encode and decode the records
// here, integers big-endian like every packed file of the unit.
//
// Record: address (50 bytes, zero-terminated), user (50 bytes,
// zero-terminated), session id (signed 32 bits), authorisation level (signed
// 16 bits), 2 bytes of fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr const char* kSessionFile = "/var/run/.session_file";
inline constexpr std::size_t kSessionRecordSize = 108;
inline constexpr std::size_t kSessionTextField = 50;

struct SessionRecord {
    std::string address;
    std::string user;
    std::int32_t id = 0;
    std::int16_t auth = 0;
};

// The 108 bytes of `record`; texts longer than 49 bytes are cut so that
// each field keeps its terminator.
std::string encode_session_record(const SessionRecord& record);

// The record in `bytes` (exactly 108 of them); none for another size. A
// text field without a terminator is read up to its width.
std::optional<SessionRecord> decode_session_record(std::string_view bytes);

// The first record with session id `id`, reading the file from the start; a
// cut record at the end of the file is not read. None when the file is
// missing or holds no such record.
std::optional<SessionRecord> find_session(std::int32_t id, const std::string& path = kSessionFile);

} // namespace quillon
