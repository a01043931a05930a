// The application interfaces through the real web server: lighttpd runs
// webgate-api, which hands sends and trigger requests to the real dispatchd
// (and so modemd and the simulated network) and asks the real vaultd for
// received SMS.
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "credentials.h"
#include "files.h"
#include "gateway_unit.h"
#include "http_connection.h"
#include "waiting.h"
#include "web_server.h"

using json = nlohmann::json;
using end_to_end::file;

namespace {

// SetUp stores the passwords, starts the unit's programs and then the web server, and the tests
// talk to that server through call() and its short forms. A 202 only means that a message was
// accepted, so a test notes the network count before it sends, then waits for the network and for
// the message's status code to change. Results are compared from several sides: the HTTP answer,
// the status asked for afterwards, and what the simulated network received. Refused calls must
// also leave the status file, the waiting request files and the network as they were.
constexpr const char* kStatusFile = "/var/config/api_stat.st";
constexpr const char* kSendLog = "/var/log/send_http_api_live.log";

// A status of 0 means that no answer came. The raw text is kept beside the parsed body for failure
// messages and for answers that are not JSON.
struct Call {
    int status = 0;
    json body;
    std::string raw;
    std::string content_type;
};

// The request files of the interface that are still waiting in /var/tmp.
std::vector<std::string> request_files()
{
    // Names only, in whatever order the directory gives them. If the directory cannot be opened
    // the list is empty, the same as when nothing is waiting.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/var/tmp")) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name).starts_with("sendapi"))
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

long status_file_size()
{
    // -1 for a file that cannot be read keeps "no file yet" apart from "an empty file", so a call
    // that merely creates the file is noticed.
    std::string content;
    return quillon::read_file(kStatusFile, content) ? static_cast<long>(content.size()) : -1;
}

using Sms = std::pair<std::string, std::string>;

class ApiThroughWebServer : public end_to_end::GatewayUnit {
protected:
    void SetUp() override
    {
        // The passwords are in place before any program starts, and the web server comes last
        // because its calls are handed on to the unit's programs. ASSERT_NO_FATAL_FAILURE is
        // needed since a fatal failure inside start_unit would otherwise end only that function
        // and SetUp would go on.
        GatewayUnit::SetUp();
        ASSERT_TRUE(webgate::set_admin_password("admin-pass"));
        ASSERT_TRUE(webgate::set_sms_user_password("alice", "alice-pass"));
        ASSERT_TRUE(webgate::set_sms_user_password("bob", "bob-pass"));
        ASSERT_NO_FATAL_FAILURE(start_unit(true));
        ASSERT_TRUE(api_test::start_web_server(web_)) << file(api_test::kWebServerLog);
    }

    void TearDown() override
    {
        // Without a pid SetUp never got as far as the web server, and there is nothing to check.
        // Otherwise a server that died during the test fails it here, even if every answer looked
        // right.
        if (web_.pid() > 0) {
            EXPECT_TRUE(web_.running()) << file(api_test::kWebServerLog);
        }
        // Stopped in the reverse order of starting, so the web server is gone before the programs
        // it hands its calls to.
        web_.stop();
        GatewayUnit::TearDown();
    }

    // Calls as alice unless told otherwise. An empty user sends no Authorization header at all,
    // which the tests use for calls without a password and for those that carry it in the query.
    // The headers are taken by value because this method adds its own to them.
    Call call(const std::string& method, const std::string& target, const std::string& body = {},
              const std::string& user = "alice", const std::string& password = "alice-pass",
              std::vector<std::string> headers = {})
    {
        if (!user.empty())
            headers.push_back(unit_test::basic_authorization(user, password));
        if (!body.empty())
            headers.push_back("Content-Type: application/json");
        const auto reply = http_.request(method, target, headers, body);
        Call c;
        if (!reply)
            return c;
        c.status = reply->status;
        c.raw = reply->body;
        c.content_type = reply->header("content-type");
        // With false as the third argument a text that is not JSON does not throw but gives a
        // discarded value, for which is_object() and contains() are false. value() does throw on
        // anything but an object, so check the status or raw text before using it.
        c.body = json::parse(reply->body, nullptr, false);
        return c;
    }

    Call send(const json& body, const std::string& user = "alice", const std::string& password = "alice-pass")
    {
        return call("POST", "/api/v1/messages", body.dump(), user, password);
    }

    // Asks as admin, who may read any user's message; another SMS user would get 404.
    Call status_of(std::uint32_t id) { return call("GET", "/api/v1/messages/" + std::to_string(id), {}, "admin", "admin-pass"); }

    // Waits until the message's status code is `code`; the last answer.
    Call wait_status(std::uint32_t id, int code)
    {
        Call last;
        // Each poll overwrites `last`, so after a timeout the caller still has the newest answer
        // to compare and print. The status is tested before the body is read, and -1 stands for a
        // missing field, which matches no code the tests wait for.
        unit_test::wait_until(
            [&] {
                last = status_of(id);
                return last.status == 200 && last.body.value("status", -1) == code;
            },
            end_to_end::kJobSeconds);
        return last;
    }

    void make_book()
    {
        // Gives three people and the group "club" with Ann and Bob but not Cid, so that sending to
        // the group and sending to all have different results.
        for (const char* command :
             {"add-sms phone_book Ann^|^+1001^|^^|^", "add-sms phone_book Bob^|^+1002^|^^|^",
              "add-sms phone_book Cid^|^+1003^|^^|^", "add-sms groups club^|^Ann^|^+1001^|^",
              "add-sms group club^|^Bob^|^+1002^|^"})
            ASSERT_EQ(admin(command), "SUCCESS") << command;
    }

    std::multiset<Sms> network_set(std::size_t from)
    {
        // A multiset, because the order of delivery does not matter here but the number of copies
        // does: a message sent twice to one number makes the sets differ. `from` is a network
        // count taken before the send.
        std::multiset<Sms> out;
        for (const auto& m : network_since(from))
            out.emplace(m.number, m.text);
        return out;
    }

    unit_test::Program web_;
    unit_test::HttpConnection http_{api_test::kWebPort};
};

TEST_F(ApiThroughWebServer, EachRecipientFormReachesTheNetworkAndEndsDone)
{
    ASSERT_NO_FATAL_FAILURE(make_book());
    struct Case {
        json body;
        std::multiset<Sms> expected;
    };
    // In these braces a list of pairs that each start with a string becomes a JSON object, while
    // {"+2001", "+2002"} becomes an array of two and {"Cid"} an array of one. The second part of
    // each row is what the network must receive.
    const std::vector<Case> cases = {
        {{{"to", {"+2001", "+2002"}}, {"text", "hello numbers"}}, {{"+2001", "hello numbers"}, {"+2002", "hello numbers"}}},
        {{{"names", {"Cid"}}, {"text", "hello name"}, {"priority", 3}}, {{"+1003", "hello name"}}},
        {{{"groups", {"club"}}, {"text", "hello group"}, {"encoding", 0}}, {{"+1001", "hello group"}, {"+1002", "hello group"}}},
        {{{"all", true}, {"text", "hello all"}, {"modem", 0}},
         {{"+1001", "hello all"}, {"+1002", "hello all"}, {"+1003", "hello all"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        const std::size_t before = network_count();
        const Call sent = send(c.body);
        ASSERT_EQ(sent.status, 202) << sent.raw;
        ASSERT_TRUE(sent.body.contains("id")) << sent.raw;
        const auto id = sent.body["id"].get<std::uint32_t>();
        // The count must grow by one for each expected SMS before the sets are compared, since the
        // 202 comes before delivery. For the group "club" that is two.
        ASSERT_TRUE(wait_for_network(before + c.expected.size())) << diagnostics();
        EXPECT_EQ(network_set(before), c.expected);
        const Call done = wait_status(id, 0);
        EXPECT_EQ(done.body.value("text", ""), "Done") << done.raw;
        EXPECT_EQ(done.body.value("id", 0u), id);
        // The value depends on the clock, so only its length is checked.
        EXPECT_EQ(done.body.value("time", "").size(), 19u) << done.raw;
    }
    EXPECT_TRUE(request_files().empty());
}

TEST_F(ApiThroughWebServer, AMessageWaitingForTheModemIsRequestReceivedUntilItIsDone)
{
    // A long text to three numbers keeps the modem busy for 27 parts.
    const std::string long_text(9 * 154, 'x');
    // The text has 9 * 154 = 1386 characters and goes out as nine parts, each of which the network
    // counts as one SMS.
    const std::size_t before = network_count();
    const Call first = send({{"to", {"+2201", "+2202", "+2203"}}, {"text", long_text}});
    ASSERT_EQ(first.status, 202) << first.raw;
    const Call second = send({{"to", {"+2204"}}, {"text", "after the long one"}});
    ASSERT_EQ(second.status, 202) << second.raw;
    const auto id = second.body["id"].get<std::uint32_t>();
    // Ids are given in order without gaps, so nothing else may be sent between these two calls.
    EXPECT_EQ(id, first.body["id"].get<std::uint32_t>() + 1);

    // Asked at once, while the first message still occupies the modem. Slow steps added before
    // this line could let the queue run empty, and the status would then be Done.
    const Call waiting = status_of(id);
    EXPECT_EQ(waiting.body.value("status", -1), 3) << waiting.raw;
    EXPECT_EQ(waiting.body.value("text", ""), "Request Received");

    EXPECT_EQ(wait_status(id, 0).body.value("text", ""), "Done");
    // 27 parts of the long message and one of the short. That the short one is last shows that it
    // waited its turn.
    ASSERT_TRUE(wait_for_network(before + 28)) << diagnostics();
    EXPECT_EQ(network_since(before).back().number, "+2204");
    EXPECT_EQ(wait_status(first.body["id"].get<std::uint32_t>(), 0).body.value("text", ""), "Done");
}

TEST_F(ApiThroughWebServer, AnUnknownGroupIsInvalidRecipientAndNothingIsSent)
{
    const std::size_t before = network_count();
    const Call sent = send({{"groups", {"nosuch"}}, {"text", "to nobody"}});
    ASSERT_EQ(sent.status, 202) << sent.raw;
    // The call itself is accepted, because the group is looked up only after the request has been
    // handed on; the unknown name shows up later as status 606.
    const Call status = wait_status(sent.body["id"].get<std::uint32_t>(), 606);
    EXPECT_EQ(status.body.value("text", ""), "Invalid Recipient") << status.raw;
    // Counted only after the final status has been seen, so a late delivery would not slip past.
    EXPECT_EQ(network_count(), before);
}

TEST_F(ApiThroughWebServer, KannelStyleSendAnswersInPlainText)
{
    const std::size_t before = network_count();
    // In a query "+" is a space and "%2B" a plus sign, so `to` holds "+2301 +2302" and the text is
    // "hi kannel!". Name and password are in the query too, hence the empty user that keeps call()
    // from adding an Authorization header.
    const Call sent = call("GET", "/api/sendsms?username=alice&password=alice-pass&to=%2B2301+%2B2302&text=hi+kannel%21",
                           {}, "", "");
    ASSERT_EQ(sent.status, 202) << sent.raw;
    EXPECT_EQ(sent.content_type.rfind("text/plain", 0), 0u);
    ASSERT_EQ(sent.raw.rfind("0: Accepted for delivery\nid: ", 0), 0u) << sent.raw;
    ASSERT_TRUE(wait_for_network(before + 2)) << diagnostics();
    EXPECT_EQ(network_set(before), (std::multiset<Sms>{{"+2301", "hi kannel!"}, {"+2302", "hi kannel!"}}));

    // Only the success answer is plain text; a refusal is JSON like that of the other calls.
    const Call refused = call("GET", "/api/sendsms?username=alice&password=wrong&to=%2B2301&text=x", {}, "", "");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body.value("error", ""), "Authentication Failed");
}

TEST_F(ApiThroughWebServer, UnicodeTextIsSentAsUcs2)
{
    const std::size_t before = network_count();
    // dump() throws on text that is not UTF-8, so this source file must stay in UTF-8. Encoding 2
    // is needed for the euro sign, which is refused without it.
    const Call sent = send({{"to", {"+2401"}}, {"text", "Grüße €"}, {"encoding", 2}});
    ASSERT_EQ(sent.status, 202) << sent.raw;
    ASSERT_TRUE(wait_for_network(before + 1)) << diagnostics();
    const auto got = network_since(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, "+2401");
    // Four hex digits for each of the seven characters: G is 0047, ü is 00FC, the space 0020 and
    // the euro sign 20AC.
    EXPECT_EQ(got[0].text, "0047007200FC00DF0065002020AC");
}

TEST_F(ApiThroughWebServer, CallsNeedAPasswordAndUsersSeeOnlyTheirOwnMessages)
{
    const Call wrong = send({{"to", {"+2501"}}, {"text", "x"}}, "alice", "not-her-password");
    ASSERT_EQ(wrong.status, 401) << wrong.raw;
    EXPECT_EQ(wrong.body.value("error", ""), "Authentication Failed");
    // A failed log-in still gets an id and a status record of its own, 601, which the
    // administrator can look up.
    ASSERT_TRUE(wrong.body.contains("id")) << wrong.raw;
    const Call recorded = status_of(wrong.body["id"].get<std::uint32_t>());
    EXPECT_EQ(recorded.body.value("status", -1), 601) << recorded.raw;
    EXPECT_EQ(recorded.body.value("text", ""), "Authentication Failed");

    // Here the Authorization header is missing altogether instead of wrong, and the answer is
    // still a 401 with an id.
    const Call missing = call("POST", "/api/v1/messages", R"({"to":["+2501"],"text":"x"})", "", "");
    EXPECT_EQ(missing.status, 401);
    EXPECT_TRUE(missing.body.contains("id"));
    EXPECT_EQ(call("GET", "/api/v1/inbox/count", {}, "", "").status, 401);
    EXPECT_EQ(call("GET", "/api/v1/messages/1", {}, "nobody", "x").status, 401);

    const Call mine = send({{"to", {"+2502"}}, {"text", "alice's"}});
    ASSERT_EQ(mine.status, 202) << mine.raw;
    const std::string target = "/api/v1/messages/" + std::to_string(mine.body["id"].get<std::uint32_t>());
    EXPECT_EQ(call("GET", target).status, 200);
    const Call other = call("GET", target, {}, "bob", "bob-pass");
    // Bob gets the same 404 as for an id that does not exist, so the answer does not tell him that
    // alice has a message under this number.
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body.value("error", ""), "Message ID Not Found");
    EXPECT_EQ(call("GET", target, {}, "admin", "admin-pass").status, 200);
    EXPECT_EQ(call("GET", "/api/v1/messages/999999").status, 404);
}

TEST_F(ApiThroughWebServer, TriggerRequestsAnswerTheirStatus)
{
    // ADDENTRY without the authorised-sender check, so the interface may fire it.
    ASSERT_TRUE(quillon::write_file("/var/config/trigger_ctrl", "38^|^enc=0^|^ADDENTRY^|^ADDENTRY^|^NO^|^"));
    // Unlike a send, a trigger request is answered with its final result: 200 and status 0 mean
    // that the entry has already been added.
    const Call added = call("POST", "/api/v1/triggers", R"({"text":"ADDENTRY:Zed:+3003","mode":3})");
    ASSERT_EQ(added.status, 200) << added.raw;
    EXPECT_EQ(added.body.value("status", -1), 0);
    EXPECT_EQ(added.body.value("text", ""), "Done");
    // The command answers with the path of a file that holds the result, so the entry itself is
    // looked for in that file.
    EXPECT_EQ(admin("get-sms phone_number +3003^|^"), "/var/run/RESPONSE_FILE");
    EXPECT_NE(file("/var/run/RESPONSE_FILE").find("Zed"), std::string::npos);

    const Call no_action = call("POST", "/api/v1/triggers", R"({"text":"NOSUCH:x","mode":3})");
    EXPECT_EQ(no_action.status, 422) << no_action.raw;
    EXPECT_EQ(no_action.body.value("status", -1), 610);
    EXPECT_EQ(no_action.body.value("error", ""), "Invalid Action Trigger");

    // The same text worked with mode 3 above, so the mode alone leads to 611.
    const Call no_broadcast = call("POST", "/api/v1/triggers", R"({"text":"ADDENTRY:Zed:+3003","mode":2})");
    EXPECT_EQ(no_broadcast.status, 422) << no_broadcast.raw;
    EXPECT_EQ(no_broadcast.body.value("status", -1), 611);
    EXPECT_TRUE(request_files().empty());
}

TEST_F(ApiThroughWebServer, AReceivedSmsIsCountedFetchedOnceAndNotAgain)
{
    constexpr const char* kFrom = "+15550004444";
    const std::string count_target = std::string("/api/v1/inbox/count?number=%2B15550004444");
    const std::string fetch_target = std::string("/api/v1/inbox?number=%2B15550004444");
    // The whole body is compared, so an extra field in the answer would fail the test as well.
    EXPECT_EQ(call("GET", count_target).body, json({{"count", 0}}));

    modemsim::SmsToModem sms;
    sms.from = kFrom;
    sms.text = "hello inbox & more";
    ASSERT_TRUE(sim_.deliver(sms));
    // The SMS takes a while to arrive, so the count is polled. Counting does not mark a message as
    // read, which is why asking again and again leaves it there for the fetch below.
    ASSERT_TRUE(unit_test::wait_until([&] { return call("GET", count_target).body.value("count", 0) == 1; },
                                      end_to_end::kJobSeconds))
        << file(end_to_end::kVaultdOutput);

    const Call fetched = call("GET", fetch_target + "&limit=5");
    ASSERT_EQ(fetched.status, 200) << fetched.raw;
    ASSERT_EQ(fetched.body["messages"].size(), 1u) << fetched.raw;
    const json& message = fetched.body["messages"][0];
    EXPECT_EQ(message.value("sender", ""), kFrom);
    EXPECT_EQ(message.value("text", ""), "hello inbox & more");
    EXPECT_EQ(message.value("modem", -1), 0);
    EXPECT_EQ(message.value("encoding", -1), 0);
    EXPECT_EQ(message.value("date", "").size(), 8u);
    EXPECT_EQ(message.value("time", "").size(), 8u);

    // The fetch above used the message up: a second one finds an empty list, and the count is back
    // to 0.
    EXPECT_EQ(call("GET", fetch_target).body, json({{"messages", json::array()}}));
    EXPECT_EQ(call("GET", count_target).body, json({{"count", 0}}));

    // The XML form of the polling interface, text percent-encoded.
    sms.text = "second one";
    ASSERT_TRUE(sim_.deliver(sms));
    ASSERT_TRUE(unit_test::wait_until([&] { return call("GET", count_target).body.value("count", 0) == 1; },
                                      end_to_end::kJobSeconds));
    // Bob fetches what alice has counted. Received SMS are shared between the users, unlike the
    // status of sent messages, and after his fetch her count drops to 0 too.
    const Call xml = call("GET", fetch_target, {}, "bob", "bob-pass", {"Accept: application/xml"});
    ASSERT_EQ(xml.status, 200);
    EXPECT_EQ(xml.content_type.rfind("application/xml", 0), 0u);
    EXPECT_EQ(xml.raw.rfind("<Response_End>1</Response_End>\r\n<Unread_Available>1</Unread_Available>\r\n"
                            "<Msg_Count>01</Msg_Count>\r\n",
                            0),
              0u)
        << xml.raw;
    EXPECT_NE(xml.raw.find("<SenderNumber>+15550004444</SenderNumber>"), std::string::npos);
    // The space comes back as "%20" here, while the JSON form above returned its "&" and spaces
    // unchanged.
    EXPECT_NE(xml.raw.find("<Message>second%20one</Message>"), std::string::npos);
    EXPECT_EQ(call("GET", count_target).body, json({{"count", 0}}));
}

TEST_F(ApiThroughWebServer, BadInputIsRefusedInJsonAndNothingIsQueued)
{
    // Both counts are taken before the first bad call, to be compared once all of them have been
    // refused.
    const long store_before = status_file_size();
    const std::size_t network_before = network_count();
    // 1387 characters, one more than the nine parts of 154 that the long message in the test above
    // fills.
    const std::string long_text(9 * 154 + 1, 'y');
    std::string many = "[";
    // Makes ["+10","+11", and so on up to "+1999"], with a comma before each number but the first.
    // All 1000 differ, so dropping duplicates could not bring the list under the limit.
    for (int i = 0; i < 1000; ++i)
        many += std::string(i ? "," : "") + "\"+1" + std::to_string(i) + "\"";
    many += "]";
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::string body;
        int status;
    };
    // Many of the rows are the valid {"to":["+1"],"text":"x"} with one thing wrong, so a change
    // that makes that basic message invalid would let them pass for the wrong reason. Ranges are
    // tried just outside their ends, such as priority 0 and 4 or encoding -1 and 3. The filter
    // "%27%25%22%7C" decodes to '%"| and is refused for its characters.
    const std::vector<Case> cases = {
        {"JSON that is an array", "POST", "/api/v1/messages", R"([1,2])", 400},
        {"JSON that is a text", "POST", "/api/v1/messages", R"("to")", 400},
        {"not JSON", "POST", "/api/v1/messages", "to=+1001", 400},
        {"text over the limit", "POST", "/api/v1/messages", R"({"to":["+1"],"text":")" + long_text + "\"}", 400},
        {"1000 recipients", "POST", "/api/v1/messages", R"({"to":)" + many + R"(,"text":"x"})", 400},
        {"number with letters", "POST", "/api/v1/messages", R"({"to":["+12ab"],"text":"x"})", 400},
        {"no recipient", "POST", "/api/v1/messages", R"({"text":"x"})", 400},
        {"encoding 3", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","encoding":3})", 400},
        {"encoding -1", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","encoding":-1})", 400},
        {"priority 0", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","priority":0})", 400},
        {"priority 4", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","priority":4})", 400},
        {"priority as text", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","priority":"3"})", 400},
        {"modem 9", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","modem":9})", 400},
        {"invalid UTF-8", "POST", "/api/v1/messages", "{\"to\":[\"+1\"],\"text\":\"a\xff\xfe\"}", 400},
        {"lone surrogate", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"\ud800"})", 400},
        {"euro sign without encoding 2", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"€"})", 400},
        {"group with separators", "POST", "/api/v1/messages", R"({"groups":["a^|^b"],"text":"x"})", 400},
        {"name standing for everyone", "POST", "/api/v1/messages", R"({"names":["__ALL__"],"text":"x"})", 400},
        {"unknown field", "POST", "/api/v1/messages", R"({"to":["+1"],"text":"x","prio":1})", 400},
        {"trigger mode 1", "POST", "/api/v1/triggers", R"({"text":"JOIN","mode":1})", 400},
        {"filter text with quotes and %", "GET", "/api/v1/inbox?text=%27%25%22%7C", "", 400},
        {"filter number with quotes", "GET", "/api/v1/inbox?number=%27+or+1%3D1", "", 400},
        {"filter date in another form", "GET", "/api/v1/inbox?start_date=2026-12-01", "", 400},
        {"limit 0", "GET", "/api/v1/inbox?limit=0", "", 400},
        {"limit -1", "GET", "/api/v1/inbox?limit=-1", "", 400},
        {"limit not a number", "GET", "/api/v1/inbox?limit=ten", "", 400},
        {"id not a number", "GET", "/api/v1/messages/abc", "", 400},
        {"id with a sign", "GET", "/api/v1/messages/-5", "", 400},
        {"id too large", "GET", "/api/v1/messages/99999999999999", "", 400},
        {"unknown call", "GET", "/api/v1/outbox", "", 404},
        {"wrong method", "DELETE", "/api/v1/messages", "", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Call refused = call(c.method, c.target, c.body);
        EXPECT_EQ(refused.status, c.status) << refused.raw;
        // This holds for the unknown call and the wrong method too: a client can count on a JSON
        // object with "error" in it whatever the status.
        EXPECT_TRUE(refused.body.is_object() && refused.body.contains("error")) << refused.raw;
    }

    // Quotes and "%" in a well-formed filter only match nothing.
    const Call quoted = call("GET", "/api/v1/inbox/count?text=it%27s+100%25");
    EXPECT_EQ(quoted.status, 200) << quoted.raw;
    EXPECT_EQ(quoted.body, json({{"count", 0}}));

    // 10 MB: the web server refuses it before reading it, in the same form.
    const Call huge = call("POST", "/api/v1/messages", {}, "alice", "alice-pass",
                           {"Content-Type: application/json", "Content-Length: 10485760"});
    // Only the header announces the 10 MB and no body follows, so an answer can come only if the
    // server does not wait for the rest.
    EXPECT_EQ(huge.status, 413) << huge.raw;
    EXPECT_TRUE(huge.body.contains("error")) << huge.raw;
    // This body of 70000 bytes is really sent, so it tests the limit with data that arrives and
    // not just with an announced length.
    const Call body_over = call("POST", "/api/v1/messages", std::string(70000, ' '));
    EXPECT_EQ(body_over.status, 413) << body_over.raw;
    EXPECT_TRUE(body_over.body.contains("error")) << body_over.raw;

    // Input refused for its form adds no status record, unlike a wrong password, which is recorded
    // under an id.
    EXPECT_EQ(status_file_size(), store_before);
    EXPECT_TRUE(request_files().empty());
    EXPECT_EQ(network_count(), network_before);

    // The unit keeps answering.
    const Call after = send({{"to", {"+2601"}}, {"text", "still here"}});
    EXPECT_EQ(after.status, 202) << after.raw;
    ASSERT_TRUE(wait_for_network(network_before + 1)) << diagnostics();
}

TEST_F(ApiThroughWebServer, EveryCallIsLoggedWithoutItsPassword)
{
    const Call sent = send({{"to", {"+2701"}}, {"text", "logged"}});
    ASSERT_EQ(sent.status, 202);
    const std::string id = std::to_string(sent.body["id"].get<std::uint32_t>());
    // The password is part of the address here, so a log that copied the whole target instead of
    // the path would give it away.
    call("GET", "/api/sendsms?username=alice&password=secret-in-query&to=%2B2702&text=x", {}, "", "");
    call("GET", "/api/v1/messages/" + id);
    std::string log;
    // Waits for the line of the last call. The id behind the slash occurs only there, as the first
    // call's path ends at "messages".
    ASSERT_TRUE(unit_test::wait_until([&] {
        log = file(kSendLog);
        return log.find("/api/v1/messages/" + id) != std::string::npos;
    })) << log;
    EXPECT_NE(log.find("[alice] : POST /api/v1/messages : 202 : MSG ID " + id + " Request Received\n"), std::string::npos)
        << log;
    // The match stops before the id, which this call's answer would have to supply. The line also
    // shows that a refused call is logged under the name it gave.
    EXPECT_NE(log.find("[alice] : GET /api/sendsms : 401 : MSG ID "), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-in-query"), std::string::npos) << log;
    // This password went out in the Authorization header of the other two calls, so the log is
    // checked for both ways of sending one.
    EXPECT_EQ(log.find("alice-pass"), std::string::npos) << log;
}

} // namespace
