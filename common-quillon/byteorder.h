// Big-endian integers in packed files and datagrams.
//
// The unit is big-endian, and every integer that one program writes for
// another (job files, status records, control headers) is written in that
// order explicitly, so the bytes are the same on a unit and on a development
// machine and tests can compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

inline void put_be16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline void put_be32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline std::uint16_t get_be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t get_be32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Signed forms: the fields are two's complement on the wire.
inline void put_be32s(unsigned char* p, std::int32_t v) { put_be32(p, static_cast<std::uint32_t>(v)); }
inline std::int32_t get_be32s(const unsigned char* p) { return static_cast<std::int32_t>(get_be32(p)); }

// Appending forms for building a packed buffer in one pass.
inline void append_be16(std::string& out, std::uint16_t v)
{
    unsigned char b[2];
    put_be16(b, v);
    out.append(reinterpret_cast<const char*>(b), 2);
}

inline void append_be32(std::string& out, std::uint32_t v)
{
    unsigned char b[4];
    put_be32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

inline std::uint16_t get_be16(const char* p) { return get_be16(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint32_t get_be32(const char* p) { return get_be32(reinterpret_cast<const unsigned char*>(p)); }

} // namespace quillon
