// Encoders and decoders of the records that cross process boundaries.
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byteorder.h"

namespace quillon {
namespace {

// Turns records into byte strings and back for the programs that exchange them. The fixed-size
// decoders compare the exact size before they touch a byte, which keeps the offset reads after it
// inside the view. The "SMSG" record is text instead: its encoder writes a separator after the
// head and each field, and its decoder cuts the record with one of two splitters, chosen by the
// caller's rule, then assigns the pieces by position. Nothing is kept between calls.
const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

} // namespace

std::string encode_pid_record(const PidRecord& record)
{
    std::string bytes(kPidRecordSize, '\0');
    // Copies at most 15 bytes into the zeroed string, so the sixteenth stays zero and terminates
    // the field.
    std::memcpy(bytes.data(), record.device.data(), std::min(record.device.size(), kPidRecordDeviceSize - 1));
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    put_be16(p + kPidRecordPidOffset, record.pid);
    put_be16(p + kPidRecordPidOffset + 2, record.dialout);
    return bytes;
}

std::optional<PidRecord> decode_pid_record(std::string_view bytes)
{
    if (bytes.size() != kPidRecordSize)
        return std::nullopt;
    PidRecord record;
    // The bound of 16 keeps a field without a zero byte from running on into the process id.
    record.device.assign(bytes.data(), strnlen(bytes.data(), kPidRecordDeviceSize));
    record.pid = get_be16(bytes_of(bytes) + kPidRecordPidOffset);
    record.dialout = get_be16(bytes_of(bytes) + kPidRecordPidOffset + 2);
    return record;
}

std::string encode_job_header(const JobHeader& header)
{
    std::string bytes;
    append_be32(bytes, static_cast<std::uint32_t>(header.recipients));
    append_be32(bytes, static_cast<std::uint32_t>(header.encoding));
    append_be32(bytes, static_cast<std::uint32_t>(header.text_length));
    return bytes;
}

std::optional<JobHeader> decode_job_header(std::string_view bytes)
{
    if (bytes.size() != kJobHeaderSize)
        return std::nullopt;
    const auto* p = bytes_of(bytes);
    // Values were cast to unsigned when written, so casting back restores a negative one: -1
    // travels as 0xFFFFFFFF. Ranges are not checked here.
    return JobHeader{static_cast<std::int32_t>(get_be32(p)), static_cast<std::int32_t>(get_be32(p + 4)),
                     static_cast<std::int32_t>(get_be32(p + 8))};
}

std::string encode_inbox_header(const InboxHeader& header)
{
    std::string bytes;
    append_be32(bytes, header.type);
    append_be32(bytes, header.value);
    return bytes;
}

std::optional<InboxHeader> decode_inbox_header(std::string_view bytes)
{
    if (bytes.size() != kInboxHeaderSize)
        return std::nullopt;
    return InboxHeader{get_be32(bytes_of(bytes)), get_be32(bytes_of(bytes) + 4)};
}

namespace {

// Every field before each "^|^"; text after the last one is no field.
std::vector<std::string_view> terminated_fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    const std::string_view separator = kSmsgSeparator;
    std::size_t at = 0;
    // "a^|^^|^b" yields "a" and an empty field; "b" has no separator after it and is dropped.
    for (std::size_t end = text.find(separator); end != std::string_view::npos; end = text.find(separator, at)) {
        fields.push_back(text.substr(at, end - at));
        at = end + separator.size();
    }
    return fields;
}

// The non-empty runs between any of the bytes "^" and "|".
std::vector<std::string_view> split_on_separator_bytes(std::string_view text)
{
    std::vector<std::string_view> fields;
    const std::string_view separators = "^|";
    std::size_t at = 0;
    while (at < text.size()) {
        // Skipping the whole run before taking a field is what loses empty ones: "a^|^^|^b" yields
        // "a" and "b".
        at = text.find_first_not_of(separators, at);
        if (at == std::string_view::npos)
            break;
        std::size_t end = text.find_first_of(separators, at);
        if (end == std::string_view::npos)
            end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end;
    }
    return fields;
}

constexpr std::size_t kSmsgFieldCount = 6;

} // namespace

std::string encode_smsg_record(const SmsgFields& fields)
{
    std::string record = kSmsgPrefix;
    // A zero byte here would end the record for the `terminated_fields` rule, so modem 0 is
    // expressed by leaving the byte out.
    if (fields.modem_index != 0)
        record += static_cast<char>(fields.modem_index);
    for (const std::string* field : {&fields.sender, &fields.date, &fields.time, &fields.text, &fields.encoding}) {
        record += kSmsgSeparator;
        record += *field;
    }
    // Closes the encoding field. Without it the `terminated_fields` rule would count five fields
    // and refuse the record.
    record += kSmsgSeparator;
    return record;
}

std::optional<SmsgFields> decode_smsg_record(std::string_view record, SmsgSplit rule)
{
    const bool terminated = rule == SmsgSplit::terminated_fields;
    if (terminated)
        record = record.substr(0, record.find('\0'));
    const auto fields = terminated ? terminated_fields(record) : split_on_separator_bytes(record);
    if (terminated && fields.size() < kSmsgFieldCount)
        return std::nullopt;
    auto field = [&](std::size_t i) { return std::string(i < fields.size() ? fields[i] : std::string_view{}); };
    SmsgFields out;
    const std::string head = field(0);
    const std::size_t prefix = std::strlen(kSmsgPrefix);
    // A head of just "SMSG" means modem 0. The unsigned cast keeps an index above 127 from turning
    // negative.
    out.modem_index = head.size() > prefix ? static_cast<unsigned char>(head[prefix]) : 0;
    out.sender = field(1);
    out.date = field(2);
    out.time = field(3);
    out.text = field(4);
    out.encoding = field(5);
    return out;
}

} // namespace quillon
