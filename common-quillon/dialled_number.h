// What a number the modem dials may hold: an optional leading "+", digits,
// and the separators people write numbers with ("-", "(", ")", space, "."
// and ","), which the modem process drops before dialling. At least one
// digit, at most 49 characters (a 50-byte record). Anything else ("*", "#",
// letters, control characters, ";") would be dropped by the modem process
// and the message sent to another number, so such a number is refused.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quillon {

inline constexpr std::size_t kDialledNumberMax = 49;

inline bool is_dialled_number(std::string_view number)
{
    if (number.empty() || number.size() > kDialledNumberMax)
        return false;
    bool digit = false;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '+' && i == 0) && (c == '\0' || std::strchr("-(). ,", c) == nullptr))
            return false;
    }
    return digit;
}

} // namespace quillon
