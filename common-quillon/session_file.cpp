// Encoding, decoding and looking up web session records.
#include "session_file.h"

#include <algorithm>
#include <cstring>

#include "byteorder.h"
#include "unique_file.h"

namespace quillon {

namespace {

// The text fields take bytes 0 to 49 and 50 to 99, so the id starts at 100 and the level at 104;
// bytes 106 and 107 are never set and stay zero.
constexpr std::size_t kIdOffset = 2 * kSessionTextField;
constexpr std::size_t kAuthOffset = kIdOffset + 4;

// Copies at most 49 bytes over as many zeros, so the record keeps its size and the terminator
// comes from the zeros already there: a 60-byte user fills bytes 50 to 98 and byte 99 stays zero.
void put_text(std::string& out, std::size_t offset, std::string_view text)
{
    const std::size_t n = std::min(text.size(), kSessionTextField - 1);
    out.replace(offset, n, text.substr(0, n));
}

std::string get_text(std::string_view bytes, std::size_t offset)
{
    const std::string_view field = bytes.substr(offset, kSessionTextField);
    // Without a zero byte, find gives npos and substr takes the whole field.
    return std::string(field.substr(0, field.find('\0')));
}

} // namespace

std::string encode_session_record(const SessionRecord& record)
{
    std::string out(kSessionRecordSize, '\0');
    put_text(out, 0, record.address);
    put_text(out, kSessionTextField, record.user);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    put_be32s(bytes + kIdOffset, record.id);
    put_be16(bytes + kAuthOffset, static_cast<std::uint16_t>(record.auth));
    return out;
}

std::optional<SessionRecord> decode_session_record(std::string_view bytes)
{
    // The fixed offsets below rely on this size check.
    if (bytes.size() != kSessionRecordSize)
        return std::nullopt;
    SessionRecord record;
    record.address = get_text(bytes, 0);
    record.user = get_text(bytes, kSessionTextField);
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    record.id = get_be32s(raw + kIdOffset);
    record.auth = static_cast<std::int16_t>(get_be16(raw + kAuthOffset));
    return record;
}

std::optional<SessionRecord> find_session(std::int32_t id, const std::string& path)
{
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    char buffer[kSessionRecordSize];
    // With an item size of 1, fread returns a byte count, so a short last record ends the loop
    // just as end of file does.
    while (std::fread(buffer, 1, sizeof buffer, file.get()) == sizeof buffer) {
        auto record = decode_session_record(std::string_view(buffer, sizeof buffer));
        if (record && record->id == id)
            return record;
    }
    return std::nullopt;
}

} // namespace quillon
