// The shared records: byte layouts both ends rely on, and decoders that
// refuse anything but a whole record.
#include <gtest/gtest.h>

#include <string>

#include "wire.h"

namespace {

TEST(Wire, PidRecordLayoutAndRoundTrip)
{
    const std::string bytes = quillon::encode_pid_record({"/dev/ttyS0", 0x1234, 1});
    // The path takes 10 bytes and six zeros pad its field to 16. The pid 0x1234 follows as 12 34
    // and dialout 1 as 00 01, high byte first, which makes 20 bytes. The explicit length is needed
    // because the literal holds zero bytes that would otherwise end the string early.
    EXPECT_EQ(bytes, std::string("/dev/ttyS0\0\0\0\0\0\0\x12\x34\x00\x01", 20));
    const auto back = quillon::decode_pid_record(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->device, "/dev/ttyS0");
    EXPECT_EQ(back->pid, 0x1234);
    EXPECT_EQ(back->dialout, 1);

    // A device path that fills its field is read without a terminator.
    const auto full = quillon::decode_pid_record(std::string(16, 'x') + std::string("\0\x07\0\0", 4));
    // ASSERT rather than EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(full);
    EXPECT_EQ(full->device, std::string(16, 'x'));
    EXPECT_EQ(full->pid, 7);
}

TEST(Wire, JobAndInboxHeadersLayoutAndRoundTrip)
{
    const std::string job = quillon::encode_job_header({3, 2, 0x0102});
    // Three four-byte integers, high byte first: 3, 2 and 0x0102, the last one written as 00 00 01
    // 02.
    EXPECT_EQ(job, std::string("\0\0\0\x03\0\0\0\x02\0\0\x01\x02", 12));
    const auto job_back = quillon::decode_job_header(job);
    ASSERT_TRUE(job_back);
    EXPECT_EQ(job_back->recipients, 3);
    EXPECT_EQ(job_back->encoding, 2);
    EXPECT_EQ(job_back->text_length, 0x0102);
    // The fields are signed: a length with the top bit set reads negative,
    // and the reader refuses it as not fitting the file.
    EXPECT_LT(quillon::decode_job_header(std::string("\0\0\0\0\0\0\0\0\xff\xff\xff\xff", 12))->text_length, 0);

    const std::string inbox = quillon::encode_inbox_header({quillon::kInboxDeliverySwitchType, 1});
    // Two four-byte words in the same byte order, type before value; the switch type constant goes
    // out as 4.
    EXPECT_EQ(inbox, std::string("\0\0\0\x04\0\0\0\x01", 8));
    const auto inbox_back = quillon::decode_inbox_header(inbox);
    ASSERT_TRUE(inbox_back);
    EXPECT_EQ(inbox_back->type, 4u);
    EXPECT_EQ(inbox_back->value, 1u);
}

TEST(Wire, FixedSizeDecodersRefuseMissingAndLeftOverBytes)
{
    const std::string pid = quillon::encode_pid_record({"/dev/ttyS0", 5, 0});
    const std::string job = quillon::encode_job_header({1, 0, 4});
    const std::string inbox = quillon::encode_inbox_header({quillon::kInboxRecordType, 10});
    // A cut of 0 drops the last byte and a cut of 1 drops the last two, so a record that is just
    // short is covered apart from the empty input below.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
        EXPECT_FALSE(quillon::decode_pid_record(pid.substr(0, pid.size() - 1 - cut)));
        EXPECT_FALSE(quillon::decode_job_header(job.substr(0, job.size() - 1 - cut)));
        EXPECT_FALSE(quillon::decode_inbox_header(inbox.substr(0, inbox.size() - 1 - cut)));
    }
    // One byte too many is refused as well, even a zero byte that could pass for padding.
    EXPECT_FALSE(quillon::decode_pid_record(pid + '\0'));
    EXPECT_FALSE(quillon::decode_job_header(job + 'x'));
    EXPECT_FALSE(quillon::decode_inbox_header(inbox + '\0'));
    EXPECT_FALSE(quillon::decode_pid_record(""));
    EXPECT_FALSE(quillon::decode_job_header(""));
    EXPECT_FALSE(quillon::decode_inbox_header(""));
}

TEST(Wire, SmsgRecordWrittenAsBothReadersExpect)
{
    const std::string record = quillon::encode_smsg_record({3, "+4912", "24/01/31", "10:20:30", "Hi", "1"});
    // The modem index is a single raw byte right after the tag, not a digit. Each field that
    // follows, the last one included, is closed by the three-byte separator.
    EXPECT_EQ(record, "SMSG\x03^|^+4912^|^24/01/31^|^10:20:30^|^Hi^|^1^|^");
    // Index 0 writes no modem byte at all, so the separator follows the tag directly.
    EXPECT_EQ(quillon::encode_smsg_record({0, "+1", "d", "t", "x", "0"}), "SMSG^|^+1^|^d^|^t^|^x^|^0^|^");

    // While no field is empty or holds a separator byte, both split rules must give the same six
    // values.
    for (const auto rule : {quillon::SmsgSplit::terminated_fields, quillon::SmsgSplit::any_separator_byte}) {
        const auto fields = quillon::decode_smsg_record(record, rule);
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->modem_index, 3);
        EXPECT_EQ(fields->sender, "+4912");
        EXPECT_EQ(fields->date, "24/01/31");
        EXPECT_EQ(fields->time, "10:20:30");
        EXPECT_EQ(fields->text, "Hi");
        EXPECT_EQ(fields->encoding, "1");
    }
}

// The inbox keeps what the sender wrote; incoming processing has always cut
// at every separator byte. Both rules stay as they were.
TEST(Wire, SmsgRecordSplitRulesOfTheTwoReaders)
{
    // The inbox_ values are what the terminated_fields rule must give, the processing_ values what
    // any_separator_byte must give. When inbox_takes is false the inbox strings are not looked at.
    struct Case {
        std::string record;
        bool inbox_takes;
        std::string inbox_text, inbox_sender;
        std::string processing_text, processing_sender, processing_encoding;
    };
    // The byte 0xc8 is 200; read as a signed char it would come out as -56.
    const std::string unsigned_modem = std::string("SMSG\xc8") + "^|^+1^|^d^|^t^|^x^|^0^|^";
    // For processing, a run of "^" and "|" counts as one cut, so empty fields vanish. The first
    // record splits into +1, d, t, ADD, me, now: the fourth piece becomes the text and the fifth
    // the encoding. In the second, the pieces are d, t, x, 0, so d lands in the sender, 0 in the
    // text, and nothing is left for the encoding.
    const Case cases[] = {
        // A text holding "|" and "^": whole in the inbox, cut for processing.
        {"SMSG^|^+1^|^d^|^t^|^ADD|me^now^|^0^|^", true, "ADD|me^now", "+1", "ADD", "+1", "me"},
        // An empty sender: kept empty in the inbox, the fields shift for processing.
        {"SMSG^|^^|^d^|^t^|^x^|^0^|^", true, "x", "", "0", "d", ""},
        // Fewer than six terminated fields: refused by the inbox, read with
        // empty fields for processing.
        {"SMSG^|^+1^|^d^|^t^|^x^|^0", false, "", "", "x", "+1", "0"},
        {"SMSG^|^+1^|^", false, "", "", "", "+1", ""},
        // A zero byte ends the record for the inbox only.
        {std::string("SMSG^|^+1^|^d^|^t^|^x^|^0^|^") + '\0' + "tail^|^", true, "x", "+1", "x", "+1", "0"},
        {std::string("SMSG^|^+1^|^d^|^t^|^x") + '\0' + "y^|^0^|^", false, "", "", std::string("x") + '\0' + "y", "+1", "0"},
    };
    for (const auto& c : cases) {
        const auto inbox = quillon::decode_smsg_record(c.record, quillon::SmsgSplit::terminated_fields);
        ASSERT_EQ(inbox.has_value(), c.inbox_takes) << c.record;
        if (inbox) {
            EXPECT_EQ(inbox->text, c.inbox_text) << c.record;
            EXPECT_EQ(inbox->sender, c.inbox_sender) << c.record;
        }
        const auto processing = quillon::decode_smsg_record(c.record, quillon::SmsgSplit::any_separator_byte);
        // This rule takes even the incomplete records above, so a missing result is a failure for
        // each case.
        ASSERT_TRUE(processing) << c.record;
        EXPECT_EQ(processing->text, c.processing_text) << c.record;
        EXPECT_EQ(processing->sender, c.processing_sender) << c.record;
        EXPECT_EQ(processing->encoding, c.processing_encoding) << c.record;
    }
    // The modem byte is read unsigned by both.
    for (const auto rule : {quillon::SmsgSplit::terminated_fields, quillon::SmsgSplit::any_separator_byte})
        EXPECT_EQ(quillon::decode_smsg_record(unsigned_modem, rule)->modem_index, 200);
}

// The text modemd keeps of a notice: the datagram up to its first zero byte.
std::string notice_text(const std::string& datagram) { return datagram.substr(0, datagram.find('\0')); }

TEST(Wire, JobNoticesAsModemdQueuesThem)
{
    using quillon::JobNoticeKind;
    // The path is 18 characters long; the padding in the cases below is computed from that.
    const std::string path = "/tmp/jobAbc-17-0-3";
    struct Case {
        JobNoticeKind kind;
        std::string datagram;
        bool api;
    };
    // A plain job is zero-filled to 100 bytes and both broadcasts to 120. An api job is not
    // padded: 4 bytes of prefix, 18 of path and one zero make 23. The 22 taken off in the trigger
    // case is the length of its prefix, number and spaces included.
    const Case cases[] = {
        {JobNoticeKind::job, path + std::string(100 - path.size(), '\0'), false},
        {JobNoticeKind::api_job, "api " + path + '\0', true},
        {JobNoticeKind::trigger_broadcast,
         "ISABROADCASTTRIGGER 3 " + path + std::string(120 - 22 - path.size(), '\0'), false},
        {JobNoticeKind::api_broadcast, "api " + path + std::string(120 - 4 - path.size(), '\0'), true},
    };
    for (const Case& c : cases) {
        // The number 3 is passed for each kind but shows up only in the trigger broadcast.
        const std::string datagram = quillon::encode_job_notice(c.kind, path, 3);
        EXPECT_EQ(datagram, c.datagram);
        // The notice is cut at its first zero byte before decoding, so the padding never reaches
        // the path.
        const quillon::JobNotice notice = quillon::decode_job_notice(notice_text(datagram));
        EXPECT_EQ(notice.path, path) << c.datagram;
        EXPECT_EQ(notice.api, c.api) << c.datagram;
    }
    // A path too long for the datagram is cut so that a zero byte ends it.
    EXPECT_EQ(quillon::encode_job_notice(JobNoticeKind::job, std::string(150, 'p')), std::string(99, 'p') + '\0');
    // A trigger notice with nothing after its number decodes to an empty path instead of failing.
    EXPECT_EQ(quillon::decode_job_notice("ISABROADCASTTRIGGER 0 ").path, "");
}

TEST(Wire, ModemCommandsRoundTripAndOtherTextIsAJob)
{
    using quillon::ModemCommandKind;
    // Each kind uses one of the two value members: signal_strength the text, international_dialing
    // the number. The unused one must come back empty or zero, and a dialing number of 0 must
    // survive as a real value.
    const quillon::ModemCommand commands[] = {
        {ModemCommandKind::reset_modem, "", 0},
        {ModemCommandKind::signal_strength, "AT+CSQ", 0},
        {ModemCommandKind::international_dialing, "", 12},
        {ModemCommandKind::international_dialing, "", 0},
    };
    for (const auto& command : commands) {
        const std::string datagram = quillon::encode_modem_command(command);
        // The size is the same for each of these commands, however short its text, so the text has
        // to be cut at the first zero byte before it is decoded.
        ASSERT_EQ(datagram.size(), quillon::kModemCommandSize);
        const quillon::ModemCommand read = quillon::decode_modem_command(notice_text(datagram));
        EXPECT_EQ(read.kind, command.kind) << datagram;
        EXPECT_EQ(read.text, command.text) << datagram;
        EXPECT_EQ(read.number, command.number) << datagram;
    }
    EXPECT_EQ(notice_text(quillon::encode_modem_command(commands[0])), "cmd reset_modem");
    EXPECT_EQ(notice_text(quillon::encode_modem_command(commands[2])), "cmd set_international_num_dial 12");
    // A command too long for its datagram is cut.
    const auto long_query = quillon::encode_modem_command({ModemCommandKind::signal_strength, std::string(150, 'A'), 0});
    // The last byte is kept for the zero, which leaves 99 characters for the command word and the
    // query together.
    EXPECT_EQ(long_query.back(), '\0');
    EXPECT_EQ(notice_text(long_query).size(), 99u);
}

TEST(Wire, ApiResultTextAndTheRecordDispatchdReads)
{
    // The id is the largest 32-bit unsigned value and the status is negative, so an id printed as
    // signed, or a status printed as unsigned, would show here.
    EXPECT_EQ(quillon::encode_api_result(4294967295u, -1), "SMSGapi 4294967295 -1");
    const std::string message = quillon::encode_api_result(7, 0);
    EXPECT_EQ(message, "SMSGapi 7 0");
    // The decoder takes the record without its four-byte "SMSG" tag, so the view starts at "api".
    const auto result = quillon::decode_api_result_record(std::string_view(message).substr(4));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message_id, 7u);
    EXPECT_EQ(result->status, 0);
    // In turn: the status is missing, the id is not a number, the leading word is wrong, and the
    // record is empty.
    for (const char* refused : {"api 7", "api x 0", "apl 7 0", ""})
        EXPECT_FALSE(quillon::decode_api_result_record(refused)) << refused;
}

using quillon::ModemCommandKind;

// The command words are searched for anywhere in the text, which is why leading and trailing words
// do not hide a reset. Text that holds no known command falls through to a job, even if it starts
// with "cmd".
TEST(Wire, ModemCommandsAreReadBySubstringAsModemdReadsThem)
{
    struct Case {
        std::string text;
        ModemCommandKind kind;
        std::string value;
        int number;
    };
    // The signal query runs from its AT, in either case, to the end of the text, without trailing
    // white space: "AT+CSQ \n" gives "AT+CSQ", while "extra" stays. A dialing number of 0 is a
    // valid setting, unlike a missing one. Blank text is ignored, so it never becomes a job with
    // an empty path.
    const Case cases[] = {
        {"cmd reset_modem", ModemCommandKind::reset_modem, "", 0},
        {"xx cmd reset_modem now", ModemCommandKind::reset_modem, "", 0},
        {"cmd set_international_num_dial 10", ModemCommandKind::international_dialing, "", 10},
        {"cmd set_international_num_dial 0", ModemCommandKind::international_dialing, "", 0},
        // Without a number the limit in force stays.
        {"cmd set_international_num_dial", ModemCommandKind::ignored, "", 0},
        {"cmd set_international_num_dial many", ModemCommandKind::ignored, "", 0},
        {"cmd signal_strength_cmd AT+CSQ", ModemCommandKind::signal_strength, "AT+CSQ", 0},
        {"cmd signal_strength_cmd at+cesq extra", ModemCommandKind::signal_strength, "at+cesq extra", 0},
        {"cmd signal_strength_cmd AT+CSQ \n", ModemCommandKind::signal_strength, "AT+CSQ", 0},
        // No AT command in it: nothing is done.
        {"cmd signal_strength_cmd +CSQ", ModemCommandKind::ignored, "", 0},
        {"/tmp/jobAbc-0-2", ModemCommandKind::job, "/tmp/jobAbc-0-2", 0},
        {"api /tmp/jobAbc-17-0-3", ModemCommandKind::job, "api /tmp/jobAbc-17-0-3", 0},
        {"cmd something_else", ModemCommandKind::job, "cmd something_else", 0},
        {"", ModemCommandKind::ignored, "", 0},
        {"   ", ModemCommandKind::ignored, "", 0},
    };
    for (const Case& c : cases) {
        const quillon::ModemCommand command = quillon::decode_modem_command(c.text);
        EXPECT_EQ(command.kind, c.kind) << c.text;
        // For a job, the text is the whole input with any "api " prefix still on it; splitting
        // that off is left to decode_job_notice.
        EXPECT_EQ(command.text, c.value) << c.text;
        EXPECT_EQ(command.number, c.number) << c.text;
    }
}

} // namespace
