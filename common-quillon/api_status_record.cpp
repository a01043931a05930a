// Decoding the send interface's status records and slave message ids.
#include "api_status_record.h"

#include <cstring>

#include "byteorder.h"

namespace quillon {

std::optional<ApiStatusRecord> decode_api_status_record(std::string_view bytes)
{
    if (bytes.size() != kApiStatusRecordSize)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    ApiStatusRecord r;
    r.message_id = get_be32(p);
    r.status = get_be16(p + 4) >> 6;
    for (std::size_t i = 0; i < r.time.size(); ++i)
        r.time[i] = get_be32s(p + 8 + 4 * i);
    // The address stays in network order: its bytes are the dotted quad.
    std::memcpy(&r.peer_address_be, p + 52, 4);
    r.number = p[56] >> 5;
    r.third_number = get_be32(p + 60);
    r.first_entry = get_be32(p + 64);
    r.entry_count = get_be16(p + 68) >> 5;
    return r;
}

std::optional<SlaveMessageId> decode_slave_message_id(std::string_view bytes)
{
    if (bytes.size() != kSlaveMessageIdEntrySize)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    SlaveMessageId e;
    e.message_id = get_be32(p);
    std::memcpy(&e.address_be, p + 4, 4);
    e.other_id = get_be32(p + 8);
    return e;
}

} // namespace quillon
