// Encoders and decoders of the records that cross process boundaries.
#include "wire.h"

#include <algorithm>
#include <cstring>

#include "byteorder.h"

namespace quillon {
namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

} // namespace

std::string encode_pid_record(const PidRecord& record)
{
    std::string bytes(kPidRecordSize, '\0');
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

} // namespace quillon
