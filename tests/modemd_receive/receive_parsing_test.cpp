// Receiving in the modem process, its units called directly: the "+CMT:"
// report and "+CMGR" answer readers on tables of good and bad input, the
// "SMSG" record, and the handling of reports and stored messages over a
// pseudo-terminal whose other end a small fake modem plays, with the test as
// dispatchd.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "activity_log.h"
#include "datagrams.h"
#include "files.h"
#include "modem_status.h"
#include "process_loop.h"
#include "receive_cmt_sms.h"
#include "receive_stored_sms.h"
#include "unit_files.h"
#include "utilities.h"

namespace {

// The session the units under test are handed, as the process loop would
// hand it; each fixture starts a fresh one.
modemd::ModemSession session;

// The handler is installed after the assignment, because the assignment replaces the whole session
// and would wipe out whatever the installation had set in it.
void fresh_session()
{
    // The plain TEST cases below do not come through here. They share this one session, so they
    // set the status fields they depend on and put changed ones back.
    session = modemd::ModemSession{};
    modemd::install_unsolicited_handler(session);
}

using modemd::CmtOutcome;

const std::string sender = "+15550001111";
// Carries its own quotes, and its comma stands inside them: date and time are one quoted field. It
// has to be defined above cmgr_header and quoted_cmt, which are built from it during static
// initialisation, in the order of definition.
const std::string stamp = "\"24/01/02,10:20:30+04\"";

// A "+CMT:" report with full header parameters.
std::string cmt(const std::string& fields_after_stamp, const std::string& text, const std::string& alpha = "")
{
    // The alpha field goes in as it is, so a name must bring its own quotes, and no name leaves
    // two commas in a row. The fields after the stamp come without a leading comma. The final line
    // end belongs to the report: the reader expects it directly behind the announced bytes of
    // text.
    return "+CMT: \"" + sender + "\"," + alpha + "," + stamp + "," + fields_after_stamp + "\r\n" + text + "\r\n";
}

// The search stops at the end of the line: in "abc\r\n,def" the comma lies behind the line end, so
// the answer is -1 and not 5. The line end itself may be the separator, as in "12\r\nx", which
// gives 2. An absent or an empty separator gives -1, while 0 is a valid answer for a field that is
// empty.
TEST(FieldLength, IsTheSeparatorsOffsetWithinTheLine)
{
    struct Case {
        const char* text;
        const char* separator;
        int length;
    };
    const Case cases[] = {
        {"abc,def", ",", 3},    {",x", ",", 0},        {"abc\r\n,def", ",", -1}, {"abc", ",", -1},
        {"", ",", -1},          {"12\r\nx", "\r\n", 2}, {"a\"b,", "\"", 1},      {"ab", "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modemd::field_length(c.text, c.separator), c.length) << c.text;
}

// The separator also follows the last field, the encoding number, so a record ends in "^|^". A
// reader that splits at the separator therefore finds an empty piece at the end.
TEST(SmsgRecord, CarriesTheFieldsEachEndedByTheSeparator)
{
    EXPECT_EQ(modemd::smsg_record(session, "+1555", "24/01/02", "10:20:30", "hello", 0),
              "SMSG^|^+1555^|^24/01/02^|^10:20:30^|^hello^|^0^|^");
    // Other modems than 0 carry their index as one byte after the letters.
    session.modem_index = 3;
    // The escape \x03 stops at the caret, which is no hexadecimal digit, so the expected record
    // holds one byte of value 3 and not the character '3'.
    EXPECT_EQ(modemd::smsg_record(session, "+1555", "24/01/02", "10:20:30", "0041", 2),
              "SMSG\x03^|^+1555^|^24/01/02^|^10:20:30^|^0041^|^2^|^");
    // Put back because the session outlives this test: a later plain test building a record would
    // otherwise get the extra index byte.
    session.modem_index = 0;
}

// Reports of every kind, read without acting on them.
TEST(CmtReport, HeaderFieldsAreCheckedOneByOne)
{
    // Both fields steer how a text is read: default_encoding steps in for unknown coding schemes,
    // and enctype_current 2 makes plain texts arrive as hex pairs. With both at 0 the table shows
    // the header rules alone.
    session.status.default_encoding = 0;
    session.status.enctype_current = 0;
    // In order: type of address, first octet, protocol identifier, data coding scheme, service
    // centre, type of service centre. It ends in a comma so that a row can append the length, as
    // in standard + "5" for "hello".
    const std::string standard = "145,4,0,0,\"+15550000000\",145,";
    // The members with defaults describe a message that was read. Rows expecting another outcome
    // leave them out, and the loop does not look at them there.
    struct Case {
        std::string name;
        std::string report;
        CmtOutcome outcome;
        std::string text = {};
        int encoding = 0;
        std::string time = "10:20:30";
    };
    // The first field that fails decides the outcome: up to the date it is parse_error, from the
    // time on lost_header, and in the text parse_error again. Lengths count bytes, so "ab\r\ncde"
    // is announced as 7, but for UCS-2 they count characters: 3 stands for 12 digits. The service
    // centre limit counts the quotes: "+12345678901234" has 15 characters and 17 with them.
    // "000005" is refused for its six digits although its value would fit, whereas 99999 passes as
    // a header field and fails because the text is too short.
    const Case cases[] = {
        {"plain message", cmt(standard + "5", "hello"), CmtOutcome::message, "hello"},
        {"zone with minus", "+CMT: \"" + sender + "\",,\"24/01/02,10:20:30-08\"," + standard + "5\r\nhello\r\n",
         CmtOutcome::message, "hello"},
        {"quoted name with a comma", cmt(standard + "5", "hello", "\"Smith, J\""), CmtOutcome::message, "hello"},
        {"text holding a line end", cmt(standard + "7", "ab\r\ncde"), CmtOutcome::message, "ab\r\ncde"},
        {"UCS-2: four digits a character", cmt("145,4,0,8,\"+15550000000\",145,3", "004100420043"),
         CmtOutcome::message, "004100420043", 2},
        {"8-bit data", cmt("145,4,0,4,\"+15550000000\",145,2", "ab"), CmtOutcome::message, "ab", 1},
        {"PC character set in", cmt(standard + "3", "t\x82t"), CmtOutcome::message, "t\xe9t"},
        {"multimedia notification", cmt("145,68,0,245,\"+15550000000\",145,3", "abc"), CmtOutcome::multimedia},
        {"length 0", cmt(standard + "0", ""), CmtOutcome::empty},

        // Up to the date: plain nonsense.
        {"no quote before the address", "+CMT: " + sender + ",," + stamp + "," + standard + "5\r\nhello\r\n",
         CmtOutcome::parse_error},
        {"empty address", "+CMT: \"\",," + stamp + "," + standard + "5\r\nhello\r\n", CmtOutcome::parse_error},
        {"address of 51 characters", "+CMT: \"" + std::string(51, '1') + "\",," + stamp + "," + standard + "5\r\nhello\r\n",
         CmtOutcome::parse_error},
        {"address not closed on its line", "+CMT: \"+1555\r\n\",," + stamp, CmtOutcome::parse_error},
        {"address closed twice", "+CMT: \"+1555\"x\",," + stamp + "," + standard + "5\r\nhello\r\n",
         CmtOutcome::parse_error},
        {"name without its comma", "+CMT: \"+1555\",name\r\nhello\r\n", CmtOutcome::parse_error},
        {"name quote never closed", "+CMT: \"+1555\",\"name," + stamp + "\r\nhello\r\n", CmtOutcome::parse_error},
        {"time stamp unquoted", "+CMT: \"+1555\",,24/01/02,10:20:30+04," + standard + "5\r\nhello\r\n",
         CmtOutcome::parse_error},
        {"short date", "+CMT: \"+1555\",,\"24/1/02,10:20:30+04\"," + standard + "5\r\nhello\r\n",
         CmtOutcome::parse_error},
        {"long date", "+CMT: \"+1555\",,\"2024/01/02,10:20:30+04\"," + standard + "5\r\nhello\r\n",
         CmtOutcome::parse_error},
        {"only the address", "+CMT: \"+1555\"\r\nhello\r\n", CmtOutcome::parse_error},

        // From the time on: the modem has lost its header setting.
        {"header parameters off", "+CMT: \"" + sender + "\",," + stamp + "\r\nhello\r\n", CmtOutcome::lost_header},
        {"short time", "+CMT: \"+1555\",,\"24/01/02,10:20:3+04\"," + standard + "5\r\nhello\r\n",
         CmtOutcome::lost_header},
        {"time without zone", "+CMT: \"+1555\",,\"24/01/02,10:20:30\"," + standard + "5\r\nhello\r\n",
         CmtOutcome::lost_header},
        {"zone of three digits", "+CMT: \"+1555\",,\"24/01/02,10:20:30+004\"," + standard + "5\r\nhello\r\n",
         CmtOutcome::lost_header},
        {"empty type of address", cmt(",4,0,0,\"+15550000000\",145,5", "hello"), CmtOutcome::lost_header},
        {"first octet of five characters", cmt("145,12345,0,0,\"+15550000000\",145,5", "hello"),
         CmtOutcome::lost_header},
        {"no data coding scheme", cmt("145,4,0", "hello"), CmtOutcome::lost_header},
        {"service centre unquoted", cmt("145,4,0,0,+15550000000,145,5", "hello"), CmtOutcome::lost_header},
        {"service centre of 17 characters", cmt("145,4,0,0,\"+12345678901234\",145,5", "hello"),
         CmtOutcome::lost_header},
        {"type of service centre of five", cmt("145,4,0,0,\"+15550000000\",14500,5", "hello"),
         CmtOutcome::lost_header},
        {"no length", cmt(standard, "hello"), CmtOutcome::lost_header},
        {"length of six digits", cmt(standard + "000005", "hello"), CmtOutcome::lost_header},
        {"length not a number", cmt(standard + "5a", "hello"), CmtOutcome::lost_header},

        // The text: exactly the announced bytes and a line end.
        {"text shorter than announced", cmt(standard + "6", "hello"), CmtOutcome::parse_error},
        {"text longer than announced", cmt(standard + "4", "hello"), CmtOutcome::parse_error},
        {"length 99999", cmt(standard + "99999", "hello"), CmtOutcome::parse_error},
        {"report cut inside its text", cmt(standard + "5", "hello").substr(0, cmt(standard + "5", "hello").size() - 4),
         CmtOutcome::parse_error},
        {"UCS-2 digits for fewer characters", cmt("145,4,0,8,\"+15550000000\",145,3", "00410042"),
         CmtOutcome::parse_error},
    };
    for (const Case& c : cases) {
        // The outcome is compared for all rows, the fields for messages alone, since the other
        // outcomes promise nothing about address, text or encoding.
        const modemd::CmtReport report = modemd::read_CMT_report(session, c.report.c_str());
        EXPECT_EQ(report.outcome, c.outcome) << c.name;
        if (c.outcome != CmtOutcome::message)
            continue;
        EXPECT_EQ(report.address, sender) << c.name;
        EXPECT_EQ(report.date, "24/01/02") << c.name;
        EXPECT_EQ(report.time, c.time) << c.name;
        EXPECT_EQ(report.text, c.text) << c.name;
        EXPECT_EQ(report.encoding, c.encoding) << c.name;
        // The count of consumed bytes covers the header line, the text and the line end behind it.
        // It has to be exact, because a reader of several reports in one buffer goes on from
        // there. With the seven-byte text it also shows that a line end inside the text does not
        // end the report.
        EXPECT_EQ(report.consumed, c.report.size()) << c.name;
    }
}

// Coding scheme 17 is none of those the reader knows, so the encoding comes from the session. The
// default is set to 1 here because 0 would look the same as a plain text.
TEST(CmtReport, UnknownCodingSchemesTakeTheModemsDefaultEncoding)
{
    session.status.enctype_current = 0;
    session.status.default_encoding = 1;
    const auto report = modemd::read_CMT_report(session, cmt("145,4,0,17,\"+1555\",145,2", "ab").c_str());
    EXPECT_EQ(report.outcome, CmtOutcome::message);
    EXPECT_EQ(report.encoding, 1);
    session.status.default_encoding = 0;
}

// The announced length must still be borne out by the bytes received; the cut comes after that and
// leaves the outcome a message. For UCS-2, 80 characters are 320 digits, cut to 280, which are 70
// whole characters: 280 divides by 4, so no character is split.
TEST(CmtReport, TextsBeyondWhatAMessageCarriesAreCutTo280)
{
    session.status.default_encoding = 0;
    session.status.enctype_current = 0;
    const std::string long_text(300, 'a');
    auto report = modemd::read_CMT_report(session, cmt("145,4,0,4,\"+1555\",145,300", long_text).c_str());
    ASSERT_EQ(report.outcome, CmtOutcome::message);
    EXPECT_EQ(report.text, std::string(280, 'a'));

    const std::string digits(320, '4');
    report = modemd::read_CMT_report(session, cmt("145,4,0,8,\"+1555\",145,80", digits).c_str());
    ASSERT_EQ(report.outcome, CmtOutcome::message);
    EXPECT_EQ(report.text, std::string(280, '4'));
}

// The value 2 in enctype_current is what switches the decoding on. The result is then a plain text
// with encoding 0, so whoever gets the record need not know how the modem was set.
TEST(CmtReport, PlainTextsArriveAsHexPairsWhileTheModemIsInItsHexCharacterSet)
{
    session.status.default_encoding = 0;
    session.status.enctype_current = 2;
    struct Case {
        std::string digits;
        std::string text;
    };
    // Decoding comes first, then the change of character set, then the cut: 600 digits make 300
    // characters of value 0x44, of which 280 stay. In "480069" the zero pair comes out as a space,
    // so the "i" behind it is not lost. Lower-case digits count like upper-case ones.
    const Case cases[] = {
        {"48656C6C6F", "Hello"},
        {"48656c6c6f21", "Hello!"},
        // PC character set after decoding: 0x82 is é.
        {"748274", "t\xe9t"},
        // A lone last digit holds no character; a zero pair is no end of text.
        {"486", "H"},
        {"480069", "H i"},
        {std::string(600, '4'), std::string(280, '\x44')},
    };
    for (const Case& c : cases) {
        // In this mode the announced length counts the digits on the line and not the characters
        // they stand for: "Hello" is announced as 10.
        const std::string report =
            cmt("145,4,0,0,\"+1555\",145," + std::to_string(c.digits.size()), c.digits);
        const auto read = modemd::read_CMT_report(session, report.c_str());
        ASSERT_EQ(read.outcome, CmtOutcome::message) << c.digits;
        EXPECT_EQ(read.text, c.text) << c.digits;
        EXPECT_EQ(read.encoding, 0);
    }
    // UCS-2 texts keep their digits.
    const auto ucs2 = modemd::read_CMT_report(session, cmt("145,4,0,8,\"+1555\",145,1", "00E9").c_str());
    // Here the length counts characters again, 1 for four digits. Decoding these digits as pairs
    // as well would turn "00E9" into two bytes and spoil the text.
    EXPECT_EQ(ucs2.text, "00E9");
    session.status.enctype_current = 0;
}

// Ends right behind the time stamp, without a comma. Used alone it is the header of a modem whose
// header parameters are off; rows that want the parameters append them with a leading comma.
const std::string cmgr_header = "+CMGR: \"REC UNREAD\",\"" + sender + "\",," + stamp;
// The first line end closes the text, the second is the empty line in front of the modem's final
// OK. A reader needs the whole sequence to tell a finished answer from one that was cut.
const std::string cmgr_end = "\r\n\r\nOK\r\n";

// Two values are checked together. The result tells how far the header could be followed: 0 for a
// full one, -3 with the parameters off, -2 with a part missing or unreadable, -1 for an answer cut
// short. The usable flag tells whether sender, time and text are there all the same, so that a
// last attempt can still hand the message on.
TEST(CmgrAnswer, IsReadFieldByField)
{
    session.status.default_encoding = 0;
    session.status.enctype_current = 0;
    const std::string full = ",145,4,0,0,\"+15550000000\",145,5";
    struct Case {
        std::string name;
        std::string answer;
        int result;
        bool usable;
        std::string raw_text = {};
        int encoding = 0;
    };
    // The text "a" + cmgr_end + "b" has 1 + 8 + 1 = 10 bytes. Announced as 10 it is read whole,
    // because the answer's end follows directly behind it. Announced as 9 the end is not found
    // where it should be, so the reader falls back to the first one and keeps "a". A service
    // centre given as two quotes is accepted; one left out altogether gives -2. A multimedia
    // notification has result 0, and its own flag sets it apart.
    const Case cases[] = {
        {"plain message", "\r\n" + cmgr_header + full + "\r\nhello" + cmgr_end, 0, true, "hello"},
        {"quoted name", "+CMGR: \"REC READ\",\"" + sender + "\",\"Smith, J\"," + stamp + full + "\r\nhello" + cmgr_end,
         0, true, "hello"},
        {"UCS-2", cmgr_header + ",145,4,0,8,\"+15550000000\",145,1\r\n00E9" + cmgr_end, 0, true, "00E9", 2},
        {"text of two lines", cmgr_header + full + "\r\nab\r\ncd" + cmgr_end, 0, true, "ab\r\ncd"},
        {"text holding the answer's end", cmgr_header + ",145,4,0,0,\"+1555\",145,10\r\na" + cmgr_end + "b" + cmgr_end,
         0, true, "a" + cmgr_end + "b"},
        {"text holding the answer's end, length not borne out",
         cmgr_header + ",145,4,0,0,\"+1555\",145,9\r\na" + cmgr_end + "b" + cmgr_end, 0, true, "a"},
        {"empty text", cmgr_header + ",145,4,0,0,\"+1555\",145,0\r\n" + cmgr_end, 0, true, ""},
        {"empty service centre", cmgr_header + ",145,4,0,0,\"\",145,5\r\nhello" + cmgr_end, 0, true, "hello"},
        {"multimedia notification", cmgr_header + ",145,68,0,245,\"+1555\",145,3\r\nabc" + cmgr_end, 0, true, "abc"},
        {"no answer at all", "\r\nOK\r\n", -2, false},
        {"status only", "+CMGR: \"REC UNREAD\"\r\nhello" + cmgr_end, -2, false},
        {"address unquoted", "+CMGR: \"REC UNREAD\"," + sender + ",," + stamp + full + "\r\nhello" + cmgr_end, -2,
         false},
        {"time stamp missing", "+CMGR: \"REC UNREAD\",\"" + sender + "\",\r\nhello" + cmgr_end, -2, false},
        {"header parameters off", cmgr_header + "\r\nhello" + cmgr_end, -3, true, "hello"},
        {"no type of address", cmgr_header + ",\r\nhello" + cmgr_end, -3, true, "hello"},
        {"no coding scheme", cmgr_header + ",145,4,0\r\nhello" + cmgr_end, -2, true, "hello"},
        {"no service centre", cmgr_header + ",145,4,0,0,145,5\r\nhello" + cmgr_end, -2, true, "hello"},
        {"no length", cmgr_header + ",145,4,0,0,\"+1555\",145\r\nhello" + cmgr_end, -2, true, "hello"},
        {"cut before the final OK", cmgr_header + full + "\r\nhel", -1, false},
    };
    for (const Case& c : cases) {
        const modemd::CmgrAnswer answer = modemd::read_CMGR_answer(session, c.answer.c_str());
        EXPECT_EQ(answer.result, c.result) << c.name;
        EXPECT_EQ(answer.usable, c.usable) << c.name;
        // An answer that is not usable promises nothing about the remaining fields, so they are
        // not compared.
        if (!c.usable)
            continue;
        EXPECT_EQ(answer.address, sender) << c.name;
        EXPECT_EQ(answer.date, "24/01/02") << c.name;
        EXPECT_EQ(answer.time, "10:20:30") << c.name;
        EXPECT_EQ(answer.raw_text, c.raw_text) << c.name;
        // Below 0 the header may have ended before its coding scheme, so there is no encoding to
        // hold the answer to.
        if (c.result == 0) {
            EXPECT_EQ(answer.encoding, c.encoding) << c.name;
        }
    }
    // The flag separates this case from the other answers with result -2, because a missing
    // service centre leads to a reset of the modem and not just to another attempt.
    EXPECT_TRUE(
        modemd::read_CMGR_answer(session, (cmgr_header + ",145,4,0,0,145,5\r\nx" + cmgr_end).c_str()).sca_missing);
    EXPECT_TRUE(
        modemd::read_CMGR_answer(session, (cmgr_header + ",145,68,0,245,\"+1555\",145,3\r\nabc" + cmgr_end).c_str())
            .multimedia);
}

// Each cut is copied into a block of its own size, so that a read past the
// end shows under the address sanitizer.
std::unique_ptr<char[]> exact_copy(const std::string& text)
{
    // The extra byte is the terminating zero, which the readers may touch; the byte behind it is
    // outside the block. A std::string would not do here, since it may own spare room in which a
    // read too far goes unnoticed.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

TEST(CmglListing, NamesTheIndexesOfItsEntriesOnTheModemsOwnLines)
{
    // A text that looks like two lines of the modem's own. Its size is announced in the entry that
    // holds it, so a reader that skips the announced bytes does not come across index 9.
    const std::string quoting = "+CMGL: 9,\"REC READ\",\"+1\",," + stamp + ",145,2\r\n+CMTI: \"SM\",9";
    struct Case {
        const char* what;
        std::string listing;
        std::vector<int> indexes;
    };
    // An index that is no number still counts as an entry and is given as 0. The last row passes
    // its length, 30 bytes, because a string built from the bare literal would end at the zero
    // byte in front and test nothing.
    const Case cases[] = {
        {"two entries",
         "\r\n+CMGL: 1,\"REC UNREAD\",\"" + sender + "\",," + stamp + ",145,3\r\nm1!\r\n+CMGL: 12,\"REC UNREAD\",\"" +
             sender + "\",," + stamp + ",145,2\r\nhi\r\n\r\nOK\r\n",
         {1, 12}},
        // A text that quotes a header (by its announced length) names no place.
        {"a text quoting an entry",
         "\r\n+CMGL: 3,\"REC UNREAD\",\"" + sender + "\",," + stamp + ",145," + std::to_string(quoting.size()) +
             "\r\n" + quoting + "\r\n\r\nOK\r\n",
         {3}},
        {"an index that is no number", "\r\n+CMGL: x,\"REC UNREAD\"\r\nhi\r\n\r\nOK\r\n", {0}},
        {"nothing listed", "\r\nOK\r\n", {}},
        // Bytes as they come, zero bytes and all.
        {"a zero byte before an entry", std::string("\0\r\n+CMGL: 5,\"REC UNREAD\"\r\nhi\r\n", 30), {5}},
    };
    for (const Case& c : cases) {
        std::vector<int> indexes;
        for (const modemd::ListedMessage& entry : modemd::read_CMGL_listing(c.listing)) {
            indexes.push_back(entry.index);
            // The offset must point at the "+" of the entry's header, not at the line end before
            // it. Comparing with the listing itself also catches an offset that has slipped by the
            // zero byte in front.
            EXPECT_EQ(c.listing.compare(entry.offset, 6, "+CMGL:"), 0) << c.what;
        }
        EXPECT_EQ(indexes, c.indexes) << c.what;
    }
}

// The cuts run from no byte at all up to one byte short of the whole, so even a report lacking
// nothing but its last line feed must not pass as a message. The whole text is read at the end of
// each loop as a check that the cuts fail for their length and for no other reason.
TEST(CmtReport, EveryCutOfAReportOrAnswerIsReadWithinItsBytes)
{
    session.status.default_encoding = 0;
    session.status.enctype_current = 0;
    const std::string report = cmt("145,4,0,0,\"+15550000000\",145,5", "hello", "\"Smith, J\"");
    for (std::size_t n = 0; n < report.size(); ++n) {
        const auto cut = exact_copy(report.substr(0, n));
        EXPECT_NE(modemd::read_CMT_report(session, cut.get()).outcome, CmtOutcome::message) << n;
    }
    EXPECT_EQ(modemd::read_CMT_report(session, exact_copy(report).get()).outcome, CmtOutcome::message);

    const std::string answer = cmgr_header + ",145,4,0,0,\"+15550000000\",145,5\r\nhello" + cmgr_end;
    for (std::size_t n = 0; n < answer.size(); ++n) {
        const auto cut = exact_copy(answer.substr(0, n));
        // A result other than 0 is all that is asked. A cut answer may fail in different ways,
        // depending on whether the cut lies in the header, in the text or in the final OK.
        EXPECT_NE(modemd::read_CMGR_answer(session, cut.get()).result, 0) << n;
    }
    EXPECT_EQ(modemd::read_CMGR_answer(session, exact_copy(answer).get()).result, 0);
}

// Activity lines as the system log would get them.
std::vector<std::string> activity_lines;
// The second callback keeps the activity lines; the other two do nothing. It can reach
// activity_lines without capturing it because the vector stands at namespace scope, and the sink
// stands there too, so it outlives the tests it is installed for.
const quillon::LogSink capture_sink{
    [](const char*, int) {},
    [](int, const char* line) { activity_lines.emplace_back(line); },
    [] {},
};

// Plays dispatchd: its socket bound, the modem process's socket towards it open.
class Receiving : public unit_test::UnitFixture {
protected:
    // The base fixture goes first, then the session, then the sockets. The ASSERTs end the set-up
    // at the first failure, and the test body is then skipped: without both sockets a test
    // expecting no record would pass for the wrong reason.
    void SetUp() override
    {
        UnitFixture::SetUp();
        fresh_session();
        activity_lines.clear();
        quillon::set_log_sink(&capture_sink);
        dispatchd_ = std::make_unique<unit_test::UnixListener>(modemd::dispatchd_socket_path);
        ASSERT_TRUE(dispatchd_->valid());
        ASSERT_GE(modemd::start_unix_domain(modemd::dispatchd_socket_path), 0);
        session.modem_index = 0;
        session.status.default_encoding = 0;
        session.status.enctype_current = 0;
        session.counters.recv_count = 0;
        session.status.cmt_allowed = true;
        session.status.cmgl_in_progress = false;
        session.status.reading_location = modemd::location_sim;
        // The queue of notified indexes and the list of kept places live outside the session, so
        // fresh_session() does not reach them. Left over from another test, they would add reads
        // to the next listing or queue run.
        modemd::cmti_queue_clear();
        modemd::kept_places_clear();
    }
    void TearDown() override { quillon::set_log_sink(nullptr); }

    // Every record dispatchd got within `seconds` (real).
    std::vector<std::string> records(double seconds = 0.3)
    {
        std::vector<std::string> out;
        // The wait starts anew with each record, so the call returns after a quiet spell of
        // `seconds`, not after that time in total. It takes the records off the socket as well: a
        // second call in the same test sees only those that came since.
        while (auto message = dispatchd_->receive(seconds))
            out.push_back(*message);
        return out;
    }

    // Held by pointer so that a test can drop it to play a dispatchd that has gone away, and bind
    // a new one on the same path to play its return.
    std::unique_ptr<unit_test::UnixListener> dispatchd_;
};

// Calls the parser on ready-made answers, with no modem on the line. That is why the log holds
// exactly one line after the first message: there is no traffic that could add others.
TEST_F(Receiving, StoredAnswersAreHandedOnCutOrRefusedByWhatTheirHeaderGives)
{
    char address[modemd::address_limit] = {};
    // The five announced bytes are counted as received, with 0x82 as one of them. The record and
    // the log line both show the converted character 0xe9, so the conversion comes before either
    // is written.
    const std::string answer = cmgr_header + ",145,4,0,0,\"+1555\",145,5\r\nt\x82st!" + cmgr_end;
    EXPECT_EQ(modemd::CMGR_parse_message(session, answer.c_str(), address), 0);
    EXPECT_STREQ(address, sender.c_str());
    EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^t\xe9st!^|^0^|^"});
    ASSERT_EQ(activity_lines.size(), 1u);
    EXPECT_EQ(activity_lines[0], "recvlog: [RECV FROM] : " + sender + " : [MSG] : t\xe9st!");

    // Over 280 characters: the first 280 are kept.
    const std::string long_answer = cmgr_header + ",145,4,0,4,\"+1555\",145,300\r\n" + std::string(300, 'b') + cmgr_end;
    EXPECT_EQ(modemd::CMGR_parse_message(session, long_answer.c_str(), address), 0);
    EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^" +
                                                  std::string(280, 'b') + "^|^1^|^"});

    // Without header parameters nothing goes out, unless it is the last try.
    const std::string short_answer = cmgr_header + "\r\nhello" + cmgr_end;
    // The same answer is given twice. The ordinary call returns -3 and sends nothing, which leaves
    // room for another attempt once the header setting is restored. With the last argument true it
    // is accepted as it stands: result 0, and encoding 0 because the header names no coding
    // scheme.
    EXPECT_EQ(modemd::CMGR_parse_message(session, short_answer.c_str(), address), -3);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(modemd::CMGR_parse_message(session, short_answer.c_str(), address, true), 0);
    EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^hello^|^0^|^"});

    // Multimedia and empty texts are ignored.
    EXPECT_EQ(modemd::CMGR_parse_message(
                  session, (cmgr_header + ",145,68,0,245,\"+1555\",145,3\r\nabc" + cmgr_end).c_str(), address),
              0);
    // Result 0 means the message is dealt with, not that a record went out. The caller needs no
    // further attempt for a message that is dropped on purpose.
    EXPECT_EQ(modemd::CMGR_parse_message(session, (cmgr_header + ",145,4,0,0,\"+1555\",145,0\r\n" + cmgr_end).c_str(),
                                         address),
              0);
    EXPECT_TRUE(records().empty());

    // dispatchd not there: the message is not taken.
    dispatchd_.reset();
    // A result of its own, since the answer itself was good: reading it again at once would not
    // help, and the message has to stay on the modem until dispatchd is back.
    EXPECT_EQ(modemd::CMGR_parse_message(session, answer.c_str(), address), modemd::cmgr_not_handed_on);
}

// A fake modem on the other end of a pseudo-terminal: it answers every
// command line with what `answer` says and keeps the lines it got.
class FakeModem {
public:
    using Answer = std::function<std::string(const std::string& line)>;

    // The thread is started in the body and not in the initialiser list. Members declared below
    // thread_, such as mutex_ and later_, would not be constructed yet when run() began to use
    // them.
    FakeModem(int master, Answer answer) : master_(master), answer_(std::move(answer))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeModem() { stop(); }

    // May be called more than once, as the destructor does after an explicit stop: a thread
    // already joined is no longer joinable. The join takes about one poll interval at most when
    // the thread is idle, and it must happen before the thread object goes, since destroying a
    // joinable std::thread ends the program.
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void say(const std::string& bytes) { quillon::write_all(master_, bytes.data(), bytes.size()); }
    // From inside `answer`: bytes to send after `seconds` (real).
    void say_later(const std::string& bytes, double seconds)
    {
        // A duration in seconds as a double does not convert to the clock's own whole ticks by
        // itself, hence the cast.
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        // There is no lock on this list. It is touched by run() and from inside `answer`, which
        // run() calls, so both uses are on the fake modem's thread. Calling say_later() from the
        // test's thread would break that.
        later_.emplace_back(due, bytes);
    }
    std::vector<std::string> lines() const
    {
        // Returns a copy made under the lock, because the thread may append to the list while the
        // test is still looking at the result.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    long count(const std::string& line) const
    {
        const auto all = lines();
        return std::count(all.begin(), all.end(), line);
    }

private:
    // One round sends the delayed pieces that are due, waits briefly for input and answers the
    // complete command lines. A delayed piece therefore goes out at its time or up to about 20
    // milliseconds later, and not before the answer of the call that queued it.
    void run()
    {
        std::string pending;
        while (!done_) {
            for (auto it = later_.begin(); it != later_.end();) {
                if (it->first > std::chrono::steady_clock::now()) {
                    ++it;
                    continue;
                }
                say(it->second);
                it = later_.erase(it);
            }
            pollfd p{master_, POLLIN, 0};
            // The short timeout is what keeps done_ and the delayed pieces looked after while no
            // command comes in. A timeout and a failed poll are treated alike: go round again.
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.append(buffer, static_cast<std::size_t>(n));
            // One read may bring half a command or several at once. Complete lines are taken off
            // the front one by one, and an unfinished rest stays in `pending` until its line end
            // arrives.
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                {
                    // The line is recorded before its answer goes out, so a test that has seen the
                    // answer also finds the line in lines(). The lock is released before answer_
                    // runs: an answer that looked at lines() itself would otherwise wait for its
                    // own thread.
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back(line);
                }
                say(answer_(line));
            }
        }
    }

    // Borrowed from the fixture, which opens and closes it. The thread has to be stopped before
    // the descriptor is closed.
    int master_;
    Answer answer_;
    std::thread thread_;
    // Set by the thread that calls stop() and read by the fake modem's own, hence atomic.
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> later_;
};

std::string answer_ok(const std::string& line)
{
    // The query for the message storages needs a report in its answer: three storages, all "SM",
    // with 0 of 30 places used. Any other command is simply confirmed.
    if (line == "AT+CPMS?")
        return "\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n";
    return "\r\nOK\r\n";
}

// Storage on the fake modem: index -> answer to "AT+CMGR", emptied by "AT+CMGD".
struct FakeStorage {
    // Taken in answer(), which runs on the fake modem's thread. It is not recursive, so a test's
    // answer function that locks it must let go before it calls answer().
    std::mutex mutex;
    // Header and text without the leading line end and without the final OK; answer() puts both
    // around them.
    std::map<int, std::string> places;

    std::string answer(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A search backwards from position 0 can match nowhere but at the start, so this tests for
        // a prefix. The prefix has 8 characters, so the number begins at offset 8: "AT+CMGR=12"
        // gives 12.
        if (line.rfind("AT+CMGR=", 0) == 0) {
            const auto found = places.find(std::atoi(line.c_str() + 8));
            if (found == places.end())
                return "\r\n+CMS ERROR: 321\r\n";
            return "\r\n" + found->second + cmgr_end;
        }
        if (line.rfind("AT+CMGD=", 0) == 0) {
            // Erasing an empty place does nothing and is still answered with OK, so a test has to
            // count the commands to notice a second deletion.
            places.erase(std::atoi(line.c_str() + 8));
            return "\r\nOK\r\n";
        }
        return answer_ok(line);
    }
};

class OverTheLine : public Receiving {
protected:
    void SetUp() override
    {
        Receiving::SetUp();
        // The master end goes to the fake modem. The slave end must be granted and unlocked before
        // it can be opened, and it is then opened through getserialfd() like a real port, so the
        // code under test works on a terminal with its usual settings.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        session.line.settings = {};
        session.line.settings.port_name = ptsname(master_);
        session.line.device = session.line.settings.port_name;
        session.line.fd = modemd::getserialfd(session.line.settings);
        ASSERT_GE(session.line.fd, 0);
    }
    void TearDown() override
    {
        // The fake modem goes first, because its thread reads from and writes to master_. Closing
        // the descriptor under it could leave it working on a number that has since been given to
        // another file.
        modem_.reset();
        close(session.line.fd);
        session.line.fd = -1;
        close(master_);
        Receiving::TearDown();
    }
    // A test that plays a second modem resets modem_ first. Otherwise the new thread would start
    // on the same master while the old one was still reading, and either could take the next
    // command.
    void play(FakeModem::Answer answer) { modem_ = std::make_unique<FakeModem>(master_, std::move(answer)); }

    int master_ = -1;
    // Declared ahead of modem_ and so destroyed after it: the answer functions refer to this
    // storage from the fake modem's thread.
    FakeStorage storage_;
    std::unique_ptr<FakeModem> modem_;
};

TEST_F(OverTheLine, TwoReportsInOneTextGiveTwoRecordsTwoLogLinesAndTwoAcknowledgements)
{
    play(answer_ok);
    // The second report has another sender and a zone with a minus, so neither field can be left
    // over from the first. Both stand in one buffer, as when the modem delivers them faster than
    // they are read.
    const std::string text = "\r\n" + cmt("145,4,0,0,\"+1555\",145,5", "first") + "\r\n" +
                             "+CMT: \"+4477001\",,\"24/01/03,23:59:01-20\",145,4,0,0,\"+1555\",145,6\r\nsecond\r\n";
    modemd::read_all_sms_from_buffer(session, text.c_str());
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^first^|^0^|^",
                             "SMSG^|^+4477001^|^24/01/03^|^23:59:01^|^second^|^0^|^",
                         }));
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CNMA", "AT+CNMA"}));
    EXPECT_EQ(session.counters.recv_count, 2);
    const std::vector<std::string> expected_log = {
        "recvlog: [RECV FROM] : " + sender + " : [MSG] : first",
        "recvlog: [RECV FROM] : +4477001 : [MSG] : second",
    };
    // Sending the acknowledgements writes activity lines too, so the lines about messages are
    // picked out by their "recvlog:" prefix before they are compared.
    std::vector<std::string> recv_lines;
    for (const auto& line : activity_lines)
        if (line.rfind("recvlog:", 0) == 0)
            recv_lines.push_back(line);
    EXPECT_EQ(recv_lines, expected_log);
}

TEST_F(OverTheLine, EveryReceivedPieceIsLoggedOnce)
{
    play(answer_ok);
    const std::string text = "\r\n" + cmt("145,4,0,0,\"+1555\",145,5", "first") + "\r\n" +
                             cmt("145,4,0,0,\"+1555\",145,6", "second");
    modem_->say(text);
    // Unlike the test above, the reports come over the line here, so the read itself is logged.
    // The buffer is parsed twice for two messages, yet it must appear in the log as one piece and
    // not again for each report.
    modemd::wait_for_any_CMT(session, 5);
    ASSERT_EQ(records().size(), 2u);
    // The read itself, then the answer to each acknowledgement.
    const std::vector<std::string> expected = {
        "livelog: [RECV] : " + text,
        "livelog: [RECV] : \r\nOK\r\n",
        "livelog: [RECV] : \r\nOK\r\n",
    };
    std::vector<std::string> received;
    for (const auto& line : activity_lines)
        if (line.rfind("livelog: [RECV]", 0) == 0)
            received.push_back(line);
    EXPECT_EQ(received, expected);
}

TEST_F(OverTheLine, MultimediaAndEmptyMessagesAreAcknowledgedAndDropped)
{
    play(answer_ok);
    // The second report follows directly on the line end of the first, with no empty line between,
    // so the dropped multimedia message must be skipped by its exact size for the next one to be
    // found.
    const std::string text = cmt("145,68,0,245,\"+1555\",145,3", "abc") + cmt("145,4,0,0,\"+1555\",145,0", "");
    modemd::read_all_sms_from_buffer(session, text.c_str());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CNMA", "AT+CNMA"}));
    EXPECT_EQ(session.counters.recv_count, 0);
}

TEST_F(OverTheLine, ALostHeaderSettingSendsTheInitialisationAgainAndLeavesTheMessageUnacknowledged)
{
    play(answer_ok);
    // A header that ends behind the time stamp reads as lost_header. The acknowledgement is held
    // back because the text could not be taken over, and the setting is repaired by sending the
    // initialisation list.
    const std::string text = "\r\n+CMT: \"" + sender + "\",," + stamp + "\r\nhello\r\n";
    modemd::read_all_sms_from_buffer(session, text.c_str());
    EXPECT_TRUE(records().empty());
    const auto lines = modem_->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CNMA"), 0);
    // A count of exactly 1 shows that the list was sent in full and not a second time for the same
    // report.
    for (const char* command : modemd::init_commands)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), command), 1) << command;
}

TEST_F(OverTheLine, BadReportsAreNeitherAcknowledgedNorHandedOn)
{
    play(answer_ok);
    // The rows break the report in its text, in its announced length and in its address, down to a
    // bare "+CMT:". All of them read as parse_error, which must not set off the initialisation
    // either: the test wants no command on the line at all.
    const std::string bad[] = {
        cmt("145,4,0,0,\"+1555\",145,5", "hello").substr(0, cmt("145,4,0,0,\"+1555\",145,5", "hello").size() - 4),
        cmt("145,4,0,0,\"+1555\",145,99999", "hello"),
        cmt("145,4,0,0,\"+1555\",145,3", "hello"),
        "+CMT: \"" + std::string(80, '9') + "\",," + stamp,
        "+CMT:",
        "+CMT: \"",
        "+CMT: \"\x01\xff\"\r\n\r\n",
    };
    for (const std::string& text : bad)
        modemd::read_all_sms_from_buffer(session, text.c_str());
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(modem_->lines().empty());

    // While the send dialogue waits for its prompt nothing is parsed.
    session.status.cmt_allowed = false;
    modemd::read_all_sms_from_buffer(session, cmt("145,4,0,0,\"+1555\",145,5", "hello").c_str());
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(modem_->lines().empty());
}

TEST_F(OverTheLine, AReportInsideAMessagesTextIsNotReadAsOne)
{
    play(answer_ok);
    // The forged report is complete, with a line end in front and behind, so nothing but the
    // announced length of the outer message tells it from a real one. Reading on from the end of
    // that length passes over it, which leaves one record and one acknowledgement.
    const std::string forged = "\r\n+CMT: \"+999\",," + stamp + ",145,4,0,0,\"+1\",145,2\r\nhi\r\n";
    const std::string text = cmt("145,4,0,0,\"+1555\",145," + std::to_string(forged.size()), forged);
    modemd::read_all_sms_from_buffer(session, text.c_str());
    const auto got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("SMSG^|^" + sender + "^|^", 0), 0u) << got[0];
    EXPECT_EQ(modem_->lines(), std::vector<std::string>{"AT+CNMA"});
}

TEST_F(OverTheLine, AMessageDispatchdDoesNotTakeIsLeftUnacknowledged)
{
    play(answer_ok);
    // With nobody at the socket the hand-over fails. The acknowledgement has to wait for its
    // success, because an acknowledged message is settled for the modem and would be lost here.
    dispatchd_.reset();
    modemd::read_all_sms_from_buffer(session, cmt("145,4,0,0,\"+1555\",145,5", "hello").c_str());
    EXPECT_TRUE(modem_->lines().empty());
    EXPECT_EQ(session.counters.recv_count, 0);
}

TEST_F(OverTheLine, AStoredMessageIsReadHandedOnAndDeleted)
{
    FakeStorage& storage = storage_;
    storage.places[3] = cmgr_header + ",145,4,0,0,\"+1555\",145,5\r\nhello";
    play([&](const std::string& line) { return storage.answer(line); });
    modemd::CMGR_read_message(session, 3);
    EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^hello^|^0^|^"});
    // The order matters: the place is deleted after the message has been read and handed on, so a
    // failure in between leaves it on the modem.
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CMGR=3", "AT+CMGD=3"}));
    EXPECT_EQ(session.counters.recv_count, 1);
    EXPECT_FALSE(session.line_busy());

    // An empty place is deleted once, without retries.
    modemd::CMGR_read_message(session, 4);
    // The list keeps growing over the whole test, so it repeats the first two commands. The error
    // answer for place 4 leads to one deletion and no new attempt.
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CMGR=3", "AT+CMGD=3", "AT+CMGR=4", "AT+CMGD=4"}));
    EXPECT_TRUE(records().empty());
}

TEST_F(OverTheLine, AStoredMessageWithoutHeaderParametersIsTriedFourTimesThenKept)
{
    FakeStorage& storage = storage_;
    storage.places[2] = cmgr_header + "\r\nhello";
    play([&](const std::string& line) { return storage.answer(line); });
    modemd::CMGR_read_message(session, 2);
    const auto lines = modem_->lines();
    // One first attempt and three retries. Each of the first three gives -3 and sends nothing; the
    // fourth is made as the last try, which accepts the short header, so exactly one record goes
    // out and the place is deleted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CMGR=2"), 4);
    // The initialisation list before each of the three retries.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CSDH=1"), 3);
    EXPECT_EQ(lines.back(), "AT+CMGD=2");
    EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^hello^|^0^|^"});
}

TEST_F(OverTheLine, StoredMessagesThatCannotBeKeptWhole)
{
    FakeStorage& storage = storage_;
    // Nothing of it can be read: deleted after four tries.
    storage.places[6] = "+CMGR: \"REC UNREAD\"\r\nhello";
    play([&](const std::string& line) {
        // Ended without its empty line every time: the text is never seen
        // whole, so it stays for the next listing.
        if (line == "AT+CMGR=5")
            return "\r\n" + cmgr_header + ",145,4,0,0,\"+1\",145,5\r\nhel\r\nOK\r\n";
        return storage.answer(line);
    });
    modemd::CMGR_read_message(session, 5);
    modemd::CMGR_read_message(session, 6);
    const auto lines = modem_->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CMGR=5"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CMGD=5"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CMGR=6"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CMGD=6"), 1);
    EXPECT_TRUE(records().empty());

}

TEST_F(OverTheLine, AMessageDispatchdDidNotTakeIsReadAgainAtTheNextListing)
{
    FakeStorage& storage = storage_;
    storage.places[7] = cmgr_header + ",145,4,0,0,\"+1555\",145,5\r\nhello";
    play([&](const std::string& line) { return storage.answer(line); });
    dispatchd_.reset();
    modemd::CMGR_read_message(session, 7);
    // One read, no retry and no deletion: the modem has done its part, and the place is remembered
    // for the next listing.
    EXPECT_EQ(modem_->lines(), std::vector<std::string>{"AT+CMGR=7"});

    // Read now, it is no unread message any more: the listing finds none,
    // and the kept place is read by its index.
    dispatchd_ = std::make_unique<unit_test::UnixListener>(modemd::dispatchd_socket_path);
    // The fake modem answers the listing with a bare OK, so the read of place 7 that follows can
    // come from nothing but the list of kept places.
    modemd::CMGL_read_all_stored_messages(session);
    EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^hello^|^0^|^"});
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CMGR=7", "AT+CMGL=\"REC UNREAD\"", "AT+CMGR=7",
                                                         "AT+CMGD=7"}));
    EXPECT_TRUE(storage.places.empty());
}

TEST_F(OverTheLine, AMissingServiceCentreResetsTheModemOnceAndTheMessageIsKept)
{
    FakeStorage& storage = storage_;
    storage.places[7] = cmgr_header + ",145,4,0,0,145,5\r\nhello";
    bool restarting = false;
    play([&](const std::string& line) {
        // The restart: ready again once the first command after it is in.
        if (line == "AT+CFUN=0")
            restarting = true;
        if (line == "ATE0" && restarting) {
            restarting = false;
            // Sent a little later so that the OK to "ATE0" goes out first and the readiness report
            // arrives on its own, as an event and not as part of an answer.
            modem_->say_later("\r\n+WIND: 4\r\n", 0.1);
        }
        if (line == "AT+CMGL=\"REC UNREAD\"") {
            // The lock is held in this block alone; storage.answer() below takes the same mutex.
            // While place 7 is filled the listing names it, and once it is deleted the listing is
            // empty.
            std::lock_guard<std::mutex> lock(storage.mutex);
            if (storage.places.count(7) == 0)
                return std::string("\r\nOK\r\n");
            return "\r\n+CMGL: 7,\"REC UNREAD\",\"" + sender + "\",," + stamp + "\r\nhello\r\n\r\nOK\r\n";
        }
        return storage.answer(line);
    });
    modemd::CMGR_read_message(session, 7);
    const auto lines = modem_->lines();
    // The reset's own listing reads the message (and does not reset again);
    // its last attempt keeps it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CFUN=0"), 1);
    // The place is deleted twice but the message goes out once, as the record check below shows.
    // The fake storage confirms the second deletion although the place is empty by then.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CMGD=7"), 2);
    // The readiness report after the restart may also ask for the first job.
    auto got = records();
    // Whether this request comes in is left open, so it is taken out before the comparison and the
    // test rests on the message alone.
    got.erase(std::remove(got.begin(), got.end(), "P_JB"), got.end());
    EXPECT_EQ(got, std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^hello^|^0^|^"});
}

TEST_F(OverTheLine, NotificationsAreQueuedAndOnlyIndexesUpTo99Read)
{
    FakeStorage& storage = storage_;
    storage.places[5] = cmgr_header + ",145,4,0,0,\"+1555\",145,2\r\nhi";
    play([&](const std::string& line) { return storage.answer(line); });
    modemd::check_response_for_events(session, 
        "\r\n+CMTI: \"SM\",150\r\n\r\n+CMTI: \"SM\",5\r\n+CMTI: \"SM\",-4\r\n+CMTI: \"SM\",99999999999999999999\r\n+CMTI:");
    // The negative index and the notification without any index are left out, and the number with
    // twenty digits is held at 1000000 instead of overflowing. Indexes above 99 do enter the
    // queue; they are dropped when it is worked off, so only place 5 is read.
    EXPECT_EQ(modemd::cmti_queue(), "150,5,1000000,");
    modemd::CMTI_process_queue(session);
    EXPECT_EQ(modemd::cmti_queue(), "");
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CMGR=5", "AT+CMGD=5"}));

    // During a listing too: a message stored after the listing was made is
    // not in it. An index already waiting is not queued twice; beyond 507
    // characters notifications are dropped.
    session.status.cmgl_in_progress = true;
    modemd::CMGR_read_all_CMTI(session, "+CMTI: \"SM\",9\r\n+CMTI: \"SM\",9\r\n");
    EXPECT_EQ(modemd::cmti_queue(), "9,");
    session.status.cmgl_in_progress = false;
    modemd::cmti_queue_clear();
    // The indexes run from 10 to 209. With the comma, 10 to 99 take 90 times 3 = 270 characters,
    // which leaves 237 of the 507 for entries of four. Of these 59 fit, up to 158, and the queue
    // ends at 506 characters.
    for (int i = 0; i < 200; ++i)
        modemd::CMTI_add_to_queue(session, 10 + i);
    EXPECT_LE(modemd::cmti_queue().size(), modemd::cmti_queue_limit);
    // At least four free characters would have held another three-digit index and its comma, so a
    // fuller queue than this bound shows that nothing was dropped too early.
    EXPECT_GT(modemd::cmti_queue().size(), modemd::cmti_queue_limit - 4);
    EXPECT_EQ(modemd::cmti_queue().find("209,"), std::string::npos);
    modemd::cmti_queue_clear();
}

// A stored message's answer to "AT+CMGR" with full header parameters.
std::string stored(const std::string& text)
{
    // Announces the true size of the text, so line ends and quoted reports in it are covered by
    // the length. The final OK is left to FakeStorage::answer().
    return cmgr_header + ",145,4,0,0,\"+1555\",145," + std::to_string(text.size()) + "\r\n" + text;
}

// A whole delivered message, header and all, as someone may write it into a text.
const std::string quoted_cmt = "+CMT: \"+19998887777\",," + stamp + ",145,4,0,0,\"+1\",145,2\r\nhi";

TEST_F(OverTheLine, StoredMessagesQuotingReportsAreHandedOnAndActOnNothing)
{
    FakeStorage& storage = storage_;
    const std::string texts[] = {"+WIND: 0", "+CMTI: \"SM\",5", quoted_cmt, "ok\r\n+WIND: 1\r\n+CMTI: \"SM\",5"};
    for (int index = 1; index <= 4; ++index)
        storage.places[index] = stored(texts[index - 1]);
    // The bait: two of the texts quote a notification for place 5. If one were acted on, this
    // message would be read and deleted, and both the commands and the storage would show it.
    storage.places[5] = stored("not yours");
    play([&](const std::string& line) { return storage.answer(line); });
    // Both start in the state a quoted "+WIND: 0" would change, so that acting on one could not go
    // unnoticed.
    session.status.allow_send = true;
    modemd::sim_status.set("Enabled");

    for (int index = 1; index <= 4; ++index)
        modemd::CMGR_read_message(session, index);
    // Works off whatever may have been queued by mistake, so that a wrongly noted index turns into
    // a visible "AT+CMGR=5".
    modemd::CMTI_process_queue(session);

    std::vector<std::string> expected;
    for (const std::string& text : texts)
        expected.push_back("SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^" + text + "^|^0^|^");
    EXPECT_EQ(records(), expected);
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CMGR=1", "AT+CMGD=1", "AT+CMGR=2", "AT+CMGD=2",
                                                         "AT+CMGR=3", "AT+CMGD=3", "AT+CMGR=4", "AT+CMGD=4"}));
    EXPECT_EQ(storage.places.count(5), 1u);
    EXPECT_TRUE(session.status.allow_send);
    EXPECT_STREQ(modemd::sim_status.get(), "Enabled");
    EXPECT_EQ(session.counters.recv_count, 4);
}

TEST_F(OverTheLine, AListingWhoseTextsQuoteEntriesAndReportsReadsOnlyItsEntries)
{
    FakeStorage& storage = storage_;
    const std::string entry_text = "+CMGL: 9,\"REC READ\",\"+1\",,\"24/01/02,10:20:30+04\",145,2\r\n+CMTI: \"SM\",9";
    storage.places[1] = stored(entry_text);
    storage.places[2] = stored("+WIND: 0");
    // Place 9 exists so that a reader fooled by the quoted entry or notification would find
    // something to read and delete there.
    storage.places[9] = stored("an old message");
    play([&](const std::string& line) {
        // The announced lengths carry the test: the first covers the quoted entry with its
        // notification, and the second is 8, the size of "+WIND: 0". Skipping by them leaves
        // indexes 1 and 2.
        if (line == "AT+CMGL=\"REC UNREAD\"")
            return "\r\n+CMGL: 1,\"REC UNREAD\",\"" + sender + "\",," + stamp + ",145," +
                   std::to_string(entry_text.size()) + "\r\n" + entry_text + "\r\n+CMGL: 2,\"REC UNREAD\",\"" + sender +
                   "\",," + stamp + ",145,8\r\n+WIND: 0\r\n\r\nOK\r\n";
        return storage.answer(line);
    });
    session.status.allow_send = true;
    modemd::CMGL_read_all_stored_messages(session);
    EXPECT_EQ(records().size(), 2u);
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CMGL=\"REC UNREAD\"", "AT+CMGR=1", "AT+CMGD=1",
                                                         "AT+CMGR=2", "AT+CMGD=2"}));
    EXPECT_EQ(storage.places.count(9), 1u);
    EXPECT_TRUE(session.status.allow_send);
}

TEST_F(OverTheLine, ADeliveredMessageQuotingReportsIsHandedOnAndTheReportsBehindItCount)
{
    play(answer_ok);
    session.status.allow_send = true;
    modemd::sim_status.set("Enabled");
    const std::string quoting = cmt("145,4,0,0,\"+1555\",145," + std::to_string(quoted_cmt.size()), quoted_cmt);
    // The same words stand on both sides of the border: inside the two texts they are content,
    // behind the last text they are the modem's own. The notification for index 4 is the one to be
    // queued.
    modemd::check_response_for_events(
        session,
        ("\r\n" + cmt("145,4,0,0,\"+1555\",145,8", "+WIND: 0") + "\r\n" + quoting + "\r\n+CMTI: \"SM\",4\r\n").c_str());
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^+WIND: 0^|^0^|^",
                             "SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^" + quoted_cmt + "^|^0^|^",
                         }));
    EXPECT_EQ(modem_->lines(), (std::vector<std::string>{"AT+CNMA", "AT+CNMA"}));
    EXPECT_TRUE(session.status.allow_send);
    EXPECT_STREQ(modemd::sim_status.get(), "Enabled");
    // The modem's own notification behind the messages is queued.
    EXPECT_EQ(modemd::cmti_queue(), "4,");

    // The counterpart: a "+WIND: 0" behind a message is the modem's and takes effect. Without this
    // check, code that ignored all events next to a message would pass as well.
    modemd::check_response_for_events(
        session, ("\r\n" + cmt("145,4,0,0,\"+1555\",145,5", "hello") + "\r\n+WIND: 0\r\n").c_str());
    EXPECT_FALSE(session.status.allow_send);
    EXPECT_STREQ(modemd::sim_status.get(), "Disabled - No SIM");
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(OverTheLine, AListingReadsAndDeletesEveryListedMessage)
{
    FakeStorage& storage = storage_;
    // Index 3 is left free, so the places have to come from the listing's entries and cannot be
    // counted up from 1.
    for (int index : {1, 2, 4})
        storage.places[index] = cmgr_header + ",145,4,0,0,\"+1555\",145,3\r\nm" + std::to_string(index) + "!";
    play([&](const std::string& line) {
        // The lambda names no return type, so both of its returns must have the same one; that is
        // why the literal is wrapped in a std::string.
        if (line == "AT+CMGL=\"REC UNREAD\"")
            return std::string("\r\n+CMGL: 1,\"REC UNREAD\",\"+1\",,\"24/01/02,10:20:30+04\",145,3\r\nm1!\r\n"
                   "+CMGL: 2,\"REC UNREAD\",\"+1\",,\"24/01/02,10:20:30+04\",145,3\r\nm2!\r\n"
                   "+CMGL: 4,\"REC UNREAD\",\"+1\",,\"24/01/02,10:20:30+04\",145,3\r\nm4!\r\n\r\nOK\r\n");
        return storage.answer(line);
    });
    modemd::CMGL_read_all_stored_messages(session);
    EXPECT_EQ(records().size(), 3u);
    EXPECT_TRUE(storage.places.empty());
    const std::vector<std::string> expected = {"AT+CMGL=\"REC UNREAD\"", "AT+CMGR=1", "AT+CMGD=1", "AT+CMGR=2",
                                               "AT+CMGD=2", "AT+CMGR=4", "AT+CMGD=4"};
    EXPECT_EQ(modem_->lines(), expected);
    // The flag and the line must both be free again after the listing, since either one left set
    // would affect the work that follows.
    EXPECT_FALSE(session.status.cmgl_in_progress);
    EXPECT_FALSE(session.line_busy());
}

TEST_F(OverTheLine, AListingOverSeveralReadsIsNotEndedByAnOkInsideAText)
{
    // The first text holds the modem's final OK; the listing reaches us in
    // two reads, split inside that text or just behind it.
    const std::string first_text = "see\r\nOK\r\nyou";
    const std::string listing = "\r\n+CMGL: 1,\"REC UNREAD\",\"+1\",,\"24/01/02,10:20:30+04\",145," +
                                std::to_string(first_text.size()) + "\r\n" + first_text +
                                "\r\n+CMGL: 2,\"REC UNREAD\",\"+1\",,\"24/01/02,10:20:30+04\",145,2\r\nm2\r\n\r\nOK\r\n";
    const std::size_t inside = listing.find("you");
    const std::size_t behind = listing.find("+CMGL: 2");
    // Split at "you", the first piece ends in "OK" and a line end, just like a finished answer.
    // Split at the second entry, the first text is complete but the final OK has yet to come. In
    // both cases the reader must go by the announced length and wait for the rest.
    for (const std::size_t split : {inside, behind}) {
        storage_.places[1] = stored(first_text);
        storage_.places[2] = stored("m2");
        play([&](const std::string& line) {
            if (line != "AT+CMGL=\"REC UNREAD\"")
                return storage_.answer(line);
            modem_->say_later(listing.substr(split), 0.3);
            return listing.substr(0, split);
        });
        modemd::CMGL_read_all_stored_messages(session);
        // Stops this round's fake modem before the next one is started on the same line.
        modem_.reset();
        EXPECT_EQ(records(), (std::vector<std::string>{
                                 "SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^" + first_text + "^|^0^|^",
                                 "SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^m2^|^0^|^",
                             }))
            << split;
        EXPECT_TRUE(storage_.places.empty()) << split;
    }
}

TEST_F(OverTheLine, AStoredTextHoldingAnOkOrAnAnswerHeaderIsReadWholeAndHandedOn)
{
    // Split after the OK inside the text, the answer is still awaited whole.
    const std::string texts[] = {"a\r\nOK\r\nb", "a\r\n\r\nOK\r\nb",
                                 "+CMGR: \"REC READ\",\"+9\",,\"24/01/02,10:20:30+04\""};
    // The third text looks like the header of an answer. Taking the last or any later header for
    // the real one would give the sender "+9" and lose the text.
    for (const std::string& text : texts) {
        storage_.places[3] = stored(text);
        play([&](const std::string& line) {
            std::string answer = storage_.answer(line);
            if (line == "AT+CMGR=3") {
                // The split falls inside the text. For "a\r\nOK\r\nb", 8 bytes long, it is 4 + 3 =
                // 7 bytes in, right behind the quoted OK line, so the first piece ends as a
                // finished answer would. The remainder follows 0.3 seconds later.
                const std::size_t split = answer.find(text) + text.size() / 2 + 3;
                modem_->say_later(answer.substr(split), 0.3);
                answer.resize(split);
            }
            return answer;
        });
        modemd::CMGR_read_message(session, 3);
        // Copied before the reset, because the list goes away with the fake modem.
        const auto lines = modem_->lines();
        modem_.reset();
        EXPECT_EQ(records(), std::vector<std::string>{"SMSG^|^" + sender + "^|^24/01/02^|^10:20:30^|^" + text + "^|^0^|^"});
        EXPECT_EQ(lines, (std::vector<std::string>{"AT+CMGR=3", "AT+CMGD=3"}));
    }
}

} // namespace
