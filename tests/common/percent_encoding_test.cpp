// Percent-encoding: exactly the reserved and white-space bytes are encoded,
// and the encoded text decodes back to the original; decoding refuses a
// "%" without two hexadecimal digits.
#include "percent_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A separate, simple decoder, so that the round trip does not rest on percent_decode alone. It is
// meant for encoder output: a "%" with fewer than two characters behind it is copied as it stands,
// and std::stoi throws if no hexadecimal digit follows.
std::string decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(PercentEncode, EncodesExactlyTheReservedAndWhiteSpaceBytes)
{
    const std::string_view reserved = "\"$&+,/:;=?@ <>#%{}|[]\\^~`";
    for (int c = 0; c < 256; ++c) {
        const std::string byte(1, static_cast<char>(c));
        // c stays an int from 0 to 255, the range std::isspace requires. For example, 32 is
        // expected as "%20", while a letter comes back unchanged.
        const bool encoded = reserved.find(static_cast<char>(c)) != std::string_view::npos || std::isspace(c) != 0;
        char expected[4];
        std::snprintf(expected, sizeof expected, "%%%02X", c);
        EXPECT_EQ(quillon::percent_encode(byte), encoded ? std::string(expected) : byte) << c;
    }
}

TEST(PercentEncode, MessageTextRoundTrips)
{
    // The \xE9 byte is above ASCII and must pass through unencoded, as a single byte.
    const std::string text = "50% off: <b>\"now\"</b> & more\r\nat #3 {x|y} [a\\b] ^~` caf\xE9";
    const std::string encoded = quillon::percent_encode(text);
    EXPECT_EQ(encoded.find_first_of(" <>&\"\r\n"), std::string::npos);
    EXPECT_EQ(decode(encoded), text);
    EXPECT_EQ(quillon::percent_encode(""), "");
    EXPECT_EQ(quillon::percent_decode(encoded), text);
}

TEST(PercentDecode, QueryFormsAndMalformedEscapes)
{
    struct Case {
        const char* in;
        bool plus_is_space;
        std::optional<std::string> out;
    };
    // Only a literal "+" becomes a space: "%2B" gives "+" even with plus_is_space set. Lower-case
    // digits are accepted, and "%00" gives a string of one zero byte, not an empty one.
    const Case cases[] = {
        {"a%20b+c", false, "a b+c"},
        {"a%20b+c", true, "a b c"},
        {"%2B1555%2f", true, "+1555/"},
        {"%00", false, std::string(1, '\0')},
        {"100%", false, std::nullopt},
        {"%4", false, std::nullopt},
        {"%zz", false, std::nullopt},
        {"", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillon::percent_decode(c.in, c.plus_is_space), c.out) << c.in;
}

} // namespace
