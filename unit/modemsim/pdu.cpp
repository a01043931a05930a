// The PDU forms of SMS: SMS-SUBMIT read from a gateway, SMS-DELIVER and
// SMS-STATUS-REPORT written for it, the seven-bit default alphabet and the
// user-data header of concatenated messages. A PDU that a real modem would
// refuse (wrong lengths, octets left over or missing, an unknown data coding
// scheme, a part number of 0 or beyond the count) is refused here too.
#include "pdu.h"

#include <array>
#include <cstdio>

#include "utf8.h"

namespace modemsim::pdu {

namespace {

// The default alphabet's basic table, by septet, as Unicode code points.
constexpr std::array<char32_t, 128> kBasic = {
    U'@',  U'£', U'$', U'¥', U'è', U'é', U'ù', U'ì', U'ò', U'Ç', U'\n', U'Ø', U'ø', U'\r', U'Å', U'å',
    U'Δ',  U'_', U'Φ', U'Γ', U'Λ', U'Ω', U'Π', U'Ψ', U'Σ', U'Θ', U'Ξ', 0x1B, U'Æ', U'æ', U'ß', U'É',
    U' ',  U'!', U'"', U'#', U'¤', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0',  U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'¡',  U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P',  U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'Ä', U'Ö', U'Ñ', U'Ü', U'§',
    U'¿',  U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p',  U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'ä', U'ö', U'ñ', U'ü', U'à',
};

// The extension table: the septet after the escape code, and its character.
struct Extension {
    std::uint8_t septet;
    char32_t character;
};
constexpr std::array<Extension, 10> kExtension = {{
    {0x0A, U'\f'}, {0x14, U'^'}, {0x28, U'{'}, {0x29, U'}'}, {0x2F, U'\\'},
    {0x3C, U'['}, {0x3D, U'~'}, {0x3E, U']'}, {0x40, U'|'}, {0x65, U'€'},
}};
// The same position in kBasic is only a placeholder: to_septets() skips it, and from_septets()
// takes it as the prefix of an extension character.
constexpr std::uint8_t kEscape = 0x1B;

// The code points of a UTF-8 text; nothing when it is not UTF-8.
std::optional<std::u32string> utf8_code_points(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes, from the high bits of the lead byte: 0xC3 >> 5 is 6,
        // so one follows. A stray continuation byte or an impossible lead gives -1.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size())
            return std::nullopt;
        // The mask keeps the payload bits of the lead. For C3 A9 that is 3, then (3 << 6) | 0x29 =
        // 0xE9, "é".
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        out += c;
        i += extra + 1;
    }
    return out;
}

// Text that is not UTF-8 as a whole is read as Latin-1, where each byte is its own code point: a
// lone 0xE9 becomes "é". One bad byte switches the entire text, not just that character.
std::u32string code_points(std::string_view text)
{
    if (auto points = utf8_code_points(text))
        return *points;
    std::u32string latin1;
    for (const char c : text)
        latin1 += static_cast<unsigned char>(c);
    return latin1;
}

// A forward cursor over octets it does not own, so the underlying data must outlive it. octet()
// gives -1 at the end, which no real octet can be, and take() returns fewer octets than asked when
// the data runs out. Callers that need an exact count therefore ask has() first.
class Reader {
public:
    explicit Reader(std::string_view octets) : octets_(octets) {}
    bool has(std::size_t count) const { return at_ + count <= octets_.size(); }
    std::size_t left() const { return octets_.size() - at_; }
    int octet() { return has(1) ? static_cast<unsigned char>(octets_[at_++]) : -1; }
    std::string_view take(std::size_t count)
    {
        std::string_view part = octets_.substr(at_, count);
        at_ += part.size();
        return part;
    }

private:
    std::string_view octets_;
    std::size_t at_ = 0;
};

// The low nibble comes first: 21 F3 with three digits gives "123". Reading ends at the digit
// count, at the end of the data or at the filler 0xF, which also keeps the index inside kDigits.
std::string semi_octet_digits(std::string_view octets, std::size_t digits)
{
    static const char kDigits[] = "0123456789*#abc";
    std::string out;
    for (std::size_t i = 0; i < digits && i / 2 < octets.size(); ++i) {
        const auto o = static_cast<unsigned char>(octets[i / 2]);
        const int nibble = i % 2 == 0 ? o & 0x0F : o >> 4;
        if (nibble == 0x0F)
            break;
        out += kDigits[nibble];
    }
    return out;
}

// The reverse of semi_octet_digits() for digits, '*' and '#': "123" becomes 21 F3, with 0xF
// filling the odd place. Any other character would also turn into the filler, so address_field()
// filters them out beforehand.
std::string semi_octets_of(std::string_view digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        auto nibble = [](char c) -> int {
            switch (c) {
            case '*': return 0x0A;
            case '#': return 0x0B;
            default: return c >= '0' && c <= '9' ? c - '0' : 0x0F;
            }
        };
        const int low = nibble(digits[i]);
        const int high = i + 1 < digits.size() ? nibble(digits[i + 1]) : 0x0F;
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

// An address field: digit count, type, semi-octets (or packed septets for
// an alphanumeric address).
bool read_address(Reader& in, std::string& number, int& type)
{
    const int digits = in.octet();
    type = in.octet();
    if (digits < 0 || type < 0 || digits > 20 || (type & 0x80) == 0)
        return false;
    // The announced length counts digits, not octets, and an odd count is rounded up: 11 digits
    // take 6 octets.
    const std::size_t octets = (static_cast<std::size_t>(digits) + 1) / 2;
    if (!in.has(octets))
        return false;
    const std::string_view field = in.take(octets);
    // For an alphanumeric address the length still counts semi-octets of four bits. Seven
    // characters are 49 bits and are announced as 13, and 13 * 4 / 7 gives the 7 back.
    if ((type & 0x70) == 0x50) {
        number = from_septets(unpack_septets(field, digits * 4 / 7, 0));
    } else {
        number = semi_octet_digits(field, digits);
        // A filler among the announced digits ends the number early; the shorter result shows that
        // the field is malformed.
        if (number.size() != static_cast<std::size_t>(digits))
            return false;
        if ((type & 0x70) == 0x10)
            number.insert(0, "+");
    }
    return true;
}

// Punctuation and the plus sign are dropped, and a negative type is derived from the plus: 145
// with it, 129 without. "+15550001111" becomes 0B 91 51 55 00 10 11 F1, where the first octet
// counts the 11 digits and not the filler.
std::string address_field(const std::string& number, int type)
{
    std::string digits;
    for (const char c : number)
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            digits += c;
    if (type < 0)
        type = !number.empty() && number[0] == '+' ? 145 : 129;
    return std::string(1, static_cast<char>(digits.size())) + static_cast<char>(type) + semi_octets_of(digits);
}

// An empty address is a single 0 octet, which stands for no address at all. For the eight octets
// that address_field() makes of an 11-digit number, the leading count becomes 7.
std::string sca_field(const std::string& sca)
{
    if (sca.empty())
        return std::string(1, '\0');
    const std::string address = address_field(sca, -1);
    // The length counts octets here, not digits: the type and the semi-octets.
    return static_cast<char>(address.size() - 1) + address.substr(1);
}

// "yy/MM/dd,hh:mm:ss+zz" as seven swapped semi-octet pairs.
std::string timestamp_field(const std::string& scts)
{
    int parts[7] = {};
    char sign = '+';
    // Date and time are required, the zone is optional and stays 0 when missing. Anything that
    // does not parse gives seven zero octets, so the field keeps its fixed size.
    if (std::sscanf(scts.c_str(), "%2d/%2d/%2d,%2d:%2d:%2d%c%2d", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5], &sign, &parts[6]) < 6)
        return std::string(7, '\0');
    std::string out;
    for (int i = 0; i < 7; ++i) {
        const int value = parts[i] % 100;
        int tens = value / 10;
        // The sign of the zone is bit 3 of the octet, in the nibble of the tens: "-20" is written
        // as 0A, "+20" as 02.
        if (i == 6 && sign == '-')
            tens |= 0x08;
        out += static_cast<char>(((value % 10) << 4) | tens);
    }
    return out;
}

// Callers that do not want the reason pass a null pointer.
void put_error(std::string* error, const char* text)
{
    if (error != nullptr)
        *error = text;
}

// The concatenation element of a user-data header, when there is one; false
// for a header that does not hold together.
bool read_header(std::string_view udh, Concat& concat)
{
    // Walks the elements, each an identifier, a length and that many octets; the header's own
    // length octet is not part of udh. Unknown elements are skipped, and concat stays as it was
    // when none of them is a concatenation element.
    for (std::size_t i = 0; i < udh.size();) {
        if (i + 2 > udh.size())
            return false;
        const int id = static_cast<unsigned char>(udh[i]);
        const std::size_t length = static_cast<unsigned char>(udh[i + 1]);
        if (i + 2 + length > udh.size())
            return false;
        const auto value = [&](std::size_t k) { return static_cast<unsigned char>(udh[i + 2 + k]); };
        // Identifier 0x00 has a one-octet reference, 0x08 a two-octet one, which moves the total
        // and sequence by one. 00 03 2A 02 01 reads as reference 42, part 1 of 2.
        if ((id == 0x00 && length == 3) || (id == 0x08 && length == 4)) {
            const std::size_t at = id == 0x00 ? 1 : 2;
            concat.reference = id == 0x00 ? value(0) : (value(0) << 8) | value(1);
            concat.total = value(at);
            concat.sequence = value(at + 1);
            if (concat.total == 0 || concat.sequence == 0 || concat.sequence > concat.total)
                return false;
        } else if (id == 0x00 || id == 0x08) {
            // A concatenation element with the wrong length is refused, not skipped like an
            // unknown one.
            return false;
        }
        i += 2 + length;
    }
    return true;
}

// Octets of user data in one message, header included; packed, they hold 160 septets.
constexpr std::size_t kMaxUserData = 140;

} // namespace

// Gives 0 for the seven-bit alphabet, 1 for plain octets and 2 for UCS-2. The range check also
// catches the -1 of a Reader at its end, which decode_submit() relies on for a missing octet.
std::optional<int> alphabet_of(int dcs)
{
    if (dcs < 0 || dcs > 255)
        return std::nullopt;
    const int group = dcs >> 4;
    if (group <= 7) {
        if (dcs & 0x20)
            return std::nullopt; // compressed texts are not supported by modems either
        // Bits 2 and 3 select the alphabet in these groups: 0x08 and 0x18 both give 2. The value 3
        // is refused.
        const int alphabet = (dcs >> 2) & 0x03;
        return alphabet == 3 ? std::nullopt : std::optional<int>(alphabet);
    }
    if (group == 0x0C || group == 0x0D)
        return 0;
    if (group == 0x0E)
        return 2;
    if (group == 0x0F)
        return (dcs & 0x04) ? 1 : 0;
    // Groups 8 to 11 end up here and are refused.
    return std::nullopt;
}

// Characters of the extension table take two septets, so the result can be longer than the text:
// "€" becomes 1B 65. What neither table holds becomes "?".
std::vector<std::uint8_t> to_septets(std::string_view text)
{
    std::vector<std::uint8_t> out;
    for (const char32_t c : code_points(text)) {
        bool found = false;
        for (std::size_t s = 0; s < kBasic.size() && !found; ++s)
            if (kBasic[s] == c && s != kEscape) {
                out.push_back(static_cast<std::uint8_t>(s));
                found = true;
            }
        for (const Extension& e : kExtension)
            if (!found && e.character == c) {
                out.push_back(kEscape);
                out.push_back(e.septet);
                found = true;
            }
        if (!found)
            out.push_back(0x3F); // "?"
    }
    return out;
}

// The result is UTF-8. An escape followed by a septet that the extension table lacks gives a
// space, and the pair is consumed together.
std::string from_septets(const std::vector<std::uint8_t>& septets)
{
    std::string out;
    for (std::size_t i = 0; i < septets.size(); ++i) {
        const std::uint8_t s = septets[i] & 0x7F;
        if (s != kEscape) {
            quillon::append_utf8(out, kBasic[s]);
            continue;
        }
        if (i + 1 == septets.size())
            break; // an escape with nothing behind it
        const std::uint8_t next = septets[++i] & 0x7F;
        char32_t c = U' ';
        for (const Extension& e : kExtension)
            if (e.septet == next)
                c = e.character;
        quillon::append_utf8(out, c);
    }
    return out;
}

// Puts the septets end to end, lowest bit first: 68 69 ("hi") becomes E8 34. The first fill bits
// are left 0, so that text after a user-data header starts on a septet boundary counted from the
// start of the user data.
std::string pack_septets(const std::vector<std::uint8_t>& septets, int fill)
{
    std::string out;
    unsigned int bits = 0;
    int held = fill;
    for (const std::uint8_t s : septets) {
        bits |= static_cast<unsigned int>(s & 0x7F) << held;
        held += 7;
        while (held >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    }
    // The remaining bits go out as a last octet padded with zeros. With fill bits but no septets
    // this still writes one octet, which matches a length that counts the header in whole septets.
    if (held > 0)
        out += static_cast<char>(bits & 0xFF);
    return out;
}

// The reverse of pack_septets(). The count has to be given, as the octets alone are ambiguous:
// seven septets fill seven octets with seven bits to spare, which would read as an eighth
// character, "@". Data that is too short gives fewer septets.
std::vector<std::uint8_t> unpack_septets(std::string_view octets, int count, int fill)
{
    std::vector<std::uint8_t> out;
    const std::size_t total_bits = octets.size() * 8;
    for (int i = 0; i < count; ++i) {
        const std::size_t bit = static_cast<std::size_t>(fill) + static_cast<std::size_t>(i) * 7;
        if (bit + 7 > total_bits)
            break;
        unsigned int value = 0;
        for (int k = 0; k < 7; ++k) {
            const std::size_t b = bit + k;
            if ((static_cast<unsigned char>(octets[b / 8]) >> (b % 8)) & 1)
                value |= 1u << k;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// Octet pairs are read high octet first: 20 AC is "€". Each surrogate becomes U+FFFD, so a
// surrogate pair gives two of them, and a single octet at the end is ignored.
std::string ucs2_to_utf8(std::string_view octets)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2) {
        char32_t c = (static_cast<unsigned char>(octets[i]) << 8) | static_cast<unsigned char>(octets[i + 1]);
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        quillon::append_utf8(out, c);
    }
    return out;
}

// Reads the fields in the order of the PDU, as each one's position depends on the lengths before
// it. The first failure sets error and returns nothing, so a half-filled Submit never gets out.
std::optional<Submit> decode_submit(std::string_view octets, int tpdu_length, std::string* error)
{
    Reader in(octets);
    Submit m;
    const int sca_length = in.octet();
    if (sca_length < 0 || !in.has(static_cast<std::size_t>(sca_length))) {
        put_error(error, "service centre address beyond the PDU");
        return std::nullopt;
    }
    if (sca_length > 0) {
        Reader sca(in.take(static_cast<std::size_t>(sca_length)));
        const int type = sca.octet();
        // This length counts octets, type included, so it allows two digits for each octet after
        // the type. An odd number ends earlier, at its filler.
        m.sca = semi_octet_digits(sca.take(sca.left()), static_cast<std::size_t>(sca_length - 1) * 2);
        if ((type & 0x70) == 0x10)
            m.sca.insert(0, "+");
    }
    // The announced length leaves out the service centre address, so it can be compared only after
    // that has been taken.
    if (static_cast<int>(in.left()) != tpdu_length) {
        put_error(error, "PDU length differs from the announced length");
        return std::nullopt;
    }
    m.first_octet = in.octet();
    if (m.first_octet < 0 || (m.first_octet & 0x03) != 0x01) {
        put_error(error, "not an SMS-SUBMIT");
        return std::nullopt;
    }
    m.vp_format = (m.first_octet >> 3) & 0x03;
    m.status_report = (m.first_octet & 0x20) != 0;
    const bool udhi = (m.first_octet & 0x40) != 0;
    m.mr = in.octet();
    if (m.mr < 0 || !read_address(in, m.number, m.toda)) {
        put_error(error, "bad destination address");
        return std::nullopt;
    }
    m.pid = in.octet();
    m.dcs = in.octet();
    const auto alphabet = alphabet_of(m.dcs);
    if (m.pid < 0 || !alphabet) {
        put_error(error, "unknown data coding scheme");
        return std::nullopt;
    }
    m.alphabet = *alphabet;
    // Format 0 has no validity period, format 2 a single octet, and the other two have seven. The
    // period is skipped, not kept.
    const std::size_t vp_octets = m.vp_format == 2 ? 1 : m.vp_format == 0 ? 0 : 7;
    if (!in.has(vp_octets)) {
        put_error(error, "validity period beyond the PDU");
        return std::nullopt;
    }
    in.take(vp_octets);
    m.septets_or_octets = in.octet();
    if (m.septets_or_octets < 0) {
        put_error(error, "no user-data length");
        return std::nullopt;
    }
    // For the seven-bit alphabet the length counts septets: 160 give (160 * 7 + 7) / 8 = 140
    // octets. For the others it counts octets.
    const std::size_t ud_octets = m.alphabet == 0 ? (static_cast<std::size_t>(m.septets_or_octets) * 7 + 7) / 8
                                                  : static_cast<std::size_t>(m.septets_or_octets);
    if (ud_octets > kMaxUserData || ud_octets != in.left() || (m.alphabet == 2 && ud_octets % 2 != 0)) {
        put_error(error, "user-data length does not match the data");
        return std::nullopt;
    }
    const std::string_view ud = in.take(ud_octets);
    std::size_t header_octets = 0;
    if (udhi) {
        // The first octet gives the header's length without itself, hence the one added.
        header_octets = ud.empty() ? 0 : static_cast<unsigned char>(ud[0]) + 1u;
        if (ud.empty() || header_octets > ud.size() || !read_header(ud.substr(1, header_octets - 1), m.concat)) {
            put_error(error, "bad user-data header");
            return std::nullopt;
        }
        m.udh = std::string(ud.substr(1, header_octets - 1));
    }
    if (m.alphabet == 0) {
        // The header is counted in whole septets, rounded up. Six octets are 48 bits, so they take
        // 7 septets with 1 fill bit, and a length of 160 leaves 153 characters. Without a header
        // both values are 0.
        const int header_septets = static_cast<int>((header_octets * 8 + 6) / 7);
        const int fill = header_septets * 7 - static_cast<int>(header_octets * 8);
        const int count = m.septets_or_octets - header_septets;
        if (count < 0) {
            put_error(error, "user-data header longer than the user data");
            return std::nullopt;
        }
        m.user_data = from_septets(unpack_septets(ud.substr(header_octets), count, fill));
    } else if (m.alphabet == 2) {
        if ((ud.size() - header_octets) % 2 != 0) {
            put_error(error, "odd UCS-2 data");
            return std::nullopt;
        }
        m.user_data = ucs2_to_utf8(ud.substr(header_octets));
    } else {
        m.user_data = std::string(ud.substr(header_octets));
    }
    return m;
}

// For the seven-bit alphabet message.data is text and is converted here; for the others it must
// already be the octets to send. The length given back leaves out the service centre address, the
// same count that decode_submit() expects.
std::string encode_deliver(const Deliver& message, int* tpdu_length)
{
    int first = message.first_octet & ~0x03; // SMS-DELIVER
    if (!message.udh.empty())
        first |= 0x40;
    std::string tpdu(1, static_cast<char>(first));
    tpdu += address_field(message.from, message.tooa);
    tpdu += static_cast<char>(message.pid);
    tpdu += static_cast<char>(message.dcs);
    tpdu += timestamp_field(message.scts);
    const std::string header =
        message.udh.empty() ? std::string() : static_cast<char>(message.udh.size()) + message.udh;
    // An unknown coding scheme is written as plain octets, so data passes through unchanged.
    const int alphabet = alphabet_of(message.dcs).value_or(1);
    if (alphabet == 0) {
        const int header_septets = static_cast<int>((header.size() * 8 + 6) / 7);
        const int fill = header_septets * 7 - static_cast<int>(header.size() * 8);
        const std::vector<std::uint8_t> septets = to_septets(message.data);
        // Counts septets, the header's included, while the other branch counts octets.
        tpdu += static_cast<char>(header_septets + static_cast<int>(septets.size()));
        tpdu += header + pack_septets(septets, fill);
    } else {
        tpdu += static_cast<char>(header.size() + message.data.size());
        tpdu += header + message.data;
    }
    if (tpdu_length != nullptr)
        *tpdu_length = static_cast<int>(tpdu.size());
    return sca_field(message.sca) + tpdu;
}

std::string encode_status_report(int mr, const std::string& recipient, const std::string& scts,
                                 const std::string& discharge, int status, int* tpdu_length)
{
    std::string tpdu(1, static_cast<char>(0x06)); // SMS-STATUS-REPORT, no more messages
    tpdu += static_cast<char>(mr);
    tpdu += address_field(recipient, -1);
    tpdu += timestamp_field(scts);
    tpdu += timestamp_field(discharge);
    tpdu += static_cast<char>(status);
    if (tpdu_length != nullptr)
        *tpdu_length = static_cast<int>(tpdu.size());
    // The 0 octet in front stands for an empty service centre address and is not counted in
    // tpdu_length.
    return std::string(1, '\0') + tpdu;
}

// Text that fits one message comes back unchanged and without a header. Otherwise each part gets a
// concatenation header, without the length octet that encode_deliver() adds: 200 septets become
// parts of 153 and 47.
std::vector<Part> split_for_delivery(const std::string& data, int alphabet, int reference)
{
    const auto header = [reference](int total, int sequence) {
        return std::string{'\x00', '\x03', static_cast<char>(reference & 0xFF), static_cast<char>(total),
                           static_cast<char>(sequence)};
    };
    std::vector<std::string> chunks;
    if (alphabet == 0) {
        const std::vector<std::uint8_t> septets = to_septets(data);
        if (septets.size() <= 160)
            return {Part{{}, data}};
        std::size_t at = 0;
        while (at < septets.size()) {
            // The header with its length octet is 6 octets, or 7 septets, which leaves 160 - 7 =
            // 153 for text.
            std::size_t end = std::min(at + 153, septets.size());
            if (end < septets.size() && septets[end - 1] == kEscape)
                --end; // never part an escape from its character
            // Turned back into text because encode_deliver() converts to septets itself.
            chunks.push_back(from_septets({septets.begin() + static_cast<long>(at), septets.begin() + static_cast<long>(end)}));
            at = end;
        }
    } else {
        // 140 less the 6 header octets is 134. As that is even, a two-octet UCS-2 unit is not cut
        // in half.
        const std::size_t single = 140, each = 134;
        if (data.size() <= single)
            return {Part{{}, data}};
        for (std::size_t at = 0; at < data.size(); at += each)
            chunks.push_back(data.substr(at, each));
    }
    std::vector<Part> parts;
    // Total and sequence are one octet each, so at most 255 parts are made and chunks beyond that
    // are left out.
    const int total = static_cast<int>(std::min<std::size_t>(chunks.size(), 255));
    for (int i = 0; i < total; ++i)
        parts.push_back(Part{header(total, i + 1), chunks[static_cast<std::size_t>(i)]});
    return parts;
}

} // namespace modemsim::pdu
