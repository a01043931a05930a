// The escapes of the control protocol carry every byte, and the hexadecimal
// and UCS-2 forms are those a modem writes.
#include <gtest/gtest.h>

#include "text_codec.h"

namespace modemsim {
namespace {

TEST(TextCodec, EveryByteSurvivesTheEscapes)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string escaped = escape_bytes(all);
    for (char c : escaped) {
        auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 32 && u < 127) << "escaped form holds byte " << int(u);
    }
    EXPECT_EQ(unescape_bytes(escaped), all);
}

TEST(TextCodec, EscapesAsWritten)
{
    EXPECT_EQ(unescape_bytes("a\\r\\n\\t\\\\\\0\\e\\z\\x41\\x7f"), std::string("a\r\n\t\\\0\x1b\x1a" "A\x7f", 10));
    EXPECT_EQ(unescape_bytes("left \\q and \\x4"), "left \\q and \\x4"); // unknown escapes stay
    EXPECT_EQ(escape_bytes(std::string("\x82\x1a ok", 5)), "\\x82\\x1A ok");
}

TEST(TextCodec, HexAndUcs2)
{
    EXPECT_EQ(hex_encode("\x01\xab"), "01AB");
    EXPECT_EQ(hex_decode("01ab"), std::string("\x01\xab"));
    EXPECT_FALSE(hex_decode("0"));
    EXPECT_FALSE(hex_decode("0G"));
    EXPECT_EQ(hex_encode(utf8_to_ucs2("Hé€")), "004800E920AC");
    EXPECT_EQ(hex_encode(utf8_to_ucs2("\xF0\x9F\x98\x80")), "FFFD"); // outside the basic plane
    EXPECT_EQ(hex_encode(utf8_to_ucs2("\xC3")), "FFFD");             // cut sequence
}

} // namespace
} // namespace modemsim
