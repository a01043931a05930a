// The inbox and sent-message pages as the web server renders them: the real
// pagesmith against the real vaultd and the unit's outbox store, and against
// a stand-in inbox service that answers late, never, or with forged replies
// and broken result files.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

#include "book_harness.h"
#include "byteorder.h"
#include "files.h"
#include "session_file.h"
#include "unit_test_support.h"

using namespace pagesmith_test;

namespace {

// The tests write messages straight into these two databases, past the programs that normally fill
// them.
constexpr const char* kInboxDb = "/var/Inbox/Inbox.db";
constexpr const char* kOutboxDb = "/var/Outbox/outbox.db";
constexpr const char* kDateFormat = "/var/config/date_format";
// Requests arrive on the first path, and replies go to the second, which is the same for every
// page. Two pages waiting at once therefore share one reply address, the case
// TwoPagesAtOnceEachGetTheirOwnAnswer covers.
constexpr const char* kInboxSocket = "/var/run/INBOXSQL_HTML_CM";
constexpr const char* kInboxReply = "/var/run/INBOXSQL_HTML_CM_TEMP";

const std::string kHeading = "<p class=\"heading\">SMS Services >> Inbox</p>\n";
// Also the expected page when a reply is refused or its result file holds no usable record.
const std::string kInboxEmpty = kHeading + "<p class=\"message\">Inbox is Empty.</p>\n";

// The inbox shows the current local year in place of the one stored with the message, so the
// expected dates have to be computed at run time. tm_year counts from 1900.
std::string this_year()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900);
}

void sql(const char* database, const std::string& statement)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database, &db), SQLITE_OK);
    // A running daemon may hold the database locked for a moment; waiting up to five seconds keeps
    // that from failing the insert.
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int result = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
    // The message is copied before SQLite frees it, and a null pointer must not reach std::string.
    // The result is checked only after the database is closed, so a failed statement leaves no
    // handle open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message << "\n" << statement;
}

// A text as an SQL literal.
std::string quote(std::string text)
{
    // Each quote is doubled and the step of two passes over both. For "bo'b" the quote at 2
    // becomes a pair at 2 and 3, and the search goes on at 4; a smaller step would find the
    // inserted quote again without end.
    for (std::size_t at = 0; (at = text.find('\'', at)) != std::string::npos; at += 2)
        text.insert(at, 1, '\'');
    return "'" + text + "'";
}

// Display result files left in /var/tmp.
int result_files()
{
    int count = 0;
    // Tests expect 0 once a page is done, as proof that its result file was removed. A directory
    // that cannot be opened also counts as 0.
    if (DIR* dir = ::opendir("/var/tmp")) {
        while (dirent* e = ::readdir(dir))
            count += std::string(e->d_name).find("_display_") != std::string::npos;
        ::closedir(dir);
    }
    return count;
}

// Rows are numbered from 1 on each inbox page, unlike the address book, where they count through
// the whole listing. All texts are put in unchanged, so callers pass them already escaped.
std::string inbox_row(
    int row, const std::string& sender, const std::string& text, const std::string& date, const std::string& time)
{
    const std::string n = std::to_string(row);
    return row_start(row) +
        cell("<input type=\"text\" name=\"from" + n + "\" aria-label=\"From\" readonly value=\"" + sender + "\">") +
        cell("<textarea name=\"sms" + n + "\" aria-label=\"SMS\" rows=\"3\" cols=\"40\" readonly>" + text +
            "</textarea>") +
        cell(date) + cell(time) + "</tr>\n";
}

// The argument of cleanInbox is fixed at 1 here; the tests that compare with this text all ask for
// modem 1.
const std::string kInboxHead =
    "<table class=\"bar\">\n<tr><td class=\"normal\">Clear Inbox</td><td class=\"normal\"><input type=\"button\" "
    "class=\"button\" name=\"clear\" value=\"Clear\" onclick=\"cleanInbox(1)\"></td></tr>\n</table>\n"
    "<table class=\"list\">\n<tr class=\"head\">\n<th class=\"head\">From</th>\n<th class=\"head\">SMS</th>\n"
    "<th class=\"head\">Date</th>\n<th class=\"head\">Time</th>\n</tr>\n";

// vaultd runs only in tests that call start(). The others put a FakeInboxService on the socket in
// its place, or leave the socket without a listener to see the page give up.
class InboxPage : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        ASSERT_TRUE(quillon::write_file("/var/run/user_id", "id=7\n"));
    }
    void TearDown() override { vaultd_.stop(SIGKILL); }

    void start() { ASSERT_TRUE(start_vaultd(vaultd_)); }
    // The date is stored as year, month and day, with two digits each. Encoding 0 is plain text;
    // with 2 the text is a string of hex digits, four to a character.
    void store(int modem, const std::string& number, const std::string& date, const std::string& time,
        const std::string& text, int encoding = 0)
    {
        sql(kInboxDb,
            "insert into inbox values (" + std::to_string(modem) + ", " + quote(number) + ", " + quote(date) + ", " +
                quote(time) + ", " + quote(text) + ", '0', " + std::to_string(encoding) + ")");
    }
    std::string inbox(const std::string& modem, const std::string& start)
    {
        return render_tag("smsInbox.html", "webscript get_sms_inbox", {modem, start});
    }

    unit_test::Program vaultd_;
};

// The later date must come first although it was stored second, and the message of modem 2 must
// not appear. With encoding 2, "00480069" splits into 0048 and 0069 and becomes two character
// references.
TEST_F(InboxPage, MessagesShowWithTheUnitsDateFormatAndYear)
{
    start();
    ASSERT_TRUE(quillon::write_file(kDateFormat, "mm/dd/yyyy\n"));
    store(1, "+4470", "08/12/25", "10:11:12", "plain");
    store(1, "+4471", "08/12/26", "09:00:00", "00480069", 2);
    store(2, "+4472", "08/12/27", "09:00:00", "other modem");
    const std::string year = this_year();
    EXPECT_EQ(inbox("1", "1"),
        kHeading + kInboxHead + inbox_row(1, "+4471", "&#x0048;&#x0069;", "12/26/" + year, "09:00:00") +
            inbox_row(2, "+4470", "plain", "12/25/" + year, "10:11:12") + "</table>\n");
    // The page must have removed the result file it read its messages from.
    EXPECT_EQ(result_files(), 0);
    EXPECT_EQ(unit_test::file_content("/var/run/system_year"), year + "\n");
}

TEST_F(InboxPage, TheDateFollowsEachSetting)
{
    start();
    store(1, "+4470", "08/12/25", "10:11:12", "x");
    const std::string year = this_year();
    struct Case {
        std::string setting; // "-": no file
        std::string date;
    };
    // One stored date, 08/12/25, is shown under each setting. A line end after the format, with or
    // without a carriage return, is ignored. A missing file means day first, but an unknown or
    // empty setting leaves the date cell empty.
    for (const Case& c : std::vector<Case>{{"dd/mm/yyyy\n", "25/12/" + year}, {"yyyy-mm-dd", year + "-12-25"},
             {"mm/dd/yyyy\r\n", "12/25/" + year}, {"-", "25/12/" + year}, {"yyyy/mm/dd<", ""}, {"", ""}}) {
        if (c.setting == "-")
            quillon::remove_file(kDateFormat);
        else
            ASSERT_TRUE(quillon::write_file(kDateFormat, c.setting));
        const std::string page = inbox("1", "1");
        EXPECT_TRUE(has(page, "</textarea></td>\n" + cell(c.date) + cell("10:11:12"))) << c.setting << "\n" << page;
    }
}

TEST_F(InboxPage, SendersAndTextsAreEscaped)
{
    start();
    store(1, "<b>\"+1'", "08/12/25", "10:11:12", "</textarea><script>alert('x')</script>&amp;");
    // Encoding 2 promises hex digits, but this text has quotes round them. It must be shown as
    // escaped text, not decoded or copied raw. The time column is escaped as well.
    store(1, "+2", "08/12/24", "1<2>", "\"0048\"", 2);
    const std::string page = inbox("1", "1");
    EXPECT_TRUE(has(page, "readonly value=\"&lt;b&gt;&quot;+1&#039;\">")) << page;
    EXPECT_TRUE(
        has(page, "readonly>&lt;/textarea&gt;&lt;script&gt;alert(&#039;x&#039;)&lt;/script&gt;&amp;amp;</textarea>"))
        << page;
    EXPECT_TRUE(has(page, "readonly>&quot;0048&quot;</textarea>")) << page;
    EXPECT_TRUE(has(page, cell("1&lt;2&gt;"))) << page;
    EXPECT_FALSE(has(page, "<script>")) << page;
}

// The seconds rise with the message number, so the newest is 25. Start 11 skips ten of them, 25 to
// 16, and the page shows 15 down to 6.
TEST_F(InboxPage, AnInboxOfTwentyFivePagesByTen)
{
    start();
    for (int i = 1; i <= 25; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "10:00:%02d", i);
        store(1, "+44" + std::to_string(i), "08/12/25", time, "text " + std::to_string(i));
    }
    const std::string page = inbox("1", "11");
    // Newest first: the 11th newest is message 15.
    EXPECT_TRUE(has(page, "<textarea name=\"sms1\" aria-label=\"SMS\" rows=\"3\" cols=\"40\" readonly>text 15<"))
        << page;
    EXPECT_TRUE(has(page, "readonly>text 6<")) << page;
    // The brackets on both sides matter: a bare "text 5" could also match the beginning of a
    // longer number.
    EXPECT_FALSE(has(page, "readonly>text 5<")) << page;
    EXPECT_FALSE(has(page, "readonly>text 16<")) << page;
    EXPECT_TRUE(has(page, "Page 2 of 3")) << page;
    EXPECT_TRUE(has(page, "<a href=\"smsInbox.html?7&amp;1&amp;21\">3</a>")) << page;
    EXPECT_EQ(result_files(), 0);
}

TEST_F(InboxPage, AnEmptyInboxSaysSo)
{
    start();
    EXPECT_EQ(inbox("1", "1"), kInboxEmpty);
    store(1, "+4470", "08/12/25", "10:11:12", "x");
    // Three different reasons lead to the same message: no messages at all, a start past the
    // single one, and a modem without any.
    EXPECT_EQ(inbox("1", "11"), kInboxEmpty); // a start beyond the messages
    EXPECT_EQ(inbox("3", "1"), kInboxEmpty);
}

// A stand-in for the inbox service on its socket: each request gets the
// reply `answer` makes of it (none: no reply), after `delay` real seconds.
class FakeInboxService {
public:
    // The thread starts as soon as thread_ is initialised, so every member serve() uses must be
    // ready by then. Members are initialised in the order of their declaration, which is why
    // thread_ is declared last.
    FakeInboxService(std::function<std::optional<std::string>(const std::string&)> answer, double delay = 0)
        : listener_(kInboxSocket)
        , answer_(std::move(answer))
        , delay_(delay)
        , thread_([this] { serve(); })
    {
    }
    // The flag has to be set before the join, or the join would wait for ever. The thread sees it
    // after at most one receive timeout, or after the delay and reply it is busy with.
    ~FakeInboxService()
    {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy made under the lock, because the service thread may be adding a request at
    // the same time.
    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        while (!stop_) {
            // The short timeout is what lets the loop look at stop_ again when no request comes.
            const auto request = listener_.receive(0.05);
            if (!request)
                continue;
            // Requests end with a zero byte, which is cut off here so that tests can compare plain
            // text such as "display 1 1".
            const std::string text = request->substr(0, request->find('\0'));
            {
                // The lock covers only the push, so requests() does not have to wait through the
                // delay that follows.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(text);
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(delay_));
            // An empty optional sends nothing, whereas an empty string still sends a reply made of
            // the zero byte alone. The forged-reply test relies on that difference.
            if (const auto reply = answer_(text))
                listener_.reply(kInboxReply, *reply + std::string(1, '\0'));
        }
    }

    unit_test::UnixListener listener_;
    std::function<std::optional<std::string>(const std::string&)> answer_;
    double delay_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A result file is a run of records, each a four-byte length with the high byte first and then
// that many bytes. "1^|^+1" is six bytes long, so it is stored behind 00 00 00 06.
std::string result_record(const std::string& body)
{
    std::string out;
    quillon::append_be32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

TEST_F(InboxPage, NoAnswerInTimeIsTheBusyMessage)
{
    const std::string busy =
        kHeading + "<p class=\"message\">System is busy processing Inbox. Please retry after few secs...</p>\n";
    // A missing service and one that stays silent must look the same to the user.
    EXPECT_EQ(inbox("1", "1"), busy); // nobody on the socket
    FakeInboxService silent([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(inbox("1", "1"), busy);
    // Exactly one request was received: the page does not ask again when its wait runs out. The
    // request names the modem and then the start.
    EXPECT_EQ(silent.requests(), (std::vector<std::string>{"display 1 1"}));
}

// The files hold a valid record on purpose, so a page that did read one would show its message and
// fail the comparison.
TEST_F(InboxPage, AForgedReplyNeitherReadsNorDeletesOtherFiles)
{
    const std::string records = result_record("1^|^+4470^|^08/12/25^|^10:11:12^|^secret^|^0^|^0");
    ASSERT_TRUE(quillon::write_file("/var/run/secret", records));
    ASSERT_TRUE(quillon::write_file("/var/tmp/kept", records));
    ASSERT_EQ(::symlink("/var/run/secret", "/var/tmp/link"), 0);
    // The replies try a path outside /var/tmp, a link that leads out of it, a way out through
    // "..", a first field that is not a number, a missing path, a file that does not exist and an
    // empty reply. Each must look like an empty inbox.
    for (const std::string& reply :
        {std::string("1 /var/run/secret"), std::string("1 /var/tmp/link"), std::string("1 /var/tmp/../run/secret"),
            std::string("x /var/tmp/kept"), std::string("1"), std::string("1 /var/tmp/absent"), std::string("")}) {
        FakeInboxService forger([&](const std::string&) { return reply; });
        EXPECT_EQ(inbox("1", "1"), kInboxEmpty) << reply;
    }
    // The page normally deletes the result file it is given, so the targets must also survive with
    // their contents unchanged.
    EXPECT_EQ(unit_test::file_content("/var/run/secret"), records);
    EXPECT_EQ(unit_test::file_content("/var/tmp/kept"), records);
    EXPECT_TRUE(quillon::file_exists("/var/tmp/link"));
}

TEST_F(InboxPage, BrokenResultFilesShowWhatIsWholeAndNothingUnescaped)
{
    ASSERT_TRUE(quillon::write_file(kDateFormat, "dd/mm/yyyy"));
    const std::string year = this_year();
    struct Case {
        std::string file;
        std::string rows; // the rows shown, or "" for "Inbox is Empty."
    };
    const std::string good = result_record("1^|^+1^|^08/12/25^|^10:00:00^|^a^|^0^|^0");
    const std::string good_row = inbox_row(1, "+1", "a", "25/12/" + year, "10:00:00");
    // The first three files break after a good record: one whose length says 32 but has only 16
    // bytes left, a zero length, which ends the reading even with a good record behind it, and a
    // huge length with a single byte. The explicit size of 4 keeps std::string from stopping at
    // the first zero byte.
    for (const Case& c : std::vector<Case>{
             {good + result_record("1^|^+2^|^08/12/25^|^10:00:00^|^b").substr(0, 20), good_row},
             {good + std::string("\0\0\0\0", 4) + good, good_row},
             {good + std::string("\x7f\xff\xff\xff", 4) + "x", good_row},
             {result_record("1^|^+1^|^08/12/25^|^10:00:00^|^x^|^y<b>^|^0^|^2"),
                 inbox_row(1, "+1", "x^|^y&lt;b&gt;", "25/12/" + year, "10:00:00")},
             {result_record("1^|^+1^|^08/12/25^|^10:00:00^|^004^|^0^|^2"),
                 inbox_row(1, "+1", "004", "25/12/" + year, "10:00:00")},
             {result_record("1^|^+1^|^08/12/25^|^10:00:00^|^00480069^|^0^|^9"),
                 inbox_row(1, "+1", "00480069", "25/12/" + year, "10:00:00")},
             {result_record("1^|^+1^|^garbage^|^10:00:00^|^t^|^0^|^0"),
                 inbox_row(1, "+1", "t", "//" + year, "10:00:00")},
             {result_record("1^|^+1"), inbox_row(1, "+1", "", "//" + year, "")},
             {"", ""},
             {std::string("\0\0", 2), ""},
         }) {
        // The file is written anew for each case because the page removes it, as the last check of
        // the loop requires even for broken and empty files.
        ASSERT_TRUE(quillon::write_file("/var/tmp/inbox_display_t", c.file));
        FakeInboxService service([](const std::string&) { return std::string("1 /var/tmp/inbox_display_t"); });
        const std::string page = inbox("1", "1");
        if (c.rows.empty())
            EXPECT_EQ(page, kInboxEmpty) << testing::PrintToString(c.file);
        else
            EXPECT_EQ(page, kHeading + kInboxHead + c.rows + "</table>\n") << testing::PrintToString(c.file);
        EXPECT_FALSE(quillon::file_exists("/var/tmp/inbox_display_t"));
    }
}

TEST_F(InboxPage, TwoPagesAtOnceEachGetTheirOwnAnswer)
{
    // The service answers each request with a file naming the start asked
    // for, late enough that the second page asks while the first waits.
    FakeInboxService slow(
        [](const std::string& request) {
            // The start is the last word of the request, so the file name and the message text
            // both tell which request an answer belongs to.
            const std::string start = request.substr(request.rfind(' ') + 1);
            const std::string path = "/var/tmp/inbox_display_" + start;
            quillon::write_file(path, result_record("1^|^+1^|^08/12/25^|^10:00:00^|^start " + start + "^|^0^|^0"));
            return std::optional<std::string>("1 " + path);
        },
        0.3);
    // The template is written once, before the threads begin, so neither page can read it half
    // written.
    const std::string page = write_template("smsInbox.html", "~webscript get_sms_inbox~");
    std::string first, second;
    std::thread a([&] { first = render(page, {"1", "1"}); });
    // The second page starts about 50 ms in, well inside the 300 ms the service takes to answer
    // the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread b([&] { second = render(page, {"1", "11"}); });
    a.join();
    b.join();
    EXPECT_TRUE(has(first, "readonly>start 1</textarea>")) << first;
    EXPECT_TRUE(has(second, "readonly>start 11</textarea>")) << second;
    // Each page asked once. If one had taken the other's reply, its text would name the wrong
    // start.
    EXPECT_EQ(slow.requests().size(), 2u);
    EXPECT_EQ(result_files(), 0);
}

// The sent-message page against the unit's outbox store.
class SentPage : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        // The store outlives every test; its messages must not.
        sql(kOutboxDb, "delete from sent");
    }
    // Writes the session record that ties an id to a user. A page finds its user only if it is
    // rendered with the same id, so sent_page() needs the matching session when the id is not 7.
    void log_in(int id, const std::string& user)
    {
        quillon::SessionRecord record;
        record.address = "127.0.0.1";
        record.user = user;
        record.id = id;
        ASSERT_TRUE(quillon::write_file(quillon::kSessionFile, quillon::encode_session_record(record)));
    }
    // The time of sending is one string, the date and the time joined by a colon, which the page
    // splits into two columns. The quoting lets user names and texts contain apostrophes.
    void sent(int id, const std::string& user, const std::string& to, const std::string& text,
        const std::string& when = "08/12/25:10:11:12", const std::string& handled_by = "1", int encoding = 0)
    {
        sql(kOutboxDb,
            "insert into sent (id, user, recipients, text, sent_at, handled_by, encoding, api_id) values (" +
                std::to_string(id) + ", " + quote(user) + ", " + quote(to) + ", " + quote(text) + ", " + quote(when) +
                ", " + quote(handled_by) + ", " + std::to_string(encoding) + ", 0)");
    }
    std::string sent_page(const std::string& start, const std::string& session = "7")
    {
        return render_tag("smsSent.html", "webscript get_sms_outbox", {start}, session);
    }
};

// The User column appears only for the administrator. The user name sits in a script string inside
// an attribute, so a caller must pass it escaped for the script: bo'b has to be given as bo\x27b.
std::string sent_head(bool admin, const std::string& user)
{
    std::string head = "<table class=\"bar\">\n<tr><td class=\"normal\">Clear Outbox</td><td class=\"normal\"><input "
                       "type=\"button\" class=\"button\" name=\"clear\" value=\"Clear\" onclick=\"cleanOutbox(&#039;" +
        user + "&#039;)\"></td></tr>\n</table>\n<table class=\"list\">\n<tr class=\"head\">\n";
    for (const char* column : {"Msg ID", "Handled By", "User", "To", "SMS", "Date", "Time"})
        if (admin || std::string(column) != "User")
            head += std::string("<th class=\"head\">") + column + "</th>\n";
    return head + "</tr>\n";
}

TEST_F(SentPage, TheAdministratorSeesEveryUsersMessages)
{
    log_in(7, "admin");
    ASSERT_TRUE(quillon::write_file(kDateFormat, "yyyy-mm-dd\n"));
    sent(3, "bob", "+441<2>", "Hi \"Bob\" & <i>co</i>");
    sent(12, "ann", "+442", "0048006900E9", "08/12/26:07:08:09", "2", 2);
    sent(13, "ann", "+443", "00480069", "08/12/27:07:08:09", "1", 3);
    sent(14, "admin", "+444", "D83DDE00", "08/12/28:07:08:09", "1", 4);
    const std::string page = sent_page("1");
    // The ids are padded to four places. Encoding 2 lists its characters in hex without leading
    // zeros, 3 in decimal (0048 is 72, 0069 is 105), and 4 joins a surrogate pair: 3D shifted left
    // by ten bits, plus 200 and 10000, all in hex, is 1F600. Dates keep their stored two-digit
    // year, unlike those in the inbox.
    EXPECT_EQ(page,
        sent_head(true, "admin") + row_start(1) + cell("  14") + cell("1") + cell("admin") + cell("+444") +
            cell("&#x1F600;") + cell("08-12-28") + cell("07:08:09") + "</tr>\n" + row_start(2) + cell("  13") +
            cell("1") + cell("ann") + cell("+443") + cell("72;105") + cell("08-12-27") + cell("07:08:09") + "</tr>\n" +
            row_start(3) + cell("  12") + cell("2") + cell("ann") + cell("+442") + cell("48;69;e9") + cell("08-12-26") +
            cell("07:08:09") + "</tr>\n" + row_start(4) + cell("   3") + cell("1") + cell("bob") +
            cell("+441&lt;2&gt;") + cell("Hi &quot;Bob&quot; &amp; &lt;i&gt;co&lt;/i&gt;") + cell("08-12-25") +
            cell("10:11:12") + "</tr>\n</table>\n");
    EXPECT_EQ(result_files(), 0);
}

TEST_F(SentPage, AUserSeesOnlyTheirOwnMessagesEscapedAlike)
{
    log_in(9, "bo'b");
    sent(1, "bo'b", "<b>+1</b>", "<script>x</script>");
    sent(2, "ann", "+2", "not bob's");
    ASSERT_TRUE(quillon::write_file(kDateFormat, "mm/dd/yyyy"));
    // The apostrophe in the user name must neither break the lookup of the messages nor end the
    // script string. Ann's message and the User column are both absent, and a month-first date
    // still ends in the stored 08.
    EXPECT_EQ(sent_page("1", "9"),
        sent_head(false, "bo\\x27b") + row_start(1) + cell("   1") + cell("1") + cell("&lt;b&gt;+1&lt;/b&gt;") +
            cell("&lt;script&gt;x&lt;/script&gt;") + cell("12/25/08") + cell("10:11:12") + "</tr>\n</table>\n");
}

// Start 1 skips nothing and start 11 skips ten. All fifteen messages have the same time, so here
// the higher id comes first: 15 to 6 on the first page, 5 to 1 on the second, with rows numbered
// from 1 again.
TEST_F(SentPage, StartsAskForTheOffsetBeforeThem)
{
    log_in(7, "admin");
    for (int i = 1; i <= 15; ++i)
        sent(i, "ann", "+44", "text " + std::to_string(i));
    const std::string first = sent_page("1");
    EXPECT_TRUE(has(first, cell("  15"))) << first;
    EXPECT_TRUE(has(first, cell("   6"))) << first;
    EXPECT_FALSE(has(first, cell("   5"))) << first;
    EXPECT_TRUE(has(first, "Page 1 of 2")) << first;
    EXPECT_TRUE(has(first, "<a href=\"/smsSent.html?7&amp;11\">2</a>")) << first;
    const std::string second = sent_page("11");
    EXPECT_TRUE(has(second, row_start(1) + cell("   5"))) << second;
    EXPECT_TRUE(has(second, row_start(5) + cell("   1"))) << second;
    EXPECT_TRUE(has(second, "Page 2 of 2")) << second;
    // A start of 0 must give the first page, not an offset of minus one.
    EXPECT_EQ(sent_page("0"), first);
    EXPECT_EQ(result_files(), 0);
}

TEST_F(SentPage, WithoutASessionRecordTheLastLogInNamesTheUser)
{
    // No session record is written and the page is rendered with an empty session, so the user can
    // be taken only from this file.
    ASSERT_TRUE(quillon::write_file("/var/run/tmp_ses_file", "username=ann\n"));
    sent(1, "ann", "+1", "mine");
    sent(2, "bob", "+2", "his");
    const std::string page = sent_page("1", "");
    EXPECT_TRUE(has(page, cell("mine"))) << page;
    // The word is looked for in the whole page, so it must not occur in the page's fixed text
    // either.
    EXPECT_FALSE(has(page, "his")) << page;
}

TEST_F(SentPage, AnEmptyOutboxSaysSoAndLeavesNoFileBehind)
{
    log_in(7, "admin");
    EXPECT_EQ(sent_page("1"), "<p class=\"message\">Outbox is Empty.</p>\n");
    EXPECT_EQ(result_files(), 0);
    sent(1, "ann", "+1", "x");
    // A start past the only message reads like an empty outbox. The result file has to be removed
    // in this case too, although no row comes from it.
    EXPECT_EQ(sent_page("11"), "<p class=\"message\">Outbox is Empty.</p>\n");
    EXPECT_EQ(result_files(), 0);
}

} // namespace
