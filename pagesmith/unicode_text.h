// Stored Unicode texts for display. The trigger and message stores keep a
// Unicode text as four hexadecimal digits per UTF-16 code unit; a page shows
// it as character references, or (for two of the encodings) as the list of
// the units' values.
#pragma once

#include <string>
#include <string_view>

namespace pagesmith {

// "&#x" unit ";" for each unit, a surrogate pair as one reference to its
// character. A text that is not whole units of four hexadecimal digits is
// shown as stored, HTML-escaped.
std::string unicode_references(std::string_view text);

// A sent text by its encoding digit: 2 the units' values in hexadecimal and
// 3 in decimal, each joined by ";"; 4 to 6 character references; every other
// digit (and a malformed Unicode text) the text as stored, HTML-escaped.
std::string encoded_text(std::string_view text, int encoding);

} // namespace pagesmith
