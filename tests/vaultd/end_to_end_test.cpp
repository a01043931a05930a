// Received SMS from the modem to the inbox's readers: records sent the way
// modemd sends them to dispatchd's "/var/run/UNIXSOCKET", handed on by
// dispatchd to vaultd, and read back through the inbox page's display request
// and the polling receive interface, byte for byte. /bin/modemd is a test
// double that only stays up, so no modem is needed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin_client.h"
#include "byteorder.h"
#include "files.h"
#include "process.h"
#include "unit_test_support.h"
#include "vaultd_test_support.h"

using namespace vaultd_test;

namespace {

constexpr const char* kModemSocket = "/var/run/UNIXSOCKET";
constexpr const char* kHtmlSocket = "/var/run/INBOXSQL_HTML_CM";
constexpr const char* kHtmlReply = "/var/run/INBOXSQL_HTML_CM_TEMP";
constexpr const char* kVaultdErrors = "/tmp/vaultd.err";
constexpr const char* kDispatchdErrors = "/tmp/dispatchd.err";
constexpr const char* kSimNumber = "+491700";

// One received SMS as modemd reports it, and the row it must become.
struct Sms {
    int modem; // zero-based, as in the record's byte
    std::string number, date, time, text, encoding;
};

std::string with_nul(const std::string& text)
{
    return text + std::string(1, '\0');
}

// A display result file: each row a big-endian length and the seven column
// values joined by "^|^".
std::string result_file(const std::vector<std::string>& rows)
{
    std::string bytes;
    for (const std::string& row : rows) {
        quillon::append_be32(bytes, static_cast<std::uint32_t>(row.size()));
        bytes += row;
    }
    return bytes;
}

std::string row(int modem_index, const std::string& number, const std::string& date, const std::string& time,
                const std::string& text, const std::string& status, const std::string& enc_type)
{
    return std::to_string(modem_index) + "^|^" + number + "^|^" + date + "^|^" + time + "^|^" + text + "^|^" +
           status + "^|^" + enc_type;
}

std::string xml_header(int last, int available, const std::string& count)
{
    return "<Response_End>" + std::to_string(last) + "</Response_End>\r\n<Unread_Available>" +
           std::to_string(available) + "</Unread_Available>\r\n<Msg_Count>" + count + "</Msg_Count>\r\n";
}

std::string xml_entry(int index, const std::string& modem, const std::string& number, const std::string& date,
                      const std::string& time, const std::string& encoding, const std::string& text)
{
    return "<MessageNotification>\r\n<Message_Index>" + std::to_string(index) + "</Message_Index>\r\n<ModemNumber>" +
           modem + "</ModemNumber>\r\n<SenderNumber>" + number + "</SenderNumber>\r\n<Date>" + date +
           "</Date>\r\n<Time>" + time + "</Time>\r\n<EncodingFlag>" + encoding + "</EncodingFlag>\r\n<Message>" +
           text + "</Message>\r\n</MessageNotification>\r\n";
}

std::string line_entry(int index, const std::string& number, const std::string& date, const std::string& time,
                       const std::string& encoding, const std::string& text)
{
    return "Msg_index_" + std::to_string(index) + "\r\n" + number + "\r\n" + date + "\r\n" + time + "\r\n" +
           encoding + "\r\n" + text + "\r\n";
}

class EndToEndTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        unit_test::UnitFixture::SetUp();
        write_settings("/var/config/mdm0_initstrings",
                       {{"status", "enable"}, {"sim_number", kSimNumber}, {"signal_strength_cmd", "AT+CSQ"}});
        // vaultd first: what dispatchd hands on before the inbox is bound is lost.
        ASSERT_TRUE(start_vaultd(vaultd_, kVaultdErrors)) << file(kVaultdErrors);
        ASSERT_EQ(recvapi_poll("querycount^|^"), (Payloads{{3, with_nul("Count:0")}})) << file(kVaultdErrors);
        ASSERT_TRUE(dispatchd_.start({"/bin/dispatchd"}, kDispatchdErrors));
        ASSERT_TRUE(unit_test::wait_for_admin_port()) << file(kDispatchdErrors);
    }

    void TearDown() override
    {
        // Neither daemon may have ended on what it was sent.
        if (dispatchd_.pid() > 0) {
            EXPECT_TRUE(dispatchd_.running()) << file(kDispatchdErrors);
        }
        if (vaultd_.pid() > 0) {
            EXPECT_TRUE(vaultd_.running()) << file(kVaultdErrors);
        }
        dispatchd_.stop();
        quillon::signal_processes_named("modemd", SIGKILL);
        vaultd_.stop();
    }

    static std::string file(const std::string& path)
    {
        std::string content;
        quillon::read_file(path, content);
        return content;
    }

    // modemd's report: the record without a terminator.
    static void modemd_reports(const Sms& sms)
    {
        ASSERT_TRUE(unit_test::unix_send(kModemSocket,
                                         smsg_record(sms.modem, sms.number, sms.date, sms.time, sms.text,
                                                     sms.encoding)));
    }

    // Waits until the inbox holds `count` unread messages; records pass two
    // daemons and their queues before they are stored.
    static bool wait_unread(int count)
    {
        const Payloads wanted{{3, with_nul("Count:" + std::to_string(count))}};
        return unit_test::wait_until([&] { return recvapi_poll("querycount^|^") == wanted; });
    }

    // "display m s": the reply and the bytes of its result file (none when
    // the file was not made). The test removes the file, as its reader does.
    struct Display {
        std::string reply;
        std::optional<std::string> file;
    };
    static Display display(int modem, int first)
    {
        Display result;
        auto reply = unit_test::unix_exchange(
            kHtmlSocket, with_nul("display " + std::to_string(modem) + " " + std::to_string(first)), kHtmlReply);
        if (!reply)
            return result;
        result.reply = *reply;
        const size_t space = reply->find(' ');
        if (space != std::string::npos && reply->back() == '\0') {
            const std::string path = reply->substr(space + 1, reply->size() - space - 2);
            std::string bytes;
            if (quillon::read_file(path, bytes))
                result.file = bytes;
            ::unlink(path.c_str());
        }
        return result;
    }

    // The count and a result file under /var/tmp, as the inbox page reads them.
    static void expect_display(int modem, int first, int count, const std::optional<std::vector<std::string>>& rows)
    {
        SCOPED_TRACE("display " + std::to_string(modem) + " " + std::to_string(first));
        const Display shown = display(modem, first);
        const std::string prefix = std::to_string(count) + " /var/tmp/";
        EXPECT_EQ(shown.reply.rfind(prefix, 0), 0u) << shown.reply;
        ASSERT_FALSE(shown.reply.empty());
        EXPECT_EQ(shown.reply.back(), '\0');
        EXPECT_GT(shown.reply.size(), prefix.size() + 1) << "no file name";
        if (rows)
            EXPECT_EQ(shown.file, result_file(*rows));
        else
            EXPECT_FALSE(shown.file) << "a page past the last row makes no file";
    }

    unit_test::Program vaultd_;
    unit_test::Program dispatchd_;
};

TEST_F(EndToEndTest, ReceivedSmsReadBackThroughDisplayAndPolling)
{
    const Sms a{0, "+4911", "24/05/01", "10:00:00", "Hello world", "0"};
    const Sms b{1, "+4912", "24/05/01", "10:00:01", "00480069", "2"};
    const Sms c{0, "+4913", "24/05/02", "08:30:00", "caf\xE9 cr\xE8me", "1"};
    const Sms d{7, "+4918", "24/05/02", "09:00:00", "0041", "3"};
    // Single "|" and "^" are no separators for the inbox: the text stays whole.
    const Sms e{0, "+4911", "24/05/03", "07:00:00", "Hello|there ^caret^ 50% 'off' & <more>", "0"};
    // A whole separator in the text ends it; the rest takes the encoding's place.
    const Sms f{0, "+4914", "24/05/03", "07:00:01", "cut^|^here", "0"};
    // The longest text modemd sends: 70 UCS-2 characters in hexadecimal.
    std::string longest;
    for (int i = 0; i < 70; ++i)
        longest += "04" + std::string(1, "0123456789ABCDEF"[i % 16]) + "1";
    const Sms g{2, "+4915", "24/05/04", "06:00:00", longest, "2"};

    for (const Sms& sms : {a, b, c, d, e})
        modemd_reports(sms);
    modemd_reports(a); // the modem delivers the same SMS again
    modemd_reports(f);
    modemd_reports(g);
    ASSERT_TRUE(wait_unread(7)) << file(kVaultdErrors) << file(kDispatchdErrors);

    // The inbox page: the modem byte picks the inbox (absent: modem 1), newest first.
    const std::string row_a = row(1, "+4911", "24/05/01", "10:00:00", "Hello world", "0", "0");
    const std::string row_c = row(1, "+4913", "24/05/02", "08:30:00", "caf\xE9 cr\xE8me", "0", "1");
    const std::string row_e =
        row(1, "+4911", "24/05/03", "07:00:00", "Hello|there ^caret^ 50% 'off' & <more>", "0", "0");
    const std::string row_f = row(1, "+4914", "24/05/03", "07:00:01", "cut", "0", "0");
    expect_display(1, 1, 4, std::vector<std::string>{row_f, row_e, row_c, row_a});
    expect_display(1, 3, 4, std::vector<std::string>{row_c, row_a});
    expect_display(1, 5, 4, std::nullopt);
    expect_display(2, 1, 1, std::vector<std::string>{row(2, "+4912", "24/05/01", "10:00:01", "00480069", "0", "2")});
    expect_display(8, 1, 1, std::vector<std::string>{row(8, "+4918", "24/05/02", "09:00:00", "0041", "0", "3")});
    expect_display(3, 1, 1, std::vector<std::string>{row(3, "+4915", "24/05/04", "06:00:00", longest, "0", "2")});
    expect_display(4, 1, 0, std::nullopt);

    // Counts through the filters.
    const std::pair<std::string, std::string> counts[] = {
        {"querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^", "Count:7"},
        {"http^|^querycount^|^+4911^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^", "Count:2"},
        {"tcp^|^querycount^|^Nil^|^24/05/02^|^24/05/02^|^", "Count:2"},
        {"querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Hello world^|^", "Count:1"},
    };
    for (const auto& [request, answer] : counts)
        EXPECT_EQ(recvapi_poll(request), (Payloads{{3, with_nul(answer)}})) << request;

    // XML form, texts percent-encoded: one sender's messages, then the two
    // oldest of the rest; modem 1 carries its SIM number, modem 2 has none.
    EXPECT_EQ(recvapi_poll("http^|^recvmsg^|^Nil^|^+4911^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^"),
              (Payloads{{3, xml_header(1, 1, "02") +
                                xml_entry(1, "1:+491700", "+4911", "24/05/01", "10:00:00", "ASCII", "Hello%20world") +
                                xml_entry(2, "1:+491700", "+4911", "24/05/03", "07:00:00", "ASCII",
                                          "Hello%7Cthere%20%5Ecaret%5E%2050%25%20'off'%20%26%20%3Cmore%3E")}}));
    EXPECT_EQ(recvapi_poll("http^|^recvmsg^|^2^|^"),
              (Payloads{{3, xml_header(1, 1, "02") +
                                xml_entry(1, "2:", "+4912", "24/05/01", "10:00:01", "Unicode", "00480069") +
                                xml_entry(2, "1:+491700", "+4913", "24/05/02", "08:30:00", "Extended ASCII",
                                          "caf\xE9%20cr\xE8me")}}));
    // Line form: the rest, texts unchanged; no name for encoding 3.
    EXPECT_EQ(recvapi_poll("tcp^|^recvmsg^|^Nil^|^"),
              (Payloads{{3, "From: Corvane/2.10\r\n1\r\n1\r\n03\r\n" +
                                line_entry(1, "+4918", "24/05/02", "09:00:00", "", "0041") +
                                line_entry(2, "+4914", "24/05/03", "07:00:01", "ASCII", "cut") +
                                line_entry(3, "+4915", "24/05/04", "06:00:00", "Unicode", longest)}}));

    // Fetched messages are not fetched again, and the inbox page shows them read.
    EXPECT_EQ(recvapi_poll("querycount^|^"), (Payloads{{3, with_nul("Count:0")}}));
    EXPECT_EQ(recvapi_poll("recvmsg^|^"), (Payloads{{3, "From: Corvane/2.10\r\n1\r\n0\r\n00\r\n"}}));
    expect_display(1, 1, 4,
                   std::vector<std::string>{
                       row(1, "+4914", "24/05/03", "07:00:01", "cut", "1", "0"),
                       row(1, "+4911", "24/05/03", "07:00:00", "Hello|there ^caret^ 50% 'off' & <more>", "1", "0"),
                       row(1, "+4913", "24/05/02", "08:30:00", "caf\xE9 cr\xE8me", "1", "1"),
                       row(1, "+4911", "24/05/01", "10:00:00", "Hello world", "1", "0"),
                   });
}

TEST_F(EndToEndTest, ABurstFromTheModemIsStoredWholeAndFetchedInPayloads)
{
    // More messages than one payload holds, sent as fast as modemd reports a
    // full storage: no record may be lost between the daemons.
    constexpr int kMessages = 60;
    std::vector<Sms> burst;
    for (int i = 0; i < kMessages; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "11:%02d:%02d", i / 60, i % 60);
        burst.push_back({0, "+4920", "24/06/01", time, "burst " + std::to_string(i) + " " + std::string(90, 'x'), "0"});
    }
    for (const Sms& sms : burst)
        modemd_reports(sms);
    ASSERT_TRUE(wait_unread(kMessages)) << ::testing::PrintToString(recvapi_poll("querycount^|^"));

    const Payloads answer = recvapi_poll("http^|^recvmsg^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^");
    ASSERT_GT(answer.size(), 1u);
    size_t next = 0;
    for (size_t p = 0; p < answer.size(); ++p) {
        SCOPED_TRACE("payload " + std::to_string(p + 1));
        const bool last = p + 1 == answer.size();
        const auto& [status, payload] = answer[p];
        EXPECT_EQ(status, last ? 3 : 2);
        EXPECT_LT(payload.size(), 4096u + xml_header(0, 1, "00").size());
        // The entries are the next messages in arrival order, indexed from 1.
        std::string entries;
        int index = 0;
        while (next < burst.size() && entries.size() + xml_header(0, 1, "00").size() < payload.size()) {
            const Sms& sms = burst[next++];
            std::string text = sms.text;
            text.replace(text.find(' '), 1, "%20");
            text.replace(text.find(' '), 1, "%20");
            entries += xml_entry(++index, std::string("1:") + kSimNumber, sms.number, sms.date, sms.time, "ASCII", text);
        }
        const std::string count = (index < 10 ? "0" : "") + std::to_string(index);
        EXPECT_EQ(payload, xml_header(last ? 1 : 0, 1, count) + entries);
    }
    EXPECT_EQ(next, burst.size());
    EXPECT_EQ(recvapi_poll("querycount^|^"), (Payloads{{3, with_nul("Count:0")}}));
}

} // namespace
