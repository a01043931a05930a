// The "SMSG" record of a received SMS as modemd sends it, and the
// message-processor record that incoming processing reads.
#pragma once

#include <string>
#include <string_view>

namespace dispatchd {

struct SmsgRecord {
    int modem_index = 0;
    std::string sender; // at most 49 characters
    std::string date;
    std::string time;
    std::string text;   // at most 280 characters
    char encoding = '\0'; // the first character of the encoding field
};

inline constexpr std::size_t kSmsgSenderLimit = 49;
inline constexpr std::size_t kSmsgTextLimit = 280;

// Splits the record the way the server always has (wire.h,
// `SmsgSplit::any_separator_byte`): every "^" and every "|" ends a field,
// runs of them count as one, and empty fields disappear (so a text holding
// "|" is cut there). Missing fields stay empty. Sender and text are cut to
// their limits.
SmsgRecord split_smsg_record(std::string_view record);

// Byte 0 the modem index, byte 1 the encoding digit, 50 bytes of sender
// (terminated, zero-filled), then the text and its terminator.
std::string processor_record(const SmsgRecord& record);

} // namespace dispatchd
