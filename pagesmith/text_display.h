// How the pages show a stored text: the display form of each encoding digit
// (the input form the page scripts send back when the text is saved) and the
// number of SMS parts the text takes. Every tag that prints a stored list
// text goes through here, so the trigger, pre-configured and message pages
// agree.
//
// Texts of digits 2 and above are stored as four-digit hexadecimal UTF-16
// code units. A stored text that is not whole hexadecimal units (a cut or
// foreign file) is shown as stored, escaped, rather than half-converted.
#pragma once

#include <string>
#include <string_view>

namespace pagesmith {

// The display form as HTML, ready to print inside an attribute or a cell:
// digit 2 the units' hexadecimal values joined by ";", 3 their decimal
// values joined by ";", 4 to 6 character references "&#x<unit>;" (a
// surrogate pair as one reference to its character); 0, 1 and
// any other digit the text as stored, escaped.
std::string display_text(std::string_view stored, int digit);

// The text shown through character references (as digits 4 to 6 are),
// whatever its digit: the inbox's form for its Unicode messages.
std::string character_references(std::string_view stored);

// The length the part count and the page counters use: characters for
// digits 0 and 1 (and for a stored text that is not whole units), code
// units for 2 and above.
int text_length(std::string_view stored, int digit);

// SMS parts of a text of `length` by digit: 0 one part up to 160, else
// length / 154 rounded up; 1 one up to 140, else / 134; Unicode one up to
// 70, else / 64.
int message_parts(int length, int digit);

// The digit of an encoding field ("enc=3" -> 3); -1 when it has none.
int encoding_field_digit(std::string_view field);

} // namespace pagesmith
