// Character conversion between ISO 8859-1 and the modem's PC character set.
// The two tables are deliberately not inverse: the modem's character set has
// no Ø and ø, so they go out as the nearest shapes (¥ and ¢) and come back as
// those; the Greek capitals of the PC set have no ISO form and come in as
// spaces.
#include "char_conversion.h"

#include <cstdio>

namespace modemd {

namespace {

struct CodePair {
    unsigned char from;
    unsigned char to;
};

// ISO 8859-1 -> PC, for the codes 160 to 255; anything not listed is a space.
constexpr CodePair outgoing_pairs[] = {
    {0xA1, 0xAD}, {0xA3, 0x9C}, {0xA5, 0x9D}, {0xA7, 0x15}, {0xBF, 0xA8}, {0xC4, 0x8E},
    {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90}, {0xD1, 0xA5}, {0xD6, 0x99},
    {0xD8, 0x9D}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85}, {0xE1, 0xA0}, {0xE2, 0x83},
    {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A}, {0xE9, 0x82},
    {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C}, {0xEF, 0x8B},
    {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94}, {0xF8, 0x9B},
    {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98},
};

// PC -> ISO 8859-1, searched for every code of 128 and above and for 0x15 (§).
constexpr CodePair incoming_pairs[] = {
    {0x15, 0xA7}, {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4},
    {0x85, 0xE0}, {0x86, 0xE5}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8},
    {0x8B, 0xEF}, {0x8C, 0xEE}, {0x8D, 0xEC}, {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9},
    {0x91, 0xE6}, {0x92, 0xC6}, {0x93, 0xF4}, {0x94, 0xF6}, {0x95, 0xF2}, {0x96, 0xFB},
    {0x97, 0xF9}, {0x98, 0xFF}, {0x99, 0xD6}, {0x9A, 0xDC}, {0x9B, 0xA2}, {0x9C, 0xA3},
    {0x9D, 0xA5}, {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA}, {0xA4, 0xF1},
    {0xA5, 0xD1}, {0xA8, 0xBF}, {0xAD, 0xA1}, {0xE1, 0xDF}, {0xE2, 0x20}, {0xE4, 0x20},
    {0xE8, 0x20}, {0xE9, 0x20}, {0xEA, 0x20},
};

constexpr unsigned char space = 0x20;

template <std::size_t N>
bool look_up(const CodePair (&pairs)[N], unsigned char code, unsigned char& out)
{
    for (const CodePair& pair : pairs) {
        if (pair.from == code) {
            out = pair.to;
            return true;
        }
    }
    return false;
}

} // namespace

unsigned char iso_to_pcc(unsigned char iso)
{
    if (iso < 128)
        return iso;
    unsigned char pcc = space;
    if (iso >= 160)
        look_up(outgoing_pairs, iso, pcc);
    return pcc;
}

unsigned char pcc_to_iso(unsigned char pcc)
{
    if (pcc < 128 && pcc != 0x15)
        return pcc;
    unsigned char iso = space;
    look_up(incoming_pairs, pcc, iso);
    return iso;
}

void Iso2Pcc(const char* text, std::size_t count, char* out)
{
    if (text == nullptr || out == nullptr)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const auto iso = static_cast<unsigned char>(text[i]);
        const unsigned char pcc = iso_to_pcc(iso);
        out[i] = static_cast<char>(pcc);
        if (iso >= 128)
            std::fprintf(stderr, "debug: char_conversion.c: Iso2Pcc: converting iso[%zu]:[%x] to pcc[%zu]:[%x]\n",
                         i, iso, i, pcc);
    }
}

void Pcc2Iso(const char* text, std::size_t count, char* out)
{
    if (text == nullptr || out == nullptr)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const auto pcc = static_cast<unsigned char>(text[i]);
        unsigned char iso = pcc;
        if (pcc >= 128 || pcc == 0x15) {
            iso = space;
            if (!look_up(incoming_pairs, pcc, iso))
                std::fprintf(stderr, "debug: char_conversion.c: Pcc2Iso: converting ip[%zu]:[%x] to op[%zu]:[%x]\n",
                             i, pcc, i, space);
        }
        out[i] = static_cast<char>(iso);
    }
}

int hex_to_int(const char* text)
{
    if (text == nullptr)
        return 0;
    int value = 0;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // A caller hands at most a few digits; stop before the value overflows.
        if (value > (0x7fffffff >> 4))
            break;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace modemd
