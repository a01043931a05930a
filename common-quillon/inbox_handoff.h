// The hand-over of a received SMS from dispatchd to vaultd, both ends of it.
//
// dispatchd keeps every "SMSG" record it forwards until vaultd answers that
// it has it: vaultd sends a receipt back to the sender's socket once the
// record is in the inbox (or is one it already holds, or one it can never
// store). A record without a receipt is handed over again, so a vaultd that
// was down, was killed with records queued, or could not write its
// database loses nothing; its duplicate check makes a repeat harmless.
//
// Receipt: 16 bytes, big-endian: type 2, 0, then the record's key (64 bits).
// The key is the FNV-1a hash of the record's text up to its terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::uint32_t kInboxReceiptType = 2;
inline constexpr std::size_t kInboxReceiptSize = 16;

// The key of a record: over its text up to the first zero byte.
std::uint64_t inbox_record_key(std::string_view record);

// The key as 16 lower-case hexadecimal digits (a spool file's name).
std::string inbox_key_name(std::uint64_t key);

std::string encode_inbox_receipt(std::uint64_t key);
// The key of a receipt; nothing for any other datagram.
std::optional<std::uint64_t> decode_inbox_receipt(std::string_view datagram);

} // namespace quillon
