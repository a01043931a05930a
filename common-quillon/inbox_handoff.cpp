// Keys and receipts of the received-SMS hand-over.
#include "inbox_handoff.h"

#include <cstdio>

#include "byteorder.h"

namespace quillon {

// Turns a record into a 64-bit key and carries that key both as a file name and inside a
// fixed-size receipt. Hashing stops at the first zero byte, so bytes after the terminator do not
// change the key, and decoding an encoded receipt gives the same key back.
std::uint64_t inbox_record_key(std::string_view record)
{
    record = record.substr(0, record.find('\0'));
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : record) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string inbox_key_name(std::uint64_t key)
{
    // Sixteen digits and the terminator; zero padding makes key 42 read "000000000000002a".
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(key));
    return name;
}

std::string encode_inbox_receipt(std::uint64_t key)
{
    unsigned char bytes[kInboxReceiptSize];
    put_be32(bytes, kInboxReceiptType);
    put_be32(bytes + 4, 0);
    put_be32(bytes + 8, static_cast<std::uint32_t>(key >> 32));
    put_be32(bytes + 12, static_cast<std::uint32_t>(key));
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

std::optional<std::uint64_t> decode_inbox_receipt(std::string_view datagram)
{
    // The exact size is checked first because the reads below use fixed offsets up to byte 15.
    if (datagram.size() != kInboxReceiptSize)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(datagram.data());
    if (get_be32(bytes) != kInboxReceiptType)
        return std::nullopt;
    return (static_cast<std::uint64_t>(get_be32(bytes + 8)) << 32) | get_be32(bytes + 12);
}

} // namespace quillon
