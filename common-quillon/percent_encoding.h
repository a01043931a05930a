// Percent-encoding of text that a remote server reads as form data: the
// polling interface's XML answers and the bodies the delivery client posts.
// Every byte of the reserved set "\"$&+,/:;=?@ <>#%{}|[]\\^~`" and every
// white-space byte becomes "%" and two upper-case hexadecimal digits; all
// other bytes, those above 127 included, stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

std::string percent_encode(std::string_view text);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hex_value(char c);

} // namespace quillon
