// Big-endian field readers and writers over the common byte-order helpers.
#include "records.h"

#include <cstring>

#include "byteorder.h"

namespace unit_test {

// Reads and builds packed records field by field. Every read goes through `take`, which checks the
// bounds, hands out a pointer into the viewed data and moves the offset. A failed read leaves the
// offset alone but clears `ok_` for good, so later reads fail too, even ones that would fit; a
// test can read a whole record and check `ok()` once. The reader only views its data, which must
// outlive it, while the writer owns a growing string and returns itself for chaining.
bool BigEndianReader::take(size_t size, const char** at)
{
    if (!ok_ || size > remaining()) {
        ok_ = false;
        return false;
    }
    *at = data_.data() + offset_;
    offset_ += size;
    return true;
}

std::uint8_t BigEndianReader::u8()
{
    const char* at = nullptr;
    return take(1, &at) ? static_cast<std::uint8_t>(*at) : 0;
}

std::uint16_t BigEndianReader::u16()
{
    const char* at = nullptr;
    return take(2, &at) ? quillon::get_be16(at) : 0;
}

std::uint32_t BigEndianReader::u32()
{
    const char* at = nullptr;
    return take(4, &at) ? quillon::get_be32(at) : 0;
}

std::int32_t BigEndianReader::i32()
{
    // Reinterprets the same four bytes as two's complement: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(u32());
}

std::string BigEndianReader::bytes(size_t size)
{
    const char* at = nullptr;
    return take(size, &at) ? std::string(at, size) : std::string();
}

std::string BigEndianReader::text(size_t width)
{
    const char* at = nullptr;
    if (!take(width, &at))
        return {};
    const void* zero = std::memchr(at, '\0', width);
    // The whole width is consumed wherever the text ends: "AB" and three zero bytes at width 5
    // give "AB" and move on by 5. Without a zero byte, all of the field is text.
    return std::string(at, zero ? static_cast<const char*>(zero) - at : width);
}

void BigEndianReader::skip(size_t size)
{
    const char* at = nullptr;
    // The result can be ignored because a skip past the end is remembered in `ok_`.
    take(size, &at);
}

BigEndianWriter& BigEndianWriter::u8(std::uint8_t value)
{
    data_.push_back(static_cast<char>(value));
    return *this;
}

BigEndianWriter& BigEndianWriter::u16(std::uint16_t value)
{
    quillon::append_be16(data_, value);
    return *this;
}

BigEndianWriter& BigEndianWriter::u32(std::uint32_t value)
{
    quillon::append_be32(data_, value);
    return *this;
}

BigEndianWriter& BigEndianWriter::i32(std::int32_t value)
{
    return u32(static_cast<std::uint32_t>(value));
}

BigEndianWriter& BigEndianWriter::bytes(std::string_view data)
{
    data_.append(data);
    return *this;
}

BigEndianWriter& BigEndianWriter::text(std::string_view value, size_t width)
{
    // Cutting first keeps `width - value.size()` from wrapping below zero. At width 4, "ABCDEF"
    // becomes "ABCD" with no zero byte, and "AB" gets two.
    value = value.substr(0, width);
    data_.append(value);
    data_.append(width - value.size(), '\0');
    return *this;
}

} // namespace unit_test
