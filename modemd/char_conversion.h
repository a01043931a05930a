// Conversion of message texts between ISO 8859-1, in which the rest of the
// system keeps them, and the modem's PC character set (code page 437) used
// for texts in the default alphabet; and the hexadecimal digit reader with
// which UCS-2 and hexadecimal texts are decoded. Only the characters both
// sides share are mapped; any other code above 127 becomes a space.
#pragma once

#include <cstddef>

namespace modemd {

// Converts `count` bytes of ISO 8859-1 `text` into `out` (at least as long,
// zero-filled by the caller), byte for byte; no terminator is written.
void Iso2Pcc(const char* text, std::size_t count, char* out);

// Converts `count` bytes of PC-character-set `text` into ISO 8859-1 in
// `out`, byte for byte; no terminator is written.
void Pcc2Iso(const char* text, std::size_t count, char* out);

// The value of the leading hexadecimal digits of `text` (either case);
// reading stops at the first other character. 0 for no text.
int hex_to_int(const char* text);

// The single-byte mappings behind the two conversions.
unsigned char iso_to_pcc(unsigned char iso);
unsigned char pcc_to_iso(unsigned char pcc);

} // namespace modemd
