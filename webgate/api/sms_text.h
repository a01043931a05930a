// Message texts between the application interfaces and the unit: the unit
// keeps texts in ISO 8859-1 (encodings 0 and 1) or as four hexadecimal
// digits per UTF-16 unit (encoding 2), while applications speak UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webgate {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view text);

// UTF-8 to ISO 8859-1; nothing when the text is not UTF-8 or holds a
// character beyond U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view text);

// UTF-8 to UTF-16 written as four upper-case hexadecimal digits per unit
// (characters beyond the basic plane take two units); nothing when the text
// is not UTF-8.
std::optional<std::string> utf8_to_ucs2_hex(std::string_view text);

std::string latin1_to_utf8(std::string_view text);

// Four-digit hexadecimal UTF-16 groups back to UTF-8; nothing when the text
// is not made of such groups.
std::optional<std::string> ucs2_hex_to_utf8(std::string_view hex);

// A stored text of `encoding` as UTF-8 for an application: Unicode texts
// decoded, the others read as ISO 8859-1 (a Unicode text that is not
// hexadecimal is passed on as if it were ISO 8859-1).
std::string stored_text_to_utf8(std::string_view text, int encoding);

} // namespace webgate
