// The display forms of stored texts and their SMS part counts.
#include "text_display.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "page_output.h"

namespace pagesmith {
namespace {

constexpr std::size_t kUnitDigits = 4;

// The stored text as code units; none when it is not whole four-digit
// hexadecimal units.
std::optional<std::vector<unsigned>> stored_units(std::string_view stored)
{
    // An empty text passes this test and gives an empty list of units, which is distinct from the
    // nullopt of a malformed text.
    if (stored.size() % kUnitDigits != 0)
        return std::nullopt;
    std::vector<unsigned> units;
    units.reserve(stored.size() / kUnitDigits);
    for (std::size_t at = 0; at < stored.size(); at += kUnitDigits) {
        unsigned unit = 0;
        for (std::size_t i = at; i < at + kUnitDigits; ++i) {
            // The character functions need a value in the unsigned char range; a plain negative
            // char would be undefined behaviour.
            const auto c = static_cast<unsigned char>(stored[i]);
            if (!std::isxdigit(c))
                return std::nullopt;
            // Each digit shifts the value by one hexadecimal place: "00e9" runs 0, 0, 14, 233.
            unit = unit * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        units.push_back(unit);
    }
    return units;
}

std::string joined_values(const std::vector<unsigned>& units, bool hexadecimal)
{
    std::string out;
    char number[16];
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i > 0)
            out += ';';
        // Leading zeros are lost here: the unit "0041" becomes "41" in hexadecimal and "65" in
        // decimal.
        std::snprintf(number, sizeof number, hexadecimal ? "%x" : "%u", units[i]);
        out += number;
    }
    return out;
}

int parts(int length, int single_limit, int part_size)
{
    if (length <= single_limit)
        return 1;
    // Rounds up in integer arithmetic. With the limits 160 and 154, a length of 161 gives 314 /
    // 154 = 2 parts, and 309 gives 462 / 154 = 3.
    return (length + part_size - 1) / part_size;
}

} // namespace

std::string character_references(std::string_view stored)
{
    const auto units = stored_units(stored);
    if (!units)
        return html_escape(stored);
    std::string out;
    // Four stored digits become eight characters such as "&#x0041;", so twice the stored size is
    // enough.
    out.reserve(stored.size() * 2);
    char reference[16];
    for (std::size_t i = 0; i < units->size(); ++i) {
        const unsigned unit = (*units)[i];
        // The bounds test comes before the next unit is read. A high surrogate at the end, or one
        // without a low surrogate after it, takes the single unit branch.
        const bool pair = unit >= 0xd800 && unit <= 0xdbff && i + 1 < units->size() && (*units)[i + 1] >= 0xdc00 &&
                          (*units)[i + 1] <= 0xdfff;
        if (pair) {
            // A reference to half a surrogate pair is no character: the pair
            // is one reference to the character it encodes.
            const unsigned character = 0x10000 + ((unit - 0xd800) << 10) + ((*units)[i + 1] - 0xdc00);
            // The units d83d and de00 give 0x10000 + 0xf400 + 0x200, printed as "&#x1f600;".
            std::snprintf(reference, sizeof reference, "&#x%x;", character);
            // The low surrogate is already part of this reference, so the loop must step over it.
            ++i;
        } else {
            // The unit's own four digits, as stored.
            std::snprintf(reference, sizeof reference, "&#x%.4s;", stored.data() + i * kUnitDigits);
        }
        out += reference;
    }
    return out;
}

std::string display_text(std::string_view stored, int digit)
{
    if (digit == 2 || digit == 3) {
        const auto units = stored_units(stored);
        if (!units)
            return html_escape(stored);
        return joined_values(*units, digit == 2);
    }
    if (digit >= 4 && digit <= 6)
        return character_references(stored);
    return html_escape(stored);
}

int text_length(std::string_view stored, int digit)
{
    // Uses the same validity test as display_text, so a malformed text is counted in bytes just as
    // it is shown as stored. A digit of -1 also counts bytes.
    if (digit >= 2 && stored_units(stored))
        return static_cast<int>(stored.size() / kUnitDigits);
    return static_cast<int>(stored.size());
}

int message_parts(int length, int digit)
{
    // Digits below 1, including the -1 of a field without a digit, take the 160 and 154 limits.
    if (digit == 1)
        return parts(length, 140, 134);
    if (digit >= 2)
        return parts(length, 70, 64);
    return parts(length, 160, 154);
}

int encoding_field_digit(std::string_view field)
{
    const auto eq = field.find('=');
    const bool has_digit =
        eq != std::string_view::npos && eq + 1 < field.size() && std::isdigit(static_cast<unsigned char>(field[eq + 1]));
    // Just the one character after the first "=" is read, so "enc=12" gives 1.
    return has_digit ? field[eq + 1] - '0' : -1;
}

} // namespace pagesmith
