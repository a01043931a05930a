// Text helpers of the modem simulator: the escaped form in which bytes travel
// over its control socket (so any byte, NUL included, fits in a text line),
// hexadecimal digits as a modem writes them in its "HEX" character set, and
// UTF-8 to UCS-2 for messages typed by a person.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modemsim {

// Backslash escapes: "\\" "\t" "\r" "\n" "\0" and "\xHH" for every other byte
// below 32 or from 127 on. Printable ASCII (space included) stays as it is.
std::string escape_bytes(std::string_view bytes);

// The inverse of escape_bytes; also takes "\e" (ESC) and "\z" (Ctrl-Z).
// An unknown escape or a short "\x" is kept literally.
std::string unescape_bytes(std::string_view text);

// Upper-case hexadecimal, two digits a byte.
std::string hex_encode(std::string_view bytes);

// Pairs of hexadecimal digits (either case) to bytes; nothing on an odd
// length or a character that is not a digit.
std::optional<std::string> hex_decode(std::string_view hex);

// UTF-8 to UCS-2 big-endian octets; characters outside the basic plane and
// malformed sequences become U+FFFD.
std::string utf8_to_ucs2(std::string_view utf8);

// Case-insensitive prefix test (ASCII).
bool starts_with_nocase(std::string_view text, std::string_view prefix);

std::string to_upper(std::string_view text);

} // namespace modemsim
