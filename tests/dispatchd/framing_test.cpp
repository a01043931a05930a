// Framing of port 20205 and the split of received "SMSG" records.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

#include "request_framing.h"
#include "smsg_record.h"

using dispatchd::RequestFramer;

namespace {

// The address is always loopback and only the port varies, so the framer has to tell these senders
// apart by port.
sockaddr_in sender(unsigned short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Keeps embedded zero bytes, at which a plain conversion from a literal would stop.
std::string bytes(const char* text, std::size_t size)
{
    return std::string(text, size);
}

} // namespace

TEST(LengthDatagram, DecimalTextPaddedWithZeroBytes)
{
    struct LengthCase {
        std::string datagram;
        std::optional<std::size_t> length;
    };
    // A length is one or more digits, padded with nothing but zero bytes, in at most six bytes. So
    // "12" passes unpadded, "12ab" fails on its letters, and six zero bytes fail for want of a
    // digit.
    const LengthCase cases[] = {
        {bytes("5\0\0\0\0\0", 6), 5},
        {bytes("99999\0", 6), 99999},
        {bytes("0\0\0\0\0\0", 6), 0},
        {"12", 12},
        {"999999", std::nullopt},  // above the largest request
        {"abcdef", std::nullopt},  // six non-digit bytes
        {"", std::nullopt},        // empty datagram
        {bytes("12ab\0\0", 6), std::nullopt},
        {bytes("\0\0\0\0\0\0", 6), std::nullopt},
        {"1234567", std::nullopt}, // too long for a length datagram
        {"get-sms phone_book 1^|^", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dispatchd::parse_length_datagram(c.datagram), c.length) << "datagram: " << c.datagram;
}

TEST(RequestPairing, InterleavedSendersKeepTheirOwnPairs)
{
    RequestFramer framer;
    RequestFramer::Request request;
    const auto a = sender(1000), b = sender(1001), c = sender(1002);
    EXPECT_EQ(framer.feed(a, bytes("7\0\0\0\0\0", 6), 0, request), RequestFramer::Outcome::length_held);
    EXPECT_EQ(framer.feed(b, bytes("3\0\0\0\0\0", 6), 0, request), RequestFramer::Outcome::length_held);
    // A request without its length from a third sender is dropped and
    // changes nothing for the others.
    EXPECT_EQ(framer.feed(c, "get-sms x", 0, request), RequestFramer::Outcome::dropped);

    // The second sender's request comes first, so pairing by order of arrival would give it the
    // length 7.
    ASSERT_EQ(framer.feed(b, "bbb", 0, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "bbb");
    EXPECT_EQ(request.from.sin_port, b.sin_port);
    ASSERT_EQ(framer.feed(a, "aaaaaaa", 0, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "aaaaaaa");
    EXPECT_EQ(request.from.sin_port, a.sin_port);
    // A completed pair gives up its held length, so nothing remains after both requests.
    EXPECT_EQ(framer.held(), 0u);
}

TEST(RequestPairing, RequestIsCutAtItsLengthAndAtAZeroByte)
{
    RequestFramer framer;
    RequestFramer::Request request;
    const auto a = sender(1000);
    // Length 4 against eight characters leaves "abcd"; the surplus is not kept for a later
    // request.
    framer.feed(a, "4", 0, request);
    ASSERT_EQ(framer.feed(a, "abcdefgh", 0, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "abcd");

    // The length 8 covers the whole datagram, so it is the zero byte after "ab" that ends the text
    // here.
    framer.feed(a, "8", 0, request);
    ASSERT_EQ(framer.feed(a, bytes("ab\0cdefg", 8), 0, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "ab");

    // Shorter than announced: processed as far as it arrived.
    framer.feed(a, "50", 0, request);
    ASSERT_EQ(framer.feed(a, "short", 0, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "short");

    // An empty datagram is no valid length, but after a held length of 0 it completes a request
    // with empty text.
    framer.feed(a, "0", 0, request);
    ASSERT_EQ(framer.feed(a, "", 0, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "");
}

TEST(RequestPairing, ALengthWhoseRequestNeverComesIsForgotten)
{
    RequestFramer framer;
    RequestFramer::Request request;
    const auto a = sender(1000);
    framer.feed(a, "5", 0, request);
    // One past the lifetime, the "3" must count as a new length. Were the old 5 still held, "3"
    // would be taken as its request.
    const double later = RequestFramer::kPendingLifetime + 1;
    // The next datagram of that sender starts a new pair.
    EXPECT_EQ(framer.feed(a, "3", later, request), RequestFramer::Outcome::length_held);
    ASSERT_EQ(framer.feed(a, "abc", later, request), RequestFramer::Outcome::request);
    EXPECT_EQ(request.text, "abc");
}

TEST(RequestPairing, ManySendersHoldOnlyABoundedNumberOfLengths)
{
    RequestFramer framer;
    RequestFramer::Request request;
    // The time stays at 0, so no length expires and only the cap can keep 1000 different ports
    // from being held.
    for (unsigned short p = 0; p < 1000; ++p)
        framer.feed(sender(static_cast<unsigned short>(2000 + p)), "5", 0, request);
    EXPECT_LE(framer.held(), RequestFramer::kMaxPending);
}

TEST(SmsgRecord, FieldsOfModemZeroAndOfAnotherModem)
{
    // With no byte between SMSG and the first separator the modem index is 0; otherwise that
    // byte's value is the index, as with \x03 below.
    auto r = dispatchd::split_smsg_record("SMSG^|^+4912345^|^24/01/31^|^10:20:30^|^Hello there^|^0^|^");
    EXPECT_EQ(r.modem_index, 0);
    EXPECT_EQ(r.sender, "+4912345");
    EXPECT_EQ(r.date, "24/01/31");
    EXPECT_EQ(r.time, "10:20:30");
    EXPECT_EQ(r.text, "Hello there");
    EXPECT_EQ(r.encoding, '0');

    r = dispatchd::split_smsg_record("SMSG\x03^|^+1^|^24/01/31^|^10:20:30^|^0048^|^2^|^");
    EXPECT_EQ(r.modem_index, 3);
    EXPECT_EQ(r.encoding, '2');
}

TEST(SmsgRecord, SeparatorCharactersInTheTextCutIt)
{
    // A lone "|" ends the text although the full separator is "^|^", so "ADD|me:now" yields "ADD".
    const auto r = dispatchd::split_smsg_record("SMSG^|^+1^|^24/01/31^|^10:20:30^|^ADD|me:now^|^0^|^");
    EXPECT_EQ(r.text, "ADD");
}

TEST(SmsgRecord, ShortRecordsLeaveFieldsEmptyAndLongOnesAreCut)
{
    auto r = dispatchd::split_smsg_record("SMSG^|^+1^|^");
    EXPECT_EQ(r.sender, "+1");
    EXPECT_EQ(r.text, "");
    // A missing encoding is a zero byte, which differs from the character '0' of a complete
    // record.
    EXPECT_EQ(r.encoding, '\0');

    // Both inputs exceed their limits: 60 characters are cut to 49 for the sender and 300 to 280
    // for the text, without the record being rejected.
    const std::string sender(60, '1'), text(300, 't');
    r = dispatchd::split_smsg_record("SMSG^|^" + sender + "^|^d^|^t^|^" + text + "^|^0^|^");
    EXPECT_EQ(r.sender.size(), 49u);
    EXPECT_EQ(r.text.size(), 280u);
}

TEST(SmsgRecord, ProcessorRecordLayout)
{
    const auto r = dispatchd::split_smsg_record("SMSG\x02^|^+4912345^|^24/01/31^|^10:20:30^|^Hi^|^1^|^");
    const std::string p = dispatchd::processor_record(r);
    // Layout: index in byte 0, encoding in byte 1, the sender in bytes 2 to 51, the text from 52
    // with a closing zero. "+4912345" fills bytes 2 to 9, which leaves 42 zeros, and "Hi" adds 3
    // bytes, 55 in all.
    ASSERT_EQ(p.size(), 52u + 3u);
    EXPECT_EQ(p[0], '\x02');
    EXPECT_EQ(p[1], '1');
    EXPECT_EQ(std::string(p.c_str() + 2), "+4912345");
    EXPECT_EQ(p.substr(10, 42), std::string(42, '\0'));
    EXPECT_EQ(p.substr(52), bytes("Hi\0", 3));
}
