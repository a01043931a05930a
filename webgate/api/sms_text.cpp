// Text conversions between UTF-8 and the unit's stored forms.
#include "sms_text.h"

#include <cstdint>
#include <vector>

#include "percent_encoding.h"
#include "utf8.h"

namespace webgate {

namespace {

// The code points of a UTF-8 text; nothing at the first malformed sequence.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        // The smallest code point that needs a sequence of this length; a smaller result means an
        // overlong form.
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            // Reached by a stray continuation byte (80 to BF) and by F8 to FF, none of which can
            // start a sequence.
            return std::nullopt;
        }
        // Keeps the loop below inside the text: a lone C3 at the end has i + 1 equal to the size
        // and is refused.
        if (i + extra >= text.size() && extra > 0)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 29 hex, which
            // is E9.
            c = (c << 6) | (next & 0x3F);
        }
        // Refuses, for example, C0 AF, which would decode to 2F although that fits in one byte.
        if (extra > 0 && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            return std::nullopt;
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

void append_hex_unit(std::string& out, unsigned unit)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Takes the highest four bits first and keeps leading zeros, so E9 becomes "00E9" and each
    // unit has the four digits ucs2_hex_to_utf8 counts on.
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(unit >> shift) & 0xF]);
}

} // namespace

bool valid_utf8(std::string_view text) { return decode_utf8(text).has_value(); }

std::optional<std::string> utf8_to_latin1(std::string_view text)
{
    const auto points = decode_utf8(text);
    if (!points)
        return std::nullopt;
    std::string out;
    out.reserve(points->size());
    for (char32_t c : *points) {
        // One character that does not fit refuses the whole text; nothing is replaced or left out.
        if (c > 0xFF)
            return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::optional<std::string> utf8_to_ucs2_hex(std::string_view text)
{
    const auto points = decode_utf8(text);
    if (!points)
        return std::nullopt;
    std::string out;
    out.reserve(points->size() * 4);
    for (char32_t c : *points) {
        if (c < 0x10000) {
            append_hex_unit(out, static_cast<unsigned>(c));
        } else {
            // Splits the 20 bits above 10000 hex into two halves of ten: U+1F600 leaves F600,
            // whose halves 3D and 200 give D83D and DE00.
            const char32_t v = c - 0x10000;
            append_hex_unit(out, 0xD800 + static_cast<unsigned>(v >> 10));
            append_hex_unit(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        }
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    // A Latin-1 byte takes at most two bytes in UTF-8.
    out.reserve(text.size() * 2);
    for (char c : text)
        quillon::append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> ucs2_hex_to_utf8(std::string_view hex)
{
    // An empty text passes and gives an empty result.
    if (hex.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned> units;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        unsigned unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = quillon::hex_value(hex[i + k]);
            if (v < 0)
                return std::nullopt;
            unit = (unit << 4) | static_cast<unsigned>(v);
        }
        units.push_back(unit);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned u = units[i];
        // The size is checked before the next unit is read, so a high half at the very end falls
        // to the branch for lone halves.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Puts the two halves back together: D83D and DE00 give 10000 + F400 + 200 = 1F600
            // hex. The extra step of i skips the low half just used.
            quillon::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            quillon::append_utf8(out, 0xFFFD); // a lone half of a pair
        } else {
            quillon::append_utf8(out, u);
        }
    }
    return out;
}

std::string stored_text_to_utf8(std::string_view text, int encoding)
{
    if (encoding >= 2) {
        // Decoding is all or nothing, so a text with one bad group is passed on as stored, never
        // half decoded.
        if (auto decoded = ucs2_hex_to_utf8(text))
            return *decoded;
    }
    return latin1_to_utf8(text);
}

} // namespace webgate
