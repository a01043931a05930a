// Escaping, hexadecimal and UCS-2 conversions for the modem simulator.
#include "text_codec.h"

#include <cctype>

#include "percent_encoding.h"

namespace modemsim {

namespace {

using quillon::hex_value;

// Turns raw bytes into text that can travel on a line and back again. Backslash escapes and
// hexadecimal each come as an encoder and a decoder built on this digit table and on hex_value,
// while the UCS-2 conversion goes one way only. The functions share no changing state, so they can
// be called in any order. The two decoders treat bad input differently: unescape_bytes keeps what
// it can't read, hex_decode gives up on the whole text.
const char digits[] = "0123456789ABCDEF";

} // namespace

std::string escape_bytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
            // Byte 0x1B becomes "\x1B": the high four bits pick the first digit, the low four the
            // second. There are exactly two digits, so a digit that follows in the text is not
            // taken for part of the escape.
            if (c < 32 || c >= 127) {
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string unescape_bytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char e = text[i + 1];
        switch (e) {
        // The extra step skips the second backslash, which would otherwise open an escape of its
        // own.
        case '\\': out += '\\'; ++i; break;
        case 't': out += '\t'; ++i; break;
        case 'r': out += '\r'; ++i; break;
        case 'n': out += '\n'; ++i; break;
        case '0': out += '\0'; ++i; break;
        case 'e': out += '\x1b'; ++i; break;
        case 'z': out += '\x1a'; ++i; break;
        case 'x':
            if (i + 3 < text.size() && hex_value(text[i + 2]) >= 0 && hex_value(text[i + 3]) >= 0) {
                out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
                i += 3;
            } else {
                // Only the backslash is written; the "x" and what follows come round again as
                // ordinary characters.
                out += text[i];
            }
            break;
        default: out += text[i]; break;
        }
    }
    return out;
}

std::string hex_encode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> hex_decode(std::string_view hex)
{
    // An empty text passes and gives an empty string, which is not the same as nothing.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]);
        int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string utf8_to_ucs2(std::string_view utf8)
{
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0xFFFD;
        size_t more = 0;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            more = 3;
        }
        ++i;
        bool ok = (c < 0x80) || more > 0;
        // Each further byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, written as 20
        // AC. A byte that does not continue the sequence is not consumed, so it is read afresh as
        // the start of the next character.
        for (size_t k = 0; k < more; ++k, ++i) {
            if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        if (!ok || code > 0xFFFF)
            code = 0xFFFD;
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string to_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace modemsim
