// Writing and reading the send interface's status records of "/var/config/api_stat.st"
// (a 4-byte header, then one 72-byte record per message id) and the entries
// of "/var/config/api_slavemsgid_stat.st" (an 8-byte header, then 12-byte
// entries), big-endian like every packed file of the unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::size_t kApiStatusHeaderSize = 4;
inline constexpr std::size_t kApiStatusRecordSize = 72;
inline constexpr std::size_t kSlaveMessageIdHeaderSize = 8;
inline constexpr std::size_t kSlaveMessageIdEntrySize = 12;

struct ApiStatusRecord {
    std::uint32_t message_id = 0;
    int status = 0;                            // the upper 10 bits of the status field
    // second, minute, hour, day of month, month (0-11), years since 1900,
    // day of week, day of year, daylight-saving flag, offset from UTC
    std::array<std::int32_t, 10> time{};
    std::uint32_t peer_address_be = 0;         // status 6: the other unit, network order
    int number = 0;                            // status 6: 3 bits from the distribution report
    std::uint32_t third_number = 0;            // status 6 from a master
    std::uint32_t first_entry = 0;             // statuses 6 (from a slave) and 8
    int entry_count = 0;                       // 11 bits
};

// The 72 bytes of `record`: fields cut to their widths, zeros elsewhere.
std::string encode_api_status_record(const ApiStatusRecord& record);

// The record in `bytes` (exactly 72 of them); none for another size.
std::optional<ApiStatusRecord> decode_api_status_record(std::string_view bytes);

struct SlaveMessageId {
    std::uint32_t message_id = 0;
    std::uint32_t address_be = 0;              // network order
    std::uint32_t other_id = 0;                // the id the other unit gave it
};

std::string encode_slave_message_id(const SlaveMessageId& entry);

// The entry in `bytes` (exactly 12 of them); none for another size.
std::optional<SlaveMessageId> decode_slave_message_id(std::string_view bytes);

// The text of a send-interface status code, as the status page and the
// interfaces show it; "Unknown" for a code without one.
const char* api_status_text(int status);

} // namespace quillon
