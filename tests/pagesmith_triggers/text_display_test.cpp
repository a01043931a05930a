// The display forms of stored list texts and their part counts, called
// directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_display.h"

namespace {

using pagesmith::character_references;
using pagesmith::display_text;
using pagesmith::encoding_field_digit;
using pagesmith::message_parts;
using pagesmith::text_length;

TEST(TextDisplay, EachDigitHasItsInputForm)
{
    struct Case {
        const char* stored;
        int digit;
        const char* shown;
    };
    // Digit 2 gives each unit in hexadecimal without leading zeros, 3 in decimal (0x48 is 72, 0x69
    // is 105), and 4 to 6 as character references. References join a surrogate pair, d83d de00
    // becoming 1f600, while digit 3 keeps its halves apart as 55357;56832 and a lone d83d stays as
    // it is.
    const std::vector<Case> cases = {
        {"00480069", 2, "48;69"},
        {"00480069", 3, "72;105"},
        {"00480069", 4, "&#x0048;&#x0069;"},
        {"00E9", 5, "&#x00E9;"},
        {"20ac", 6, "&#x20ac;"},
        {"20ac", 3, "8364"},
        {"d83dde00", 4, "&#x1f600;"},
        {"0041d83d0042", 6, "&#x0041;&#xd83d;&#x0042;"},
        {"d83dde00", 3, "55357;56832"},
        {"00480069", 0, "00480069"},
        {"00480069", 1, "00480069"},
        {"00480069", 7, "00480069"},
        {"00480069", -1, "00480069"},
        {"", 3, ""},
        {"a<b & \"c\" 'd'", 0, "a&lt;b &amp; &quot;c&quot; &#039;d&#039;"},
        // Not whole hexadecimal units: shown as stored, escaped.
        {"004", 2, "004"},
        {"00480", 3, "00480"},
        {"00zz", 4, "00zz"},
        {"<b>\"", 4, "&lt;b&gt;&quot;"},
        {"-048", 3, "-048"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.stored, c.digit), c.shown) << c.stored << " digit " << c.digit;
    // No digit is passed here: whole hexadecimal units become references, and other text is
    // escaped instead.
    EXPECT_EQ(character_references("00480069"), "&#x0048;&#x0069;");
    EXPECT_EQ(character_references("Hi<"), "Hi&lt;");
}

TEST(TextDisplay, PartCountsByEncoding)
{
    struct Case {
        int length;
        int digit;
        int parts;
    };
    // One part holds more than each part of a split text. Digit 0 allows 160 alone but 154 each,
    // so 308 fits two and 309 needs three; digit 1 has 140 and 134, and the Unicode digits 70 and
    // 64.
    const std::vector<Case> cases = {
        {0, 0, 1},    {160, 0, 1},  {161, 0, 2}, {308, 0, 2}, {309, 0, 3}, {140, 1, 1}, {141, 1, 2},
        {268, 1, 2},  {269, 1, 3},  {70, 2, 1},  {71, 2, 2},  {128, 3, 2}, {129, 4, 3}, {129, 6, 3},
        {161, -1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_parts(c.length, c.digit), c.parts) << c.length << " digit " << c.digit;
}

TEST(TextDisplay, LengthsCountCharactersOrUnits)
{
    EXPECT_EQ(text_length("Hello", 0), 5);
    EXPECT_EQ(text_length("Hello", 1), 5);
    // The same eight characters are two units under digit 3 and eight characters under digit 0;
    // 004 is no whole unit, so its characters are counted.
    EXPECT_EQ(text_length("00480069", 3), 2);
    EXPECT_EQ(text_length("00480069", 0), 8);
    EXPECT_EQ(text_length("004", 2), 3);
    EXPECT_EQ(text_length("", 2), 0);
}

TEST(TextDisplay, EncodingFieldDigits)
{
    EXPECT_EQ(encoding_field_digit("enc=0"), 0);
    EXPECT_EQ(encoding_field_digit("enc=6"), 6);
    // The digit is not held to 0 to 6 here, so callers must cope with 7 to 9 as well as with -1.
    EXPECT_EQ(encoding_field_digit("enc=9x"), 9);
    EXPECT_EQ(encoding_field_digit("enc="), -1);
    EXPECT_EQ(encoding_field_digit("enc=x"), -1);
    EXPECT_EQ(encoding_field_digit("3"), -1);
}

} // namespace
