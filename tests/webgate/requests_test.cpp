// Reading requests and deciding on them: page arguments, forms, cookies,
// uploads, which pages and commands a session may use, and the send request
// the send form writes.
#include <gtest/gtest.h>

#include "command_path.h"
#include "http_request.h"
#include "page_adapter.h"
#include "session_store.h"

namespace {

using namespace webgate;

TEST(PageArguments, QueryIsSplitAtAmpersandsAndDecodedInOrder)
{
    const auto args = page_arguments("7&[null]&11&5");
    ASSERT_TRUE(args);
    // "[null]" is passed through as plain text; the splitter gives it no meaning of its own.
    EXPECT_EQ(*args, (std::vector<std::string>{"7", "[null]", "11", "5"}));

    const auto decoded = page_arguments("7&Ann*^*Lee&%2B1555%20x&+44");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<std::string>{"7", "Ann*^*Lee", "+1555 x", "+44"}));   // "+" stays "+"
    // An empty query means no arguments at all, not one empty argument. An empty piece between two
    // ampersands does count, so later arguments keep their positions.
    EXPECT_EQ(page_arguments("")->size(), 0u);
    EXPECT_EQ(page_arguments("7&&1")->at(1), "");
}

TEST(PageArguments, UnfitQueriesAreRefused)
{
    // Ten arguments are the most allowed: this query passes, and the same one with "&11" added is
    // refused below.
    const std::string ten = "1&2&3&4&5&6&7&8&9&10";
    EXPECT_TRUE(page_arguments(ten));
    // In order: a NUL, a cut-off escape, an escape that is not hexadecimal, a parent path both
    // escaped and plain, a line feed and a DEL. The control characters and the first path appear
    // only after decoding, so the check has to look at the decoded text.
    const char* refused[] = {"7&%00", "7&ab%0", "7&%zz", "7&..%2F..%2Fetc", "7&../x", "7&a%0Ab", "7&%7F"};
    for (const char* query : refused)
        EXPECT_FALSE(page_arguments(query)) << query;
    EXPECT_FALSE(page_arguments(ten + "&11"));
    // Together with the next line this fixes the longest argument at 200 characters.
    EXPECT_FALSE(page_arguments("7&" + std::string(201, 'a')));
    EXPECT_TRUE(page_arguments("7&" + std::string(200, 'a')));
}

TEST(Forms, FieldsCookiesAndMultipartParts)
{
    // Unlike in page arguments, "+" means a space here. Fields are split before decoding, so
    // "a%26b%3Dc" stays one value, "a&b=c". Of two fields with the same name the first one counts.
    const auto fields = form_fields("username=ann+lee&password=a%26b%3Dc&empty=&username=second");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("username"), "ann lee");
    EXPECT_EQ(fields->at("password"), "a&b=c");
    EXPECT_EQ(fields->at("empty"), "");
    EXPECT_FALSE(form_fields("a=%00"));

    EXPECT_EQ(cookie_value("a=1; quillon_session=abc; b=2", "quillon_session"), "abc");
    // The cookie's whole name must match, not just its end.
    EXPECT_EQ(cookie_value("xquillon_session=abc", "quillon_session"), "");

    const std::string boundary = multipart_boundary("multipart/form-data; boundary=----B42");
    EXPECT_EQ(boundary, "----B42");
    // A delimiter line is "--" followed by the boundary, hence six dashes here against four in the
    // boundary itself.
    const std::string body = "------B42\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nT1\r\n"
                             "------B42\r\nContent-Disposition: form-data; name=\"csvfile\"; filename=\"b.csv\"\r\n"
                             "Content-Type: text/csv\r\n\r\nAnn,Lee,+1555\r\nBo,,+1666\r\n\r\n------B42--\r\n";
    const auto parts = multipart_parts(body, boundary);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].content, "T1");
    EXPECT_EQ((*parts)[1].filename, "b.csv");
    // The line end just before a delimiter belongs to the delimiter. The file's own last line end
    // is therefore kept and only the second one removed.
    EXPECT_EQ((*parts)[1].content, "Ann,Lee,+1555\r\nBo,,+1666\r\n");
    // Dropping 20 bytes removes the 15 of the closing delimiter with its line ends and 5 of the
    // file, as in an upload that broke off. It is refused as a whole instead of giving the parts
    // read so far.
    EXPECT_FALSE(multipart_parts(body.substr(0, body.size() - 20), boundary));
    EXPECT_FALSE(multipart_parts("garbage", boundary));
}

TEST(PageAccess, SmsUsersOpenOnlyTheirPagesAndTheirOwnId)
{
    EXPECT_TRUE(page_allowed("/smsSend.html", kLevelSmsUser));
    EXPECT_TRUE(page_allowed("/smsInbox.html", kLevelSmsUser));
    EXPECT_TRUE(page_allowed("/smsSent.html", kLevelSmsUser));
    EXPECT_FALSE(page_allowed("/smsPhone.html", kLevelSmsUser));
    EXPECT_FALSE(page_allowed("/smsGroups.html", kLevelSmsUser));
    EXPECT_TRUE(page_allowed("/smsGroups.html", kLevelAdmin));
    EXPECT_TRUE(page_takes_user_id("/smsPhone.html"));
    // Whether a page takes a user id depends on the page alone; no session level is passed.
    EXPECT_FALSE(page_takes_user_id("/home.html"));

    // In order: a climb out of the directory, a subdirectory, another extension, an empty name, an
    // escape and a missing leading slash. A template is named by one plain file name directly
    // below the root.
    for (const char* script : {"/../etc/passwd.html", "/a/b.html", "/x.htm", "/.html", "/sms%2e.html", "smsPhone.html"})
        EXPECT_FALSE(template_of(script)) << script;
}

TEST(PageAccess, EveryArgumentReachesPagesmithAsOneWordInItsPlace)
{
    Session session;
    // The id appears in none of the expected command lines, so a plan that passed it on to the
    // program would fail the comparison.
    session.id = 7;
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> words;
    };
    // Arguments are told apart by position only. An empty one becomes "[null]" to hold its place,
    // and each space becomes "*^*" so that it stays one word; a single space therefore gives
    // "*^*". Text already in that form is left unchanged.
    const Case cases[] = {
        {{"", "11", "5"}, {"[null]", "11", "5"}},               // no search text: the start stays second
        {{"Ann Lee", "1", "5"}, {"Ann*^*Lee", "1", "5"}},       // a space would split the search text
        {{"2", ""}, {"2", "[null]"}},
        {{"Ann*^*Lee", "[null]", " "}, {"Ann*^*Lee", "[null]", "*^*"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const PageRunPlan plan = page_run_plan("/var/www/smsPhone.html", c.arguments, session);
        // The program and the template path always come first; with no arguments they are the
        // whole command line.
        std::vector<std::string> expected = {kPagesmith, "/var/www/smsPhone.html"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(plan.argv, expected);
    }
}

TEST(CommandRoutes, SmsUsersRelayNothingAndAdministratorsOnlyKnownWords)
{
    // The first word of a command decides its route, and these three show one command for each
    // destination an administrator can reach.
    EXPECT_EQ(command_route("add-sms phone_book Ann^|^+1555^|^^|^", kLevelAdmin), CommandRoute::session_client);
    EXPECT_EQ(command_route("save-address-book ^|^", kLevelAdmin), CommandRoute::dispatchd);
    EXPECT_EQ(command_route("clear-inbox 1", kLevelAdmin), CommandRoute::clear_inbox);
    // Two of these are the very commands accepted above, so here it is the user's level that
    // refuses them.
    for (const char* command : {"add-sms phone_book Ann^|^+1555^|^^|^", "get-sms phone_book 1^|^", "clear-inbox 1"})
        EXPECT_EQ(command_route(command, kLevelSmsUser), CommandRoute::refused) << command;
    for (const char* command : {"send-sms /etc/passwd", "CSVFILE", "set something", "", "reboot now"})
        EXPECT_EQ(command_route(command, kLevelAdmin), CommandRoute::refused) << command;
    // The length of 10 is given so that the NUL and the "x" after it are part of the command;
    // without it the string would end at the NUL.
    EXPECT_EQ(command_route(std::string("get-sms \0x", 10), kLevelAdmin), CommandRoute::refused);
    EXPECT_EQ(command_route("get-sms " + std::string(5000, 'a'), kLevelAdmin), CommandRoute::refused);
}

TEST(SendRequest, TextFormHasTheSevenFieldsInTheChosenEncoding)
{
    SendForm form;
    form.user = "alice";
    form.text = "Hi there";
    form.numbers = {"+15551234567"};
    form.names = {"Bob Lee"};
    form.groups = {"friends"};
    // The third field is the length of the text, 8 for "Hi there". Each list gives its own length
    // with separators counted: 12 characters of number and 3 of "^|^" make 15, and "0^|^Bob
    // Lee^|^" makes 14.
    EXPECT_EQ(*send_request_text(form, nullptr),
              "alice)|(0)|(8)|(Hi there)|(NUMBER:15:+15551234567^|^)|(NAME:14:0^|^Bob Lee^|^)|(GROUP:10:friends^|^");

    form.encoding = 2;
    // As UTF-16 this is 0048, 00E9, D83D and DE00. The length field counts the hexadecimal digits,
    // four units of four, so it says 16 and not the number of characters.
    form.text = "H\xc3\xa9\xf0\x9f\x98\x80";   // H, e acute, an emoji (two UTF-16 units)
    // An empty list keeps its field, with length 0, so the request still has seven.
    form.names.clear();
    form.groups.clear();
    EXPECT_EQ(*send_request_text(form, nullptr),
              "alice)|(2)|(16)|(004800E9D83DDE00)|(NUMBER:15:+15551234567^|^)|(NAME:0:)|(GROUP:0:");
}

TEST(SendRequest, UnfitFormsAreRefusedWithAReason)
{
    SendForm good;
    good.text = "x";
    good.numbers = {"+1555"};
    struct Case {
        const char* what;
        void (*change)(SendForm&);
    };
    // Every change breaks one rule of a plain form. The UTF-8 rows cover a sequence cut short, a
    // lead byte past the Unicode range, an encoded surrogate and an overlong form: C1 81 would
    // decode to 0x41, the letter A, which has to be written as one byte. The separator rows matter
    // because names and groups are written into the request unescaped, where such text would shift
    // the fields.
    const Case cases[] = {
        {"no recipient", [](SendForm& f) { f.numbers.clear(); }},
        {"empty text", [](SendForm& f) { f.text.clear(); }},
        {"letters in a number", [](SendForm& f) { f.numbers = {"+1555abc"}; }},
        {"separator in a name", [](SendForm& f) { f.names = {"a^|^b"}; }},
        {"section separator in a group", [](SendForm& f) { f.groups = {"a)|(b"}; }},
        {"beyond ASCII", [](SendForm& f) { f.text = "caf\xc3\xa9"; }},
        {"broken UTF-8", [](SendForm& f) { f.encoding = 2; f.text = "\xc3"; }},
        {"beyond U+10FFFF", [](SendForm& f) { f.encoding = 2; f.text = "\xf5\x9f\x98\x80"; }},
        {"UTF-8 of a surrogate", [](SendForm& f) { f.encoding = 2; f.text = "\xed\xa0\x80"; }},
        {"overlong A", [](SendForm& f) { f.encoding = 1; f.text = "\xc1\x81"; }},
        {"priority 4", [](SendForm& f) { f.priority = 4; }},
        {"modem 9", [](SendForm& f) { f.modem = 9; }},
        {"overlong text", [](SendForm& f) { f.text = std::string(1601, 'a'); }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so one change cannot hide behind another.
        SendForm form = good;
        c.change(form);
        std::string error;
        EXPECT_FALSE(send_request_text(form, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // With true, commas, semicolons and line ends all separate, and empty pieces are dropped. With
    // false a comma belongs to the entry, as in "Lee, Ann", and the line end separates.
    EXPECT_EQ(split_list(" +1555, +1666;\n\n+1777 ", true), (std::vector<std::string>{"+1555", "+1666", "+1777"}));
    EXPECT_EQ(split_list("Lee, Ann\nBo", false), (std::vector<std::string>{"Lee, Ann", "Bo"}));
}

} // namespace
