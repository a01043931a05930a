// Percent-encoding through one table lookup per byte: a full batch of the
// delivery client is some 56000 bytes.
#include "percent_encoding.h"

#include <array>
#include <cctype>

namespace quillon {

namespace {

// Escapes form data by looking each byte up in a table of 256 flags, and converts single hex
// digits back to numbers. The table is built from this set and isspace on the first call and
// shared by later ones, so the set is searched only while building it.
constexpr std::string_view reserved = "\"$&+,/:;=?@ <>#%{}|[]\\^~`";

const std::array<bool, 256>& encoded_bytes()
{
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<std::size_t>(c)] =
                reserved.find(static_cast<char>(c)) != std::string_view::npos || std::isspace(c) != 0;
        return t;
    }();
    return table;
}

} // namespace

std::string percent_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::array<bool, 256>& encode = encoded_bytes();
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        // A plain char may be signed; without the cast a byte above 127 could become a negative
        // index.
        const auto c = static_cast<unsigned char>(ch);
        if (encode[c]) {
            // The high four bits come first: "/" is 0x2F and becomes "%2F".
            const char escaped[3] = {'%', hex[c >> 4], hex[c & 0xF]};
            out.append(escaped, 3);
        } else {
            out += ch;
        }
    }
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace quillon
