// Decoding the send interface's status records and slave message ids.
#include "api_status_record.h"

#include <cstring>

#include "byteorder.h"

namespace quillon {

// The buffer starts as 72 zero bytes and the fields are written at fixed offsets, so bytes no
// field covers (6-7, 48-51, 57-59, 70-71) stay zero. decode_api_status_record reads the same
// offsets, so a layout change must be made in both.
std::string encode_api_status_record(const ApiStatusRecord& r)
{
    std::string out(kApiStatusRecordSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    put_be32(p, r.message_id);
    // The status is left-aligned in 16 bits: 601 (0x259) shifted by 6 is 0x9640, stored as 96 40.
    // The mask drops bits above the tenth, so 1024 would be stored as 0.
    put_be16(p + 4, static_cast<std::uint16_t>((static_cast<unsigned>(r.status) & 0x3FF) << 6));
    for (std::size_t i = 0; i < r.time.size(); ++i)
        put_be32s(p + 8 + 4 * i, r.time[i]);
    // Already in network order, so it is copied bytewise; put_be32 would swap it on a
    // little-endian machine.
    std::memcpy(p + 52, &r.peer_address_be, 4);
    // Three bits at the top of the byte: 5 becomes 0xA0, and 8 wraps to 0.
    p[56] = static_cast<unsigned char>((static_cast<unsigned>(r.number) & 7) << 5);
    put_be32(p + 60, r.third_number);
    put_be32(p + 64, r.first_entry);
    // Eleven bits at the top of the field, so 2047 is the largest count kept and 2048 is stored as
    // 0.
    put_be16(p + 68, static_cast<std::uint16_t>((static_cast<unsigned>(r.entry_count) & 0x7FF) << 5));
    return out;
}

std::optional<ApiStatusRecord> decode_api_status_record(std::string_view bytes)
{
    // The exact size is checked first because all the fixed offsets below rely on it.
    if (bytes.size() != kApiStatusRecordSize)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    ApiStatusRecord r;
    r.message_id = get_be32(p);
    // The shift discards the six low bits, so 0x9640 gives 601 again.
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

std::string encode_slave_message_id(const SlaveMessageId& e)
{
    std::string out(kSlaveMessageIdEntrySize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    put_be32(p, e.message_id);
    std::memcpy(p + 4, &e.address_be, 4);
    put_be32(p + 8, e.other_id);
    return out;
}

std::optional<SlaveMessageId> decode_slave_message_id(std::string_view bytes)
{
    // Twelve bytes are exactly three 4-byte fields, with no padding between them.
    if (bytes.size() != kSlaveMessageIdEntrySize)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    SlaveMessageId e;
    e.message_id = get_be32(p);
    std::memcpy(&e.address_be, p + 4, 4);
    e.other_id = get_be32(p + 8);
    return e;
}

namespace {

struct StatusText {
    int status;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {0, "Done"},
    {1, "Done with error"},
    {2, "In Progress"},
    {3, "Request Received"},
    {4, "Error"},
    {5, "Message ID Not Found"},
    {6, "Distributed to Slave"},
    {7, "Distribution resulted in error"},
    {8, "Distributed to Slaves"},
    {9, "Request Canceled"},
    {601, "Authentication Failed"},
    {602, "Parse Error"},
    {603, "Invalid Category"},
    {604, "SMS message size is greater than 160 chars"},
    {605, "Recipient Overflow"},
    {606, "Invalid Recipient"},
    {607, "No Recipient"},
    {608, "System Busy"},
    {609, "Receive Timeout"},
    {610, "Invalid Action Trigger"},
    {611, "Broadcast Error"},
    {612, "System Error"},
    {613, "Invalid modem index"},
    {614, "Invalid device model number"},
    {615, "Invalid encoding type"},
};

} // namespace

// The codes have a gap between 9 and 601, so the table is searched rather than indexed. The result
// is a string literal: never null, valid for the whole run and not to be freed.
const char* api_status_text(int status)
{
    for (const StatusText& entry : kStatusTexts)
        if (entry.status == status)
            return entry.text;
    return "Unknown";
}

} // namespace quillon
