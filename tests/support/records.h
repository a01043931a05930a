// Big-endian packed records for tests: reading what a program wrote (job
// files, status records, control headers) field by field, and building such
// input. Fixed text fields are zero-filled to their width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace unit_test {

class BigEndianReader {
public:
    explicit BigEndianReader(std::string_view data) : data_(data) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32();
    // The next `size` bytes as they are.
    std::string bytes(size_t size);
    // A fixed field of `width` bytes: its text up to the first zero byte.
    std::string text(size_t width);
    void skip(size_t size);

    size_t offset() const { return offset_; }
    size_t remaining() const { return data_.size() - offset_; }
    // False once a read went past the end; such reads give 0 or "".
    bool ok() const { return ok_; }

private:
    bool take(size_t size, const char** at);

    std::string_view data_;
    size_t offset_ = 0;
    bool ok_ = true;
};

class BigEndianWriter {
public:
    BigEndianWriter& u8(std::uint8_t value);
    BigEndianWriter& u16(std::uint16_t value);
    BigEndianWriter& u32(std::uint32_t value);
    BigEndianWriter& i32(std::int32_t value);
    BigEndianWriter& bytes(std::string_view data);
    // `value` cut to `width` bytes and zero-filled to `width`.
    BigEndianWriter& text(std::string_view value, size_t width);

    const std::string& data() const { return data_; }

private:
    std::string data_;
};

} // namespace unit_test
