// The PDU forms of the simulator: SMS-SUBMIT read as a modem reads it,
// SMS-DELIVER and status reports written as a modem writes them, against
// PDUs worked out by hand from the layouts of the standard.
#include <gtest/gtest.h>

#include "pdu.h"
#include "text_codec.h"

namespace {

using namespace modemsim;

// Pins text coding, parsing, writing and splitting to fixed hex strings, so both directions are
// held to the same bytes and not merely to each other. The helper turns those strings into raw
// octets and calls value() unchecked, so its input must be well-formed hex. Lengths passed to or
// returned by the pdu calls leave out the service centre field at the front, though the hex
// includes it.
std::string octets(const std::string& hex) { return hex_decode(hex).value(); }

TEST(Pdu, SevenBitPackingOfAKnownText)
{
    EXPECT_EQ(hex_encode(pdu::pack_septets(pdu::to_septets("hellohello"), 0)), "E8329BFD4697D9EC37");
    // The septet count has to be passed in because octets alone can be ambiguous: seven octets
    // hold seven or eight septets. Here ten septets fill 70 of the 72 bits.
    EXPECT_EQ(pdu::from_septets(pdu::unpack_septets(octets("E8329BFD4697D9EC37"), 10, 0)), "hellohello");
    // Characters of the extension table take two septets; others become "?".
    EXPECT_EQ(pdu::to_septets("[€]").size(), 6u);
    EXPECT_EQ(pdu::from_septets(pdu::to_septets("a{b}€|é")), "a{b}€|é");
    // One "?" stands for each character, not for each of its three UTF-8 bytes.
    EXPECT_EQ(pdu::from_septets(pdu::to_septets("日本")), "??");
    EXPECT_EQ(pdu::from_septets(pdu::to_septets("Caf\xe9")), "Café"); // Latin-1 input
}

TEST(Pdu, SubmitIsReadFieldByField)
{
    // The hex is 24 octets; without the single 00 of the empty service centre field, 23 remain.
    // First octet 0x11 has 01 in its low bits (submit) and 10 in bits 4 and 3, hence vp_format 2.
    const auto m = pdu::decode_submit(octets("0011000B916407281553F80000AA0AE8329BFD4697D9EC37"), 23);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sca, "");
    EXPECT_EQ(m->number, "+46708251358");
    EXPECT_EQ(m->toda, 145);
    EXPECT_EQ(m->vp_format, 2);
    EXPECT_FALSE(m->status_report);
    EXPECT_EQ(m->alphabet, 0);
    EXPECT_EQ(m->user_data, "hellohello");
    // A reference of -1 marks a message without a concatenation header, since 0 is a valid
    // reference.
    EXPECT_EQ(m->concat.reference, -1);

    // With a service centre, a status report request, a concatenation
    // header (7 septets with one fill bit) and UCS-2 data.
    const auto u = pdu::decode_submit(octets("07911326040000F0" "71" "00" "0A815515234000" "00" "08" "AA" "0C"
                                             "050003CC0201" "004800E9002A"),
                                      25);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->sca, "+31624000000");
    EXPECT_EQ(u->number, "5551320400");
    EXPECT_TRUE(u->status_report);
    EXPECT_EQ(u->alphabet, 2);
    // Length 0x0C counts octets here: six of header, then six of text, which make three UCS-2
    // characters returned as UTF-8.
    EXPECT_EQ(u->user_data, "Hé*");
    EXPECT_EQ(u->concat.reference, 0xCC);
    EXPECT_EQ(u->concat.total, 2);
    EXPECT_EQ(u->concat.sequence, 1);

    // With the 7-bit alphabet 0x0C counts septets: the six header octets plus a fill bit take
    // seven, leaving five for the text.
    const auto g = pdu::decode_submit(octets("0051000B916407281553F80000AA" "0C" "050003010202" "D06536FB0D"), 25);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->user_data, "hello");
    EXPECT_EQ(g->concat.sequence, 2);
}

TEST(Pdu, SubmitsAModemRefusesAreRefused)
{
    struct Case {
        const char* what;
        const char* hex;
        int length;
    } cases[] = {
        {"announced length too long", "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 24},
        {"announced length too short", "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 22},
        {"user data longer than sent", "0011000B916407281553F80000AA0BE8329BFD4697D9EC37", 23},
        {"octets left over", "0011000B916407281553F80000AA09E8329BFD4697D9EC37", 23},
        {"reserved alphabet", "0011000B916407281553F8000CAA0AE8329BFD4697D9EC37", 23},
        {"reserved coding group", "0011000B916407281553F80080AA0AE8329BFD4697D9EC37", 23},
        {"not a submit", "0012000B916407281553F80000AA0AE8329BFD4697D9EC37", 23},
        {"part number 0", "0051000B916407281553F80000AA0C050003010200D06536FB0D", 25},
        {"part beyond the count", "0051000B916407281553F80000AA0C050003010203D06536FB0D", 25},
        {"header beyond the data", "0051000B916407281553F80000AA01" "09", 16},
        {"odd UCS-2", "0011000B916407281553F80008AA03004800", 17},
        {"address beyond the PDU", "0011001491", 4},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a message from an earlier case cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(pdu::decode_submit(octets(c.hex), c.length, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Pdu, DeliverAndStatusReportAreWrittenAsAModemWritesThem)
{
    pdu::Deliver d;
    d.sca = "+31624000000";
    d.from = "+31628870634";
    d.scts = "99/03/29,15:16:59+08";
    d.data = "hellohello";
    int length = 0;
    // Digits and timestamp pairs are written with their halves swapped, so zone +08 becomes 80.
    // The odd eleven-digit number is padded with F.
    EXPECT_EQ(hex_encode(pdu::encode_deliver(d, &length)),
              "07911326040000F0040B911326880736F4000099309251619580" "0AE8329BFD4697D9EC37");
    EXPECT_EQ(length, 28);

    d.dcs = 8;
    d.sca.clear();
    d.from = "5550000";
    d.scts = "09/05/12,10:20:31-04";
    // The explicit size is needed because the header begins with a zero byte. The header's own
    // length octet is left out; the encoder adds the 05.
    d.udh = std::string("\x00\x03\x07\x02\x01", 5);
    d.data = octets("004800E9");
    // Zone -04 swaps to 40 and gains the sign bit 08, giving 48. Length 0A is one length octet,
    // five of header and four of text.
    EXPECT_EQ(hex_encode(pdu::encode_deliver(d, &length)), "00" "44" "0781550500F0" "00" "08" "905021010213" "48"
                                                               "0A" "0500030702" "01" "004800E9");

    EXPECT_EQ(hex_encode(pdu::encode_status_report(7, "+15551234", "26/12/21,10:00:00+00", "26/12/21,10:00:05+00", 0,
                                                   &length)),
              "00" "06" "07" "089151552143" "62211201000000" "62211201005000" "00");
    EXPECT_EQ(length, 23);
}

TEST(Pdu, LongTextsAreSplitIntoConcatenatedParts)
{
    EXPECT_EQ(pdu::split_for_delivery(std::string(160, 'a'), 0, 1).size(), 1u);
    // Each part holds 160 - 7 = 153 septets. After 153 and 152 letters one septet is free, but "€"
    // needs two, so it moves to a third part.
    const auto parts = pdu::split_for_delivery(std::string(305, 'a') + "€", 0, 9);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].data.size(), 153u);
    EXPECT_EQ(parts[1].data.size(), 152u); // the escape is not parted from its character
    EXPECT_EQ(parts[2].data, "€");
    EXPECT_EQ(hex_encode(parts[2].udh), "0003090303");
    // Alphabet 2 data is counted in octets: 141 is one more than a single message holds.
    EXPECT_EQ(pdu::split_for_delivery(std::string(141, 'x'), 2, 1).size(), 2u);
}

} // namespace
