// Unicode texts stored as hexadecimal UTF-16 units, made fit for a page.
#include "unicode_text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "page_output.h"

namespace pagesmith {

namespace {

// The units of a text made of groups of four hexadecimal digits; false for
// an empty text or any other.
bool utf16_units(std::string_view text, std::vector<std::uint16_t>& units)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    units.clear();
    units.reserve(text.size() / 4);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint16_t unit = 0;
        const char* end = text.data() + at + 4;
        const auto [stop, error] = std::from_chars(text.data() + at, end, unit, 16);
        if (error != std::errc() || stop != end)
            return false;
        units.push_back(unit);
    }
    return true;
}

std::string joined_values(const std::vector<std::uint16_t>& units, bool hexadecimal)
{
    std::string out;
    char value[8];
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i > 0)
            out += ';';
        if (hexadecimal)
            std::snprintf(value, sizeof value, "%x", static_cast<unsigned>(units[i]));
        else
            std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(units[i]));
        out += value;
    }
    return out;
}

} // namespace

std::string unicode_references(std::string_view text)
{
    std::vector<std::uint16_t> units;
    if (!utf16_units(text, units))
        return html_escape(text);
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned high = units[i];
        // A character beyond the first plane travels as two units; a
        // reference to either half alone would show a replacement mark.
        if (high >= 0xD800 && high <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            char reference[16];
            const unsigned code = 0x10000 + ((high - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            std::snprintf(reference, sizeof reference, "&#x%X;", code);
            out += reference;
            ++i;
        } else {
            out += "&#x";
            out += text.substr(i * 4, 4);
            out += ';';
        }
    }
    return out;
}

std::string encoded_text(std::string_view text, int encoding)
{
    std::vector<std::uint16_t> units;
    if (encoding == 2 || encoding == 3)
        return utf16_units(text, units) ? joined_values(units, encoding == 2) : html_escape(text);
    if (encoding >= 4 && encoding <= 6)
        return unicode_references(text);
    return html_escape(text);
}

} // namespace pagesmith
