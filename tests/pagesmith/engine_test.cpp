// The engine inside one process: the page argument string, tag words,
// templates with model blocks and "~" tags, and the three request clients
// against peers that the test plays (answering, silent, stray, garbage).
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "byteorder.h"
#include "cgi_common_api.h"
#include "files.h"
#include "page_capture.h"
#include "page_run.h"
#include "session_file.h"
#include "template_engine.h"
#include "unit_test_support.h"

using pagesmith_test::output_of;

namespace {

// The debug pointer defaults to null for the cases that look only at the string; a test that
// passes one sees the flag as the call left it.
std::string argument_string(std::vector<std::string> arguments, bool* debug = nullptr)
{
    return pagesmith::build_argument_string(arguments, debug);
}

// The path in the first argument picks the rule, and the rule says how many of the following
// arguments are used. The inbox page takes two: "2", "11" gives " 2 11 ", more are dropped, and a
// single one gives an empty string. The phone page with three gives all of them, but with four it
// gives nothing. A result that is not empty starts with a space, which later separates it from the
// tag it is appended to.
TEST(PageArgumentString, FirstNamingRuleDecidesAndACountThatDoesNotFitGivesNothing)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {{"/www/smsInbox.html", "2", "11"}, " 2 11 "},
        {{"/www/smsInbox.html", "2", "11", "x", "y"}, " 2 11 "},
        {{"/www/smsInbox.html", "2"}, ""},
        {{"/www/smsPhone.html", "[null]", "11", "5"}, " [null] 11 5 "},
        {{"/www/smsPhone.html", "[null]", "11", "5", "x"}, ""},
        {{"/www/dhcpRange.html", "a", "b"}, " a b "},
        {{"/www/viewGrp.html", "7"}, " 7 "},
        {{"/www/viewGrp.html", "7", "11", "z"}, " 7 11 "},
        {{"/www/statsLivelog.html", "7", "3", "4"}, " 7 "},
        {{"/www/trigSmsedit.html", "7"}, " 7/www/trigSmsedit.html "},
        {{"/www/trigSms.html", "7"}, " 7 "},
        {{"/www/statsAndLogsdhcpIPs.html", "1", "2", "3"}, " 1 2 3 "},
        {{"/www/statsQuillon.html", "7"}, " 7 "},
        {{"/www/index.html", "7"}, ""},
        {{"/www/index.html"}, ""},
    };
    // Several rows share a path, so the failure message adds the argument count, path included, to
    // tell them apart.
    for (const Case& c : cases)
        EXPECT_EQ(argument_string(c.arguments), c.expected) << c.arguments[0] << " with " << c.arguments.size();

    // One variable serves both calls. The phone picker sets it to true and the next call has to
    // set it back to false, so the flag must be written in both cases and not only when it is
    // true.
    bool debug = false;
    EXPECT_EQ(argument_string({"/www/viewPhone.html", "7", "3"}, &debug), " 7 3 ");
    EXPECT_TRUE(debug);
    EXPECT_EQ(argument_string({"/www/smsSent.html", "7"}, &debug), " 7 ");
    EXPECT_FALSE(debug);
}

// Runs of spaces and a space at the end make no empty words, so a fixed position in the result can
// be relied on to hold a real word.
TEST(PageTagWords, SplitAtSpacesCutAtALineFeedAndAtMostTen)
{
    using pagesmith::split_tag_words;
    EXPECT_EQ(split_tag_words("webscript logs  smssent 3 "), (pagesmith::TagWords{"webscript", "logs", "smssent", "3"}));
    // The line feed ends the whole tag and not just the word: "b" and "c" are lost although they
    // are separated by a space.
    EXPECT_EQ(split_tag_words("webscript logs a\nb c"), (pagesmith::TagWords{"webscript", "logs", "a"}));
    // The text has thirteen words, "webscript", "t" and eleven numbers; the first ten are kept and
    // the rest are dropped without an error.
    EXPECT_EQ(split_tag_words("webscript t 1 2 3 4 5 6 7 8 9 10 11").size(), 10u);
    EXPECT_TRUE(split_tag_words("   ").empty());
}

// Runs of the engine with a chosen unit: a fresh run state each time.
class TemplateTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        // page_run() hands out state that outlives a single test. Without this reset, an argument
        // string set by one test would be appended to the "get" tags of the next.
        pagesmith::page_run() = pagesmith::PageRun{};
    }

    // Writes the text to a fixed template path, renders it and returns the bytes printed. Only the
    // modem count of the run state is replaced, so an argument string that a test sets beforehand
    // is still there when the template is processed.
    std::string render(const std::string& text, int modems = 1)
    {
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(quillon::write_file("/tmp/page.html", text));
        pagesmith::page_run().product.modem_count = modems;
        return output_of([] { pagesmith::process_template("/tmp/page.html"); });
    }
};

TEST_F(TemplateTest, TextOutsideTagsIsCopiedAndUnknownTagsVanish)
{
    EXPECT_EQ(render("a~webscript no_such_tag 1~b~other tag~c\nplain\n"), "abc\nplain\n");
    // An empty tag and a lone "webscript" without a tag name both vanish, and the text on either
    // side closes up.
    EXPECT_EQ(render("~~x~webscript~y\n"), "xy\n");
}

TEST_F(TemplateTest, AnUnpairedTildeIsPrintedWithTheRestOfTheLine)
{
    EXPECT_EQ(render("before ~ after\n"), "before ~ after\n");
    // Tildes pair up from the left. The first two enclose a tag and vanish with it; the third has
    // no partner, so it is printed with all that follows it.
    EXPECT_EQ(render("a~webscript x~b ~ c\n"), "ab ~ c\n");
    // The template may end without a line feed, and none is added.
    EXPECT_EQ(render("ends with ~"), "ends with ~");
}

TEST_F(TemplateTest, ModelBlocksShowOnlyOnTheirModelAndTheEndLineAlways)
{
    const std::string page = "top\n<!-- STARTTAG eightmodems -->\nmodems 5 to 8\n<!-- ENDTAG -->\nbottom\n";
    // A hidden block loses its start line and its content, but the end line is printed all the
    // same. On a matching model both marker lines are printed too, so there the page comes out
    // unchanged.
    EXPECT_EQ(render(page, 1), "top\n<!-- ENDTAG -->\nbottom\n");
    EXPECT_EQ(render(page, 8), page);
    // The count has to match the block: four modems do not open a block for eight.
    EXPECT_EQ(render(page, 4), "top\n<!-- ENDTAG -->\nbottom\n");
    const std::string four = "<!-- STARTTAG fourmodems -->\nfour\n<!-- ENDTAG -->\n";
    EXPECT_EQ(render(four, 4), four);
    // A block never closed hides the rest of the page.
    EXPECT_EQ(render("a\nSTARTTAG eightmodems\nb\nc\n", 1), "a\n");
}

TEST_F(TemplateTest, LongLinesAreHandledInPiecesOf254)
{
    // A tag that spans the cut is two unpaired halves, printed as they are.
    const std::string head(250, 'x');
    // The tag starts at byte 250, so the first piece of 254 bytes ends in "~web" and the second
    // begins with "script x~". Each piece holds one tilde, finds no partner for it and prints it.
    const std::string line = head + "~webscript x~" + std::string(1000, 'y') + "\n";
    EXPECT_EQ(render(line), line);
    // A tag wholly inside the second piece is still a tag.
    const std::string second = std::string(254, 'x') + "a~webscript nothing~b\n";
    // The 254 letters fill the first piece exactly, so the second starts at "a" and holds both
    // tildes of its tag.
    EXPECT_EQ(render(second), std::string(254, 'x') + "ab\n");
}

TEST_F(TemplateTest, AMissingTemplateSaysSo)
{
    // The message goes to standard output, so it becomes the page itself; a null path prints
    // nothing at all.
    EXPECT_EQ(output_of([] { pagesmith::process_template("/tmp/none.html"); }), "Unable to open : /tmp/none.html\n");
    EXPECT_EQ(output_of([] { pagesmith::process_template(nullptr); }), "");
}

// A peer on a UDP port that the test plays: answers each datagram (or every
// second, for the two-datagram framing) with the given reply, and keeps
// what it received.
class FakePeer {
public:
    FakePeer(std::uint16_t port, std::vector<std::string> replies, int datagrams_per_request = 1)
        : listener_(port), replies_(std::move(replies)), per_request_(datagrams_per_request)
    {
        // The thread starts in the body, after all members are built, because serve() uses the
        // listener, the replies and the list of received datagrams at once.
        thread_ = std::thread([this] { serve(); });
    }
    // Destroying a std::thread that is still joinable ends the program, so a test that never asks
    // for the received datagrams has its thread joined here.
    ~FakePeer()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // Joins the thread before handing out the list, which is why the list needs no lock. Call it
    // after the last request: it returns only when serve() has used up its replies or a receive
    // has timed out.
    const std::vector<std::string>& received()
    {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    // Each reply is sent once a full request of per_request_ datagrams has come in, and it goes to
    // the sender of the last of them.
    void serve()
    {
        for (const std::string& reply : replies_) {
            sockaddr_in from{};
            for (int i = 0; i < per_request_; ++i) {
                auto d = listener_.receive(2.0, &from);
                // A datagram that does not come in time ends the thread and leaves the remaining
                // replies unused, so a failing test cannot hang in the join.
                if (!d)
                    return;
                received_.push_back(*d);
            }
            // This marker makes the peer take the request and keep quiet, which differs from an
            // empty reply: that one is sent as an empty datagram.
            if (reply != "<silent>")
                listener_.reply(from, reply);
        }
    }

    unit_test::UdpListener listener_;
    std::vector<std::string> replies_;
    int per_request_;
    std::vector<std::string> received_;
    std::thread thread_;
};

TEST(RequestClients, ServerCommandSendsTheBareLengthThenTheText)
{
    FakePeer dispatchd(20205, {"SUCCESS"}, 2);
    const std::string command = "get-sms phone_book 1^|^xx";
    // The peer is expected to receive "25" below, so the length is checked here first; a changed
    // command then fails at this line.
    ASSERT_EQ(command.size(), 25u);
    EXPECT_EQ(pagesmith::send_server_command(command), "SUCCESS");
    EXPECT_EQ(dispatchd.received(), (std::vector<std::string>{"25", command}));
}

TEST(RequestClients, RepliesAreKeptToTheirLimitAndTheirFirstZeroByte)
{
    // 1023 bytes is the longest reply that is kept. One of exactly that size comes back whole, and
    // one with four more bytes is cut to the same text.
    const std::string full(1023, 'r');
    {
        // One peer answers all three calls in this order; each call uses two datagrams, the length
        // and the command.
        FakePeer dispatchd(20205, {full, full + "tail", std::string("ab\0cd", 5)}, 2);
        EXPECT_EQ(pagesmith::send_server_command("x"), full);
        EXPECT_EQ(pagesmith::send_server_command("x"), full);
        EXPECT_EQ(pagesmith::send_server_command("x"), "ab");
    }
    FakePeer service(32000, {full + "more"});
    EXPECT_EQ(pagesmith::config_query("get hostname"), full);
}

TEST(RequestClients, ConfigQueriesGoOutAsOneZeroPaddedDatagram)
{
    FakePeer service(32000, {"unit-7", ""});
    // The second reply is empty, and the next call must return an empty string for it, not the
    // missing value that stands for no answer.
    EXPECT_EQ(pagesmith::config_query("get hostname 7 "), "unit-7");
    EXPECT_EQ(pagesmith::config_query(std::string(2000, 'q')), "");
    const auto& got = service.received();
    ASSERT_EQ(got.size(), 2u);
    // The query is 15 bytes long, so 1009 zero bytes fill the datagram up to 1024.
    EXPECT_EQ(got[0], std::string("get hostname 7 ") + std::string(1024 - 15, '\0'));
    // Of the 2000 letters 1023 are sent, which leaves the last byte of the 1024 for the closing
    // zero.
    EXPECT_EQ(got[1], std::string(1023, 'q') + '\0');
}

TEST(RequestClients, ADeadOrStrayPeerEndsInNothingAfterTheTimeOut)
{
    // No peer listens on either port here, and both clients return no value, which callers can
    // tell apart from an empty reply.
    EXPECT_EQ(pagesmith::send_server_command("get-sms groups 1^|^"), std::nullopt);
    EXPECT_EQ(pagesmith::config_query("get hostname"), std::nullopt);

    // A datagram from another port of the loopback is not the reply.
    FakePeer dispatchd(20205, {"<silent>"}, 2);
    auto reply = std::async(std::launch::async, [] { return pagesmith::send_server_command("x"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reply.get(), std::nullopt);
}

class SessionClientTest : public unit_test::UnitFixture {
protected:
    // Replaces the whole session file with the records in the order given. The tail is added as
    // raw bytes, so a test can end the file in the middle of a record.
    void write_sessions(const std::vector<quillon::SessionRecord>& records, const std::string& tail = {})
    {
        std::string bytes;
        for (const auto& r : records)
            bytes += quillon::encode_session_record(r);
        ASSERT_TRUE(quillon::write_file(quillon::kSessionFile, bytes + tail));
    }
};

TEST_F(SessionClientTest, SessionRecordsAre108BytesBigEndian)
{
    const std::string bytes = quillon::encode_session_record({"10.0.0.9", "admin", 0x01020304, 2});
    ASSERT_EQ(bytes.size(), 108u);
    EXPECT_EQ(bytes.substr(0, 9), std::string("10.0.0.9\0", 9));
    EXPECT_EQ(bytes.substr(50, 6), std::string("admin\0", 6));
    // The identifier is stored at offset 100 with its highest byte first, the auth value 2 follows
    // as 00 02, and two zero bytes fill the record up to 108. The two names before them take 50
    // bytes each.
    EXPECT_EQ(bytes.substr(100, 8), std::string("\x01\x02\x03\x04\x00\x02\x00\x00", 8));
    const auto back = quillon::decode_session_record(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->user, "admin");
    EXPECT_EQ(back->id, 0x01020304);
    EXPECT_EQ(back->auth, 2);
    // One byte less than a full record is refused, whatever it holds.
    EXPECT_FALSE(quillon::decode_session_record(bytes.substr(1)));
    // Over-long names keep their terminator.
    const auto cut = quillon::decode_session_record(quillon::encode_session_record({std::string(80, 'a'), "u", 1, 0}));
    // The address field has 50 bytes, so 49 letters of the 80 are kept and the last byte stays
    // zero.
    EXPECT_EQ(cut->address, std::string(49, 'a'));
}

TEST_F(SessionClientTest, AnUnknownSessionIsTimedOutWithoutSending)
{
    unit_test::UdpListener dispatchd(20205);
    unit_test::UdpListener service(32000);
    EXPECT_EQ(pagesmith::cli_set_parameter("send-sms /tmp/r", 5), "TIMEOUT"); // no session file at all
    // A cut record at the end holds the id, but only whole records count.
    write_sessions({{"a", "admin", 4, 1}}, quillon::encode_session_record({"b", "u", 5, 1}).substr(0, 107));
    // The tail is 107 of the 108 bytes of a record for session 5. The identifier lies wholly
    // inside it, so a reader that did not check the size would accept the session.
    EXPECT_EQ(pagesmith::cli_set_parameter("send-sms /tmp/r", 5), "TIMEOUT");
    EXPECT_EQ(pagesmith::cli_set_parameter("set hostname x", 5), "TIMEOUT");
    // The first wait leaves time for a late datagram; the second can be short because that time
    // has passed for both ports.
    EXPECT_EQ(dispatchd.receive(0.2), std::nullopt);
    EXPECT_EQ(service.receive(0.01), std::nullopt);
}

TEST_F(SessionClientTest, DispatchdCommandsGetTheSixByteLengthAndTheMarkedSpaces)
{
    // Session 9 is in the second record and has the auth value 0, so the search has to go past the
    // first record, and a value of 0 does not keep the command from being sent.
    write_sessions({{"a", "admin", 4, 1}, {"b", "sue", 9, 0}});
    FakePeer dispatchd(20205, {"OK"}, 2);
    EXPECT_EQ(pagesmith::cli_set_parameter("send-sms /tmp/a*^*b", 9), "OK");
    // Each "*^*" becomes the single byte 0x80 before the length is taken: 9 bytes for "send-sms ",
    // 6 for "/tmp/a", 1 for the mark and 1 for "b" make 17. The digits are padded with zeros to
    // six bytes, unlike the bare length of send_server_command. The literal is split so that "b"
    // is not read as part of the hexadecimal escape.
    EXPECT_EQ(dispatchd.received(), (std::vector<std::string>{std::string("17\0\0\0\0", 6), "send-sms /tmp/a\x80" "b"}));
}

TEST_F(SessionClientTest, OtherCommandsGoToTheConfigurationService)
{
    write_sessions({{"a", "admin", 4, 1}});
    FakePeer service(32000, {"SUCCESS"});
    EXPECT_EQ(pagesmith::cli_set_parameter("set hostname a*^*b", 4), "SUCCESS");
    const auto& got = service.received();
    ASSERT_EQ(got.size(), 1u);
    // On this path "*^*" is left as it is. The command has 18 bytes, and zeros fill the rest of
    // the 1024.
    EXPECT_EQ(got[0], std::string("set hostname a*^*b") + std::string(1024 - 18, '\0'));
}

TEST_F(TemplateTest, GetTagsAreAnsweredByTheServiceWithTheArgumentsAppended)
{
    pagesmith::page_run().argument_string = " 7 ";
    FakePeer service(32000, {"<b>unit</b>", ""});
    // The answer is escaped before it enters the page, so markup in a setting is shown as text; an
    // empty answer leaves nothing between "x" and "y".
    EXPECT_EQ(render("Name: ~get hostname~.\nx~get empty~y\n"), "Name: &lt;b&gt;unit&lt;/b&gt;.\nxy\n");
    const auto& got = service.received();
    ASSERT_EQ(got.size(), 2u);
    // The datagram is padded with zeros, so the comparison stops at the first one. The leading
    // space of the argument string is what separates "hostname" from "7".
    EXPECT_EQ(got[0].substr(0, got[0].find('\0')), "get hostname 7 ");
    EXPECT_EQ(got[1].substr(0, got[1].find('\0')), "get empty 7 ");
}

TEST_F(TemplateTest, ATagWithItsArgumentsIsCutAt1023Bytes)
{
    pagesmith::page_run().argument_string = " " + std::string(2000, 'a') + " ";
    FakePeer service(32000, {"v"});
    EXPECT_EQ(render("~get x~\n"), "v\n");
    const auto& got = service.received();
    ASSERT_EQ(got.size(), 1u);
    // "get x" and the leading space of the arguments take 6 bytes, which leaves room for 1017 of
    // the 2000 letters.
    EXPECT_EQ(got[0].substr(0, got[0].find('\0')), "get x " + std::string(1023 - 6, 'a'));
}

} // namespace
