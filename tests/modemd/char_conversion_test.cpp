// The character conversion tables between ISO 8859-1 and the modem's PC
// character set, and the hexadecimal digit reader.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "char_conversion.h"

namespace {

using modemd::hex_to_int;
using modemd::Iso2Pcc;
using modemd::Pcc2Iso;

std::string iso_to_pcc(const std::string& in)
{
    std::string out(in.size(), '\0');
    Iso2Pcc(in.data(), in.size(), out.data());
    return out;
}

std::string pcc_to_iso(const std::string& in)
{
    std::string out(in.size(), '\0');
    Pcc2Iso(in.data(), in.size(), out.data());
    return out;
}

// The characters both sides share, as the modem's PC set places them.
const std::map<int, int> outgoing = {
    {0xA1, 0xAD}, {0xA3, 0x9C}, {0xA5, 0x9D}, {0xA7, 0x15}, {0xBF, 0xA8}, {0xC4, 0x8E}, {0xC5, 0x8F},
    {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90}, {0xD1, 0xA5}, {0xD6, 0x99}, {0xD8, 0x9D}, {0xDC, 0x9A},
    {0xDF, 0xE1}, {0xE0, 0x85}, {0xE1, 0xA0}, {0xE2, 0x83}, {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91},
    {0xE7, 0x87}, {0xE8, 0x8A}, {0xE9, 0x82}, {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1},
    {0xEE, 0x8C}, {0xEF, 0x8B}, {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94},
    {0xF8, 0x9B}, {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98},
};

const std::map<int, int> incoming = {
    {0x15, 0xA7}, {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4}, {0x85, 0xE0},
    {0x86, 0xE5}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8}, {0x8B, 0xEF}, {0x8C, 0xEE},
    {0x8D, 0xEC}, {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9}, {0x91, 0xE6}, {0x92, 0xC6}, {0x93, 0xF4},
    {0x94, 0xF6}, {0x95, 0xF2}, {0x96, 0xFB}, {0x97, 0xF9}, {0x98, 0xFF}, {0x99, 0xD6}, {0x9A, 0xDC},
    {0x9B, 0xA2}, {0x9C, 0xA3}, {0x9D, 0xA5}, {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA},
    {0xA4, 0xF1}, {0xA5, 0xD1}, {0xA8, 0xBF}, {0xAD, 0xA1}, {0xE1, 0xDF}, {0xE2, 0x20}, {0xE4, 0x20},
    {0xE8, 0x20}, {0xE9, 0x20}, {0xEA, 0x20},
};

TEST(Iso2Pcc, EveryByteMapsByTheTableOrToASpace)
{
    for (int code = 0; code < 256; ++code) {
        int expected = code;
        if (code >= 128) {
            const auto found = outgoing.find(code);
            expected = found != outgoing.end() ? found->second : 0x20;
        }
        EXPECT_EQ(modemd::iso_to_pcc(static_cast<unsigned char>(code)), expected) << "iso code " << code;
    }
}

TEST(Pcc2Iso, EveryByteMapsByTheTableOrToASpace)
{
    for (int code = 0; code < 256; ++code) {
        int expected = code;
        if (code >= 128 || code == 0x15) {
            const auto found = incoming.find(code);
            expected = found != incoming.end() ? found->second : 0x20;
        }
        EXPECT_EQ(modemd::pcc_to_iso(static_cast<unsigned char>(code)), expected) << "pc code " << code;
    }
}

TEST(Iso2Pcc, ConvertsATextInPlaceOfItsBytesWithoutATerminator)
{
    EXPECT_EQ(iso_to_pcc("\x47\x72\xFC\xDF\x65"), "\x47\x72\x81\xE1\x65");
    EXPECT_EQ(iso_to_pcc("\xA9"), " ");
    EXPECT_EQ(iso_to_pcc("\x85"), " "); // a control code of ISO 8859-1

    // Exactly `count` bytes are written: the caller's zero fill stays behind them.
    char out[4] = {'\0', '\0', 'x', '\0'};
    Iso2Pcc("\xE9\xE0", 2, out);
    EXPECT_EQ(std::string(out, 4), std::string("\x82\x85x\0", 4));
}

TEST(Pcc2Iso, ConvertsATextAndIsNotTheInverseOfIso2Pcc)
{
    EXPECT_EQ(pcc_to_iso("\x9C\xE8"), "\xA3 "); // £ and Φ (no ISO form)
    EXPECT_EQ(pcc_to_iso("caf\x82"), "caf\xE9");
    // Ø and ø go out as the shapes of ¥ and ¢ and come back as those.
    EXPECT_EQ(pcc_to_iso(iso_to_pcc("\xD8\xF8")), "\xA5\xA2");
    EXPECT_EQ(pcc_to_iso(iso_to_pcc("\xA7")), "\xA7");
}

TEST(HexToInt, ReadsLeadingHexadecimalDigits)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"4A", 74}, {"4a", 74}, {"00e9", 0xE9}, {"FF", 255}, {"g1", 0}, {"", 0}, {"7zz", 7}, {"0041x", 0x41},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex_to_int(c.text), c.value) << c.text;
    EXPECT_EQ(hex_to_int(nullptr), 0);
    // A long run of digits stops before the value overflows.
    EXPECT_GT(hex_to_int("FFFFFFFFFFFFFFFF"), 0);
}

} // namespace
