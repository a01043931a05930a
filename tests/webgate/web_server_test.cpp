// The web front through the unit's real web server: what a browser, a forged
// request or a flood gets back. Every refusal is a clear 4xx answer (or the
// log-in page's own message), changes nothing, and the server keeps serving.
#include <filesystem>

#include <gtest/gtest.h>

#include "files.h"
#include "http_client.h"
#include "session_store.h"

namespace {

using namespace webgate_test;

// The tests send plain requests with http_request, or log in first through admin() or web_log_in
// and reuse the cookie header, session id and request token that the WebLogin carries. The second
// account is made once, before the first test, and the fixture resets nothing between tests, so
// sessions and lock-outs outlive the test that caused them. Answers are judged by status, Location
// header and body, and where a refused request might leave something behind, the files on the unit
// are looked at too.
class WebServerTest : public ::testing::Test {
protected:
    // The password is "bob pass" with a space, which the log-in form later sends as "bob+pass".
    // The shell gives a pipeline the exit status of its last command, so the 0 here is that of
    // webgate-passwd.
    static void SetUpTestSuite()
    {
        // An SMS user beside the administrator.
        ASSERT_EQ(std::system("printf 'bob pass\\n' | webgate-passwd bob"), 0);
    }

    WebLogin admin()
    {
        // A failed log-in is recorded but does not stop the calling test: it goes on with an empty
        // WebLogin, so later failures in the same test may only follow from this one.
        auto login = web_log_in("admin", admin_password());
        EXPECT_TRUE(login);
        return login.value_or(WebLogin{});
    }

    static void expect_still_serving()
    {
        // A fatal ASSERT in here ends only this function, not the test that called it.
        const auto page = http_request("GET", "/login.html");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
};

TEST_F(WebServerTest, LogInGivesASessionCookieAndPagesNeedOne)
{
    const auto page = http_request("GET", "/home.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 303);
    EXPECT_EQ(page->header("Location"), "/login.html");

    // Posted by hand rather than through web_log_in, so that the cookie's attributes can be read
    // in the raw head. The password goes into the form unescaped, so it must not contain
    // characters that form encoding changes, such as "&" or "+".
    const auto answer = http_request("POST", "/login.gate", "Content-Type: application/x-www-form-urlencoded\r\n",
                                     "username=admin&password=" + admin_password());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 303);
    EXPECT_NE(answer->head.find("quillon_session="), std::string::npos);
    EXPECT_NE(answer->head.find("; Path=/; HttpOnly; SameSite=Strict"), std::string::npos);

    const WebLogin login = admin();
    const auto home = http_request("GET", "/home.html", login.cookie_header);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_NE(home->body.find("<title>Home"), std::string::npos);
    EXPECT_NE(home->header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    // Static files need no session.
    const auto style = http_request("GET", "/quillon.css");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->status, 200);
}

TEST_F(WebServerTest, BadPageRequestsAreRefused)
{
    const WebLogin login = admin();
    struct Case {
        std::string target;
        int status;
    };
    // The smsPhone rows carry the caller's own session id, so the refusal comes from the arguments
    // after it: "%00" decodes to a zero byte, "..%2F..%2Fetc%2Fpasswd" to "../../etc/passwd", and
    // the last of them has eleven arguments counting the id.
    const Case cases[] = {
        {"/smsPhone.html?" + login.id + "&%00&1&5", 400},
        {"/smsPhone.html?" + login.id + "&..%2F..%2Fetc%2Fpasswd&1&5", 400},
        {"/smsPhone.html?" + login.id + "&../x&1&5", 400},
        {"/smsPhone.html?" + login.id + "&" + std::string(300, 'a') + "&1&5", 400},
        {"/smsPhone.html?" + login.id + "&1&2&3&4&5&6&7&8&9&10", 400},
        {"/noSuchPage.html", 404},
        {"/../../etc/passwd", 404},
        {"/lighttpd.conf", 403},
    };
    for (const auto& c : cases) {
        const auto answer = http_request("GET", c.target, login.cookie_header);
        ASSERT_TRUE(answer) << c.target;
        EXPECT_EQ(answer->status, c.status) << c.target;
    }
    // Another session's id in the page's arguments.
    const auto other = http_request("GET", "/smsPhone.html?12345&[null]&1&5", login.cookie_header);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 303);
    // rfind with position 0 matches only at the start, so this is a prefix test and lets a query
    // follow the page's name.
    EXPECT_EQ(other->header("Location").rfind("/accessError.html", 0), 0u);
    expect_still_serving();
}

TEST_F(WebServerTest, ForgedAndExpiredCookiesLeadToTheLogInPage)
{
    // The made-up key has the right length of 32, so it is turned away because no session has it
    // and not for its form.
    const auto forged = http_request("GET", "/home.html", "Cookie: quillon_session=" + std::string(32, 'a') + "\r\n");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 303);
    EXPECT_EQ(forged->header("Location"), "/login.html");

    const WebLogin login = admin();
    // Thirty idle minutes later: the stored last request is moved back.
    std::string store;
    ASSERT_TRUE(quillon::read_file(webgate::kSessionStore, store));
    // The key is the 32 characters after the first "=" of the cookie header, the same text that
    // starts the session's fields in the store.
    const std::string key = login.cookie_header.substr(login.cookie_header.find('=') + 1, 32);
    const auto line = store.find(key);
    ASSERT_NE(line, std::string::npos);
    std::size_t field = line;
    // Each pass moves just behind the next space, so four passes lead from the key to the fifth
    // field: in "K b c d e " from K to e. That field holds the last request's time and is replaced
    // up to the space that ends it.
    for (int i = 0; i < 4; ++i)
        field = store.find(' ', field) + 1;
    // 31 minutes are 1860 seconds, one minute past the idle limit. The rest of the store is
    // written back unchanged, so other sessions survive.
    store.replace(field, store.find(' ', field) - field, std::to_string(std::time(nullptr) - 31 * 60));
    ASSERT_TRUE(quillon::write_file(webgate::kSessionStore, store, 0600));
    const auto expired = http_request("GET", "/home.html", login.cookie_header);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 303);
    EXPECT_EQ(expired->header("Location"), "/login.html");
}

TEST_F(WebServerTest, CommandsNeedTheTokenTheSiteAndTheRight)
{
    const WebLogin login = admin();
    // Decodes to "add-sms phone_book Eve^|^+1555^|^^|^", a well-formed command, so a refusal below
    // is due to what the case names and not to the command's form.
    const std::string command = "command=add-sms+phone_book+Eve^|^%2B1555^|^^|^";
    struct Case {
        const char* what;
        std::string headers;
        std::string form;
        int status;
    };
    // Each row spoils one thing and keeps the others right. The two cross-site rows, for example,
    // have a valid cookie and token, so only the added header can cause the 403.
    const Case cases[] = {
        {"no token", login.cookie_header, command, 403},
        {"wrong token", login.cookie_header, "token=" + std::string(32, 'b') + "&" + command, 403},
        {"another site", login.cookie_header + "Origin: http://elsewhere.test\r\n", "token=" + login.token + "&" + command,
         403},
        {"a cross-site fetch", login.cookie_header + "Sec-Fetch-Site: cross-site\r\n",
         "token=" + login.token + "&" + command, 403},
        {"no session", "", "token=" + login.token + "&" + command, 403},
        {"a word no page sends", login.cookie_header, "token=" + login.token + "&command=send-sms+/etc/passwd", 403},
    };
    for (const auto& c : cases) {
        const auto answer = http_request("POST", "/command.gate",
                                         c.headers + "Content-Type: application/x-www-form-urlencoded\r\n", c.form);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
    }

    // An SMS user may not use the administrator's commands.
    const auto user = web_log_in("bob", "bob+pass");
    ASSERT_TRUE(user);
    // Bob sends his own valid cookie and token, which leaves his level as the only reason to
    // refuse. The body is compared as well, because a bad token also gives 403.
    const auto refused = post_form(*user, "/command.gate", "token=" + user->token + "&" + command);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "ERROR: command not allowed\n");
    const auto page = http_request("GET", "/smsGroups.html?" + user->id + "&1", user->cookie_header);
    ASSERT_TRUE(page);
    // A page that the user may not see answers with a redirect, not with the 403 that a command
    // gets.
    EXPECT_EQ(page->header("Location").rfind("/accessError.html", 0), 0u);
}

// No dispatchd runs in this unit: a send request it never takes must not be
// reported as sent, nor left behind.
TEST_F(WebServerTest, SendFormRefusesWhatItCannotSendAndSaysSo)
{
    const WebLogin login = admin();
    // Holds neither token nor numbers, so each case below can add or leave out either one.
    const std::string fields = "&encoding=0&priority=2&modem=0&text=Hi";
    struct Case {
        const char* what;
        std::string form;
        int status;
        const char* says;
    };
    // The last row is the only one with nothing wrong in the form. It gets as far as handing the
    // request over, and so fails with 502 instead of a 4xx status.
    const Case cases[] = {
        {"no recipient", "token=" + login.token + fields, 400, "ERROR: Give at least one recipient."},
        {"letters in a number", "token=" + login.token + fields + "&numbers=%2B1555abc", 400,
         "ERROR: Not a telephone number: +1555abc"},
        {"no token", "numbers=%2B1555" + fields, 403, "ERROR: missing or wrong request token"},
        {"nobody takes it", "token=" + login.token + fields + "&numbers=%2B1555", 502,
         "ERROR: the unit did not take the request"},
    };
    for (const auto& c : cases) {
        const auto answer = post_form(login, "/send.gate", c.form);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(answer->body, std::string(c.says) + "\n") << c.what;
    }
    // The 502 case matters most here: its request was complete, and no file whose name starts with
    // "websms" may stay in /tmp after it.
    for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        EXPECT_NE(entry.path().filename().string().rfind("websms", 0), 0u) << entry.path();
}

TEST_F(WebServerTest, OversizedAndBinaryUploadsAreRefusedAndStoreNothing)
{
    const WebLogin login = admin();
    const std::string boundary = "----quillon";
    // Builds a two-part form, the token first and the file second. The blank line ends each part's
    // headers, and the boundary with two more dashes ends the form, so the content must not
    // contain the boundary line itself.
    const auto upload = [&](const std::string& content) {
        const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" +
                                 login.token + "\r\n--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"csvfile\"; filename=\"a.csv\"\r\n\r\n" +
                                 content + "\r\n--" + boundary + "--\r\n";
        return http_request("POST", "/csvimport.gate",
                            login.cookie_header + "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n",
                            body);
    };
    const auto huge = upload(std::string(50 * 1024 * 1024, 'x'));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);

    std::string garbage;
    // 7919 is odd, so the low byte runs through all 256 values every 256 steps, starting 0x00,
    // 0xef. The 4096 bytes hold 16 such rounds, zero bytes included, and are the same on every
    // run.
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<char>((i * 7919) & 0xff));
    const auto binary = upload(garbage);
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->status, 400);

    std::string stored;
    // The result of the read is not checked: a missing file is as good as an empty one here.
    quillon::read_file("/var/run/AddressBook.csv", stored);
    EXPECT_EQ(stored, "");
    expect_still_serving();
}

TEST_F(WebServerTest, ALogInFloodIsCutOffWithoutSayingWhatWasWrong)
{
    // From an address of its own, so the other tests can still log in.
    const char* flooder = "127.0.0.9";
    const auto attempt = [&](const std::string& password) {
        return http_request("POST", "/login.gate", "Content-Type: application/x-www-form-urlencoded\r\n",
                            "username=admin&password=" + password, flooder);
    };
    // The tenth wrong guess is still answered with "failed"; the lock shows from the eleventh
    // attempt on.
    for (int i = 0; i < 10; ++i) {
        const auto answer = attempt("guess" + std::to_string(i));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->header("Location"), "/login.html?failed") << i;
    }
    // Now even the right password is turned away, at once.
    const auto locked = attempt(admin_password());
    ASSERT_TRUE(locked);
    // The right password gets the same answer as a wrong one would, so a locked-out caller cannot
    // tell that it has found it.
    EXPECT_EQ(locked->header("Location"), "/login.html?locked");
    const auto page = http_request("GET", "/login.html?locked");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Too many failed log-ins"), std::string::npos);
    // Other addresses are not locked out.
    EXPECT_TRUE(web_log_in("admin", admin_password()));
    expect_still_serving();
}

} // namespace
