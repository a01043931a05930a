// Send requests: the text form, the attributes of a file name,
// the paths that are taken, the job file, the sent-message record with its
// announcement to the outbox store, and the notification to modemd.
#include <gtest/gtest.h>

#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "api_status.h"
#include "byteorder.h"
#include "datagrams.h"
#include "jobs_test_support.h"
#include "request_file.h"
#include "send_request.h"

using namespace dispatchd;
using jobs_test::file;
using jobs_test::job_bytes;
using jobs_test::record_bytes;
using jobs_test::text_form;

namespace {

// A status file with records for ids 1 to 20, so that results can be read.
void make_status_file(std::uint32_t first = 1, int count = 20)
{
    unit_test::BigEndianWriter w;
    w.u32(0);
    for (int i = 0; i < count; ++i) {
        w.u32(first + static_cast<std::uint32_t>(i));
        // The id and 68 zero bytes make a record of 72 bytes whose status reads as 0, so a 2, 4 or
        // 606 seen later was written by the code under test.
        w.bytes(std::string(68, '\0'));
    }
    jobs_test::write(kApiStatusFile, w.data());
}

// Finds the record by position instead of searching for its id: the ids must run without gaps from
// `first`. Id 3 lies at 4 + 2 * 72 = 148. A file too short to hold the record gives -1, which
// equals no expected status.
int status_of(std::uint32_t id, std::uint32_t first = 1)
{
    const std::string content = file(kApiStatusFile);
    const std::size_t at = 4 + (id - first) * 72;
    if (content.size() < at + 72)
        return -1;
    // The status is the upper ten bits of the big-endian word that follows the id; the shift drops
    // the six bits below it. Status 606 is stored as 606 * 64 = 38784.
    return quillon::get_be16(content.data() + at + 4) >> 6;
}

// Stands in for both receivers of a send request: the outbox store on its Unix socket and modemd
// on its UDP port. The tests compare what arrives there, and the files named in it, byte for byte
// with what the request should produce.
class SendRequestTest : public jobs_test::JobsFixture {
protected:
    void SetUp() override
    {
        JobsFixture::SetUp();
        make_status_file();
        outbox_.emplace("/var/run/SQL_SMS"); // after the unit is fresh
    }

    // The path of the record announced with "add <path>", and its bytes.
    std::string announced_record()
    {
        // Waits for the announcement, since it comes through a socket. The marker text returned on
        // a timeout matches no record, so a caller comparing bytes fails with a readable message.
        const auto datagram = outbox_->receive(2.0);
        if (!datagram)
            return "<no announcement>";
        EXPECT_EQ(datagram->substr(0, 4), "add ");
        EXPECT_EQ(datagram->back(), '\0');
        // "add " takes four bytes and the closing zero one, so the path is the datagram without
        // these five.
        const std::string path = datagram->substr(4, datagram->size() - 5);
        EXPECT_EQ(path.substr(0, 5), "/var/") << path;
        // No slash after "/var/" means the record lies directly in /var, the one directory that
        // sent_records_left() looks through.
        EXPECT_EQ(path.find('/', 5), std::string::npos) << path;
        return file(path);
    }

    // Record files still lying directly under /var.
    static int sent_records_left()
    {
        // The count stays 0 if /var cannot be opened.
        int count = 0;
        if (DIR* dir = ::opendir("/var")) {
            while (const dirent* e = ::readdir(dir))
                if (std::string_view(e->d_name).substr(0, 4) == "sent")
                    ++count;
            ::closedir(dir);
        }
        return count;
    }

    // Optional for two reasons: it is opened only after the base set-up has run, and a test can
    // close it to see what happens when nobody takes announcements.
    std::optional<unit_test::UnixListener> outbox_;
    // Bound when the fixture is constructed, before SetUp(), so a notification sent at any point
    // of a test is queued here.
    unit_test::UdpListener modemd_{40403};
};

} // namespace

TEST(SendRequestForms, TextFormsParseIntoTheirFields)
{
    const auto r = parse_text_request(text_form("admin", 1, "hi )|( there", "55^|^", "0^|^ann^|^", "team^|^"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user, "admin");
    EXPECT_EQ(r->encoding, 1);
    // The announced length keeps a separator inside the text.
    EXPECT_EQ(r->text, "hi )|( there");
    // The lists are kept raw, with the ^|^ after each item; parsing checks only their place and
    // length and leaves splitting to the later steps.
    EXPECT_EQ(r->numbers.list, "55^|^");
    EXPECT_EQ(r->names.list, "0^|^ann^|^");
    EXPECT_EQ(r->groups.list, "team^|^");
}

TEST(SendRequestForms, BadTextFormsAreRefusedOrCutAsTheyMust)
{
    // Refused: nothing, a negative length, a length no request can hold.
    EXPECT_FALSE(parse_text_request(""));
    EXPECT_FALSE(parse_text_request("u)|(0)|(-1)|(x)|(NUMBER:4:1^|^"));
    EXPECT_FALSE(parse_text_request("u)|(0)|(999999)|(x)|(NUMBER:4:1^|^"));

    // The expected text is a std::string because one case has zero bytes in it, at which a plain C
    // string would end.
    struct Case {
        const char* text;
        std::string body;
        bool numbers, names, groups;
        std::string number_list;
    };
    // A section is its name, the length of its list and the list, and the length counts the ^|^
    // marks: "1^|^" is 4. With 4 announced, "1^|^2^|^" therefore loses its second item. A section
    // may be present with an empty list, which is not the same as being absent, so both are
    // checked.
    const Case cases[] = {
        // A length that lies short: the text field is cut to it.
        {"u)|(0)|(2)|(hello)|(NUMBER:4:1^|^", "he", true, false, false, "1^|^"},
        // A length that lies long: zero bytes fill the text.
        {"u)|(0)|(7)|(hello)|(NUMBER:4:1^|^", std::string("hello\0\0", 7), true, false, false, "1^|^"},
        // A section without the ":" between length and list is left out.
        {"u)|(0)|(1)|(h)|(NUMBER:4)|(NAME:0:)|(GROUP:0:", "h", false, true, true, ""},
        // Sections out of order: only those in order are taken.
        {"u)|(0)|(1)|(h)|(GROUP:3:g^|^)|(NUMBER:4:1^|^", "h", false, false, true, ""},
        // A list longer than announced is cut to its length.
        {"u)|(0)|(1)|(h)|(NUMBER:4:1^|^2^|^", "h", true, false, false, "1^|^"},
        // A negative list length gives an empty list.
        {"u)|(0)|(1)|(h)|(NUMBER:-4:1^|^", "h", true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_text_request(c.text);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text, c.body);
        EXPECT_EQ(r->numbers.present, c.numbers);
        EXPECT_EQ(r->names.present, c.names);
        EXPECT_EQ(r->groups.present, c.groups);
        EXPECT_EQ(r->numbers.list, c.number_list);
    }

    // The user name is cut to 49 characters.
    const auto r = parse_text_request(std::string(60, 'u') + ")|(0)|(1)|(h");
    // This form stops right after the text, without any recipient section, and is still accepted
    // by the parser.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user, std::string(49, 'u'));
}

TEST(SendRequestForms, FileNamesCarryMessageIdModemAndPriority)
{
    struct Case {
        const char* path;
        bool with_id;
        std::uint32_t id;
        int modem, priority;
    };
    // The numbers are read from the end of the name, so dashes earlier in it, as in my-file, do no
    // harm. The flag decides what two numbers mean: without an id, "-0-1" is modem 0 and priority
    // 1; with one, "-42-1" is id 42 and modem 1, and the priority falls back to 2. Numbers out of
    // range also give the defaults, modem 0 and priority 2.
    const Case cases[] = {
        {"/tmp/req-17-0-3", true, 17, 0, 3},
        {"/tmp/req-0-1", false, 0, 0, 1},
        {"/tmp/req-0-0-3", false, 0, 0, 3}, // a confirmation copy's three numbers
        {"/tmp/req", false, 0, 0, 2},
        {"/tmp/req", true, 0, 0, 2},
        {"/tmp/req-42-1", true, 42, 1, 2}, // two numbers: message id and modem
        {"/tmp/my-file-9-0-1", true, 9, 0, 1},
        {"/tmp/req-0-9", false, 0, 0, 2},  // no priority 9: the default
        {"/tmp/req-12-0", false, 0, 0, 2}, // no modem 12, no priority 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const NameAttributes a = read_name_attributes(c.path, c.with_id);
        EXPECT_EQ(a.message_id, c.id);
        EXPECT_EQ(a.modem_index, c.modem);
        EXPECT_EQ(a.priority, c.priority);
    }
}

TEST(RequestPaths, OnlyPathsBelowTheRequestDirectoriesAreAcceptable)
{
    // None of these files is created here, so the verdict has to come from the spelling of the
    // path alone. What really lies at the path is the concern of take_request_file(), tested
    // below.
    for (const char* path : {"/tmp/ok-0-2", "/var/tmp/ok-0-2", "/tmp/sub/ok-0-2", "/var/tmp/a/b/ok"})
        EXPECT_TRUE(request_path_acceptable(path)) << path;
    // These fail for different reasons: another directory, a directory without a file name, a
    // relative path, "." or ".." or an empty component, a trailing slash, and names beginning with
    // smsjob or bcastjob. "/tmpx/y" shows that the directory must match as a whole component, not
    // as a mere prefix.
    for (const char* path : {"/var/run/trig_stat", "/var/run/model-no", "/var/config/secret-0-2", "/tmp",
                             "/tmp/", "/var/tmp/", "tmp/ok-0-2", "/tmp/../var/config/x", "/tmp/./x", "/tmp//x",
                             "/tmp/sub/", "/tmp/smsjobAbC123-0-2", "/tmp/bcastjobAbC123-7-0-2", "/tmpx/y"})
        EXPECT_FALSE(request_path_acceptable(path)) << path;
}

TEST_F(SendRequestTest, OnlyRegularFilesOfOneLinkReachedWithoutLinksAreTaken)
{
    jobs_test::write("/tmp/ok-0-2", "x");
    jobs_test::write("/var/tmp/ok-0-2", "y");
    ASSERT_EQ(::mkdir("/tmp/sub", 0755), 0);
    jobs_test::write("/tmp/sub/ok-0-2", "z");
    jobs_test::write("/var/config/secret-0-2", "secret");
    // The next two links lead to the same file, once as the last component of the path and once
    // through a directory on the way. Checking only the last component would miss the second.
    ASSERT_EQ(::symlink("/var/config/secret-0-2", "/tmp/link-0-2"), 0);
    ASSERT_EQ(::symlink("/var/config", "/tmp/configdir"), 0);
    // The file now has two names and a link count of 2. It is a regular file reached without a
    // symbolic link, so only the count gives it away.
    ASSERT_EQ(::link("/var/tmp/ok-0-2", "/var/tmp/twice-0-2"), 0);
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo("/tmp/fifo-0-2", 0644), 0);

    struct Case {
        const char* path;
        RequestFileOutcome outcome;
        const char* content;
    };
    // Refused means that something is there but must not be taken; unreadable means that there is
    // nothing to read. In both cases the content stays empty.
    const Case cases[] = {
        {"/tmp/ok-0-2", RequestFileOutcome::taken, "x"},
        {"/tmp/sub/ok-0-2", RequestFileOutcome::taken, "z"},
        {"/tmp/link-0-2", RequestFileOutcome::refused, ""},
        {"/tmp/configdir/secret-0-2", RequestFileOutcome::refused, ""},
        {"/var/tmp/twice-0-2", RequestFileOutcome::refused, ""}, // a hard link to another file
        {"/tmp/fifo-0-2", RequestFileOutcome::refused, ""},
        {"/tmp/sub", RequestFileOutcome::refused, ""},
        {"/var/config/secret-0-2", RequestFileOutcome::refused, ""},
        {"/tmp/missing-0-2", RequestFileOutcome::unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TakenRequest taken = take_request_file(c.path, 100);
        EXPECT_EQ(taken.outcome, c.outcome);
        EXPECT_EQ(taken.content, c.content);
    }
    // Taken files are gone; everything refused is as it was.
    EXPECT_FALSE(quillon::file_exists("/tmp/ok-0-2"));
    EXPECT_FALSE(quillon::file_exists("/tmp/sub/ok-0-2"));
    EXPECT_EQ(file("/var/config/secret-0-2"), "secret");
    EXPECT_EQ(file("/var/tmp/twice-0-2"), "y");
    struct stat st {};
    // lstat() looks at the link itself; stat() would follow it and report on the secret file.
    EXPECT_EQ(::lstat("/tmp/link-0-2", &st), 0);
    EXPECT_EQ(::lstat("/tmp/fifo-0-2", &st), 0);
}

TEST_F(SendRequestTest, ARefusedPathIsLeftUntouchedAndAnApiRequestGetsStatus4)
{
    // The same file is asked for twice, through a link in a permitted directory and by its own
    // path, and both requests carry id 5.
    jobs_test::write("/var/config/victim-5-0-2", "precious");
    ASSERT_EQ(::symlink("/var/config/victim-5-0-2", "/tmp/evil-5-0-2"), 0);
    jobs_test::write("/var/run/state-6-0-2", "state");

    EXPECT_FALSE(convert_send_request("send-sms api /tmp/evil-5-0-2"));
    EXPECT_FALSE(convert_send_request("send-sms api /var/config/victim-5-0-2"));
    EXPECT_FALSE(convert_send_request("send-sms api /var/run/state-6-0-2"));
    EXPECT_EQ(file("/var/config/victim-5-0-2"), "precious");
    EXPECT_EQ(file("/var/run/state-6-0-2"), "state");
    struct stat st {};
    EXPECT_EQ(::lstat("/tmp/evil-5-0-2", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The id comes from the file name, so the status can be recorded although the file itself was
    // not read.
    EXPECT_EQ(status_of(5), 4);
    EXPECT_EQ(status_of(6), 4);
    EXPECT_FALSE(modemd_.receive(0.2));
}

TEST_F(SendRequestTest, ConvertingTakesTheRequestAndReadsItOnce)
{
    const std::string path = "/tmp/req-0-2";
    jobs_test::write(path, text_form("admin", 0, "hello", "5551^|^5550^|^", "", ""));
    // The returned job holds all that was in the request. The file is gone afterwards, so later
    // steps have to work from this copy and cannot read the path again.
    const auto job = convert_send_request("send-sms " + path);
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->line.api);
    EXPECT_EQ(job->line.path, path);
    EXPECT_EQ(job->request.user, "admin");
    EXPECT_EQ(job->request.text, "hello");
    EXPECT_EQ(job->request.numbers.list, "5551^|^5550^|^");
    // An empty list still arrives as a section of length 0, hence present but without items.
    EXPECT_TRUE(job->request.names.present);
    EXPECT_TRUE(job->request.names.list.empty());
    EXPECT_TRUE(job->request.groups.present);
    // Nothing is written where the requester pointed, nor anywhere else.
    EXPECT_FALSE(quillon::file_exists(path));
    EXPECT_FALSE(quillon::file_exists("/var/run/file_to_modemd"));

    // A negative length deletes the request; a missing file gives nothing.
    jobs_test::write(path, "admin)|(0)|(-3)|(hello)|(NUMBER:4:1^|^");
    EXPECT_FALSE(convert_send_request("send-sms " + path));
    EXPECT_FALSE(quillon::file_exists(path));
    EXPECT_FALSE(convert_send_request("send-sms " + path));
}

TEST_F(SendRequestTest, NumbersAModemCannotDialAsWrittenRefuseTheRequest)
{
    struct Case {
        std::string numbers;
        std::string recipient; // empty: refused
    };
    // One bad item refuses the whole request, as "12+3" does after the good 5551. An item needs at
    // least one digit, and 50 digits are too many. The string with the zero byte needs its length
    // given, 8 + 1 + 2 + 3 = 14, or it would end at that byte; its literal is split because \012
    // would be read as a single octal escape.
    const Case cases[] = {
        {"+15557771^|^", "+15557771"},
        {"+1 (555) 777-12.3,4^|^", "+1 (555) 777-12.3,4"}, // modemd drops the separators itself
        {"^|^5551^|^", "5551"},                            // an empty item is no number
        {std::string("+1555777\0" "12^|^", 14), ""},
        {"+1555777\001" "2^|^", ""},
        {"+1;rm -rf /^|^", ""},
        {"*100#^|^", ""},
        {"5551^|^12+3^|^", ""},
        {"555\r\n666^|^", ""},
        {"---^|^", ""},
        {std::string(50, '5') + "^|^", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        const bool sent = !c.recipient.empty();
        // A job that was sent leaves the modem busy, so without the reset the job of one case
        // would stand in the way of the next.
        job_handover().reset(false);
        const std::string path = "/tmp/req-3-0-2";
        jobs_test::write(path, text_form("u", 0, "t", c.numbers, "", ""));
        // The reply is empty whether the request was sent or refused; only the status record and
        // the notification tell the two apart.
        EXPECT_EQ(job_handover().send_request("send-sms api " + path), "");
        EXPECT_EQ(status_of(3), sent ? 2 : 606);
        const auto notification = modemd_.receive(sent ? 2.0 : 0.2);
        ASSERT_EQ(notification.has_value(), sent);
        if (notification) {
            // An api notification is "api ", the path of the job file and a zero byte, so the path
            // runs from the fifth byte up to the first zero.
            EXPECT_EQ(file(notification->substr(4, notification->find('\0') - 4)), job_bytes(0, "t", {c.recipient}));
        }
        // Called for its side effect: it takes this case's announcement off the socket, so that
        // the next case does not find an old one.
        announced_record();
    }
}

TEST_F(SendRequestTest, NumbersAndAGroupGiveOneSortedJobAndTheRecordAsRequested)
{
    jobs_test::add_entry("ann", "5553");
    jobs_test::add_entry("bob", "5554");
    jobs_test::add_entry("cat", "5551");
    // cat's 5551 is also asked for directly in the request below, so the two sources overlap in
    // one number.
    jobs_test::add_group("team", {{"ann", "5553"}, {"bob", "5554"}, {"cat", "5551"}});

    const std::string path = "/tmp/req-0-2";
    jobs_test::write(path, text_form("admin", 0, "it's on", "5552^|^5551^|^5550^|^", "", "team^|^"));
    // The counter may already stand above zero from earlier tests, so only its growth is compared.
    const int dispatched = job_counters().dispatched;
    ASSERT_EQ(job_handover().send_request("send-sms " + path), "");

    const auto notification = modemd_.receive(2.0);
    ASSERT_TRUE(notification);
    // Without the api word the notification is the bare path, filled with zero bytes to 100.
    ASSERT_EQ(notification->size(), 100u);
    const std::string job_path = notification->substr(0, notification->find('\0'));
    EXPECT_EQ(job_path.substr(0, 5), "/tmp/");
    EXPECT_EQ(job_path.substr(job_path.size() - 4), "-0-2");
    // Three numbers and three group members give five recipients: 5551 comes from both sources and
    // is kept once. The job is sorted, while the record below keeps the requested order and names
    // the group instead of its members.
    EXPECT_EQ(file(job_path), job_bytes(0, "it's on", {"5550", "5551", "5552", "5553", "5554"}));

    EXPECT_EQ(announced_record(), record_bytes(",5552,5551,5550,team", 0, 0, 0, "it's on", "admin"));
    EXPECT_FALSE(quillon::file_exists(path));
    // The numbers were never written to a working file.
    EXPECT_FALSE(quillon::file_exists("/var/run/send_test_file"));
    EXPECT_TRUE(job_handover().modem_busy());
    EXPECT_EQ(job_counters().dispatched, dispatched + 1);
}

TEST_F(SendRequestTest, NamesAreLookedUpByNameOrTakenWithTheirNumber)
{
    jobs_test::add_entry("ann", "301");
    jobs_test::add_entry("ann", "302");
    jobs_test::add_entry("bob", "303");

    const std::string path = "/tmp/req-9-0-3";
    // The names section holds pairs of number and name. A 0 asks for a look-up, and ann, who is in
    // the book twice, brings both 301 and 302. zed is not in the book but carries the number 777,
    // so no look-up is needed.
    jobs_test::write(path, text_form("web", 2, "00480049", "", "0^|^ann^|^777^|^zed^|^", ""));
    ASSERT_EQ(job_handover().send_request("send-sms api " + path), "");

    const auto notification = modemd_.receive(2.0);
    ASSERT_TRUE(notification);
    ASSERT_EQ(notification->substr(0, 4), "api ");
    ASSERT_EQ(notification->back(), '\0');
    const std::string job_path = notification->substr(4, notification->size() - 5);
    // Id, modem and priority pass from the request's name to the job's name, so the job file can
    // be matched to its request.
    EXPECT_EQ(job_path.substr(job_path.size() - 6), "-9-0-3");
    EXPECT_EQ(file(job_path), job_bytes(2, "00480049", {"301", "302", "777"}));
    // The record lists names, not the numbers found for them. The 2 is the encoding and the 9 the
    // message id.
    EXPECT_EQ(announced_record(), record_bytes(",ann,zed", 0, 2, 9, "00480049", "web"));
    EXPECT_EQ(status_of(9), 2);
}

TEST_F(SendRequestTest, WholeBookAndAllGroupsEndTheSections)
{
    jobs_test::add_entry("ann", "301");
    jobs_test::add_entry("bob", "302");
    jobs_test::add_entry("cat", "303");
    jobs_test::add_group("g", {{"bob", "302"}});

    struct Case {
        std::string request;
        std::vector<std::string> recipients;
        std::string list;
    };
    // __ALL__ takes the whole book and ends the reading of sections: the missing group "nosuch"
    // would otherwise make the request fail. It works with or without the closing ^|^. __GALL__
    // takes the members of all groups, here only bob's 302, so ann and cat are not among the
    // recipients.
    const Case cases[] = {
        {text_form("u", 0, "t", "__ALL__", "0^|^zed^|^", "nosuch^|^"), {"301", "302", "303"}, ",__ALL__"},
        {text_form("u", 0, "t", "__ALL__^|^", "", ""), {"301", "302", "303"}, ",__ALL__"},
        {text_form("u", 0, "t", "999^|^", "", "__GALL__"), {"302", "999"}, ",999,__GALL__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string path = "/tmp/req-0-2";
        jobs_test::write(path, c.request);
        const auto taken = convert_send_request("send-sms " + path);
        ASSERT_TRUE(taken);
        // Builds the job directly, without the handover, so the modem is not marked busy and the
        // cases need no reset between them.
        const JobBuild build = build_job_file(*taken, 0);
        ASSERT_TRUE(build.built);
        EXPECT_FALSE(build.failed);
        EXPECT_EQ(file(build.job_path), job_bytes(0, "t", c.recipients));
        EXPECT_EQ(announced_record(), record_bytes(c.list, 0, 0, 0, "t", "u"));
    }
}

TEST_F(SendRequestTest, AMissingGroupOrApiNameRecords606AndSendsNothing)
{
    jobs_test::add_entry("ann", "301");
    struct Case {
        std::string request;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"send-sms api /tmp/req-3-0-2", 3}, // a name not in the book
        {"send-sms api /tmp/req-4-0-2", 4}, // a group that does not exist
    };
    // Both requests also hold the valid number 5, yet nothing may go out: for an api request one
    // unknown name or group stops the whole job.
    jobs_test::write("/tmp/req-3-0-2", text_form("u", 0, "t", "5^|^", "0^|^nobody^|^", ""));
    jobs_test::write("/tmp/req-4-0-2", text_form("u", 0, "t", "5^|^", "", "nogroup^|^"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(job_handover().send_request(c.request), "");
        EXPECT_EQ(status_of(c.id), 606);
        // The record was announced all the same.
        EXPECT_NE(announced_record(), "<no announcement>");
    }
    EXPECT_FALSE(modemd_.receive(0.3));
    // The web request below depends on this: a modem still marked busy would keep its job from
    // being sent at once.
    EXPECT_FALSE(job_handover().modem_busy());

    // A name not in the book is no failure for the web form: it sends to the rest.
    jobs_test::write("/tmp/req-0-2", text_form("u", 0, "t", "5^|^", "0^|^nobody^|^", ""));
    EXPECT_EQ(job_handover().send_request("send-sms /tmp/req-0-2"), "");
    EXPECT_TRUE(modemd_.receive(2.0));
}

TEST_F(SendRequestTest, AJobForThePeerHoldsItsRecordInsteadOfAnnouncingIt)
{
    const std::string path = "/tmp/req-0-2";
    jobs_test::write(path, text_form("u", 0, "t", "5^|^", "", ""));
    const auto taken = convert_send_request("send-sms " + path);
    ASSERT_TRUE(taken);
    // The 1 marks the job as one for the peer; with 0, as in the other tests, the record would be
    // announced at once.
    const JobBuild build = build_job_file(*taken, 1);
    ASSERT_TRUE(build.built);
    // The record is already written to disk at this point; only its announcement is held back.
    EXPECT_FALSE(outbox_->receive(0.3));
    EXPECT_EQ(held_peer_record(), build.record_path);
    EXPECT_EQ(file(build.record_path), record_bytes(",5", 1, 0, 0, "t", "u"));

    // A second job for the peer before its report: only one record is held,
    // and the first, which can never be announced now, does not stay behind.
    jobs_test::write(path, text_form("u", 0, "t2", "6^|^", "", ""));
    const auto second_job = convert_send_request("send-sms " + path);
    ASSERT_TRUE(second_job);
    const JobBuild second = build_job_file(*second_job, 1);
    ASSERT_TRUE(second.built);
    EXPECT_EQ(held_peer_record(), second.record_path);
    // The new record has its own path. Had it reused the old one, the check for the deleted file
    // could not tell the two apart.
    EXPECT_NE(second.record_path, build.record_path);
    EXPECT_FALSE(quillon::file_exists(build.record_path));
    EXPECT_EQ(file(second.record_path), record_bytes(",6", 1, 0, 0, "t2", "u"));
}

TEST_F(SendRequestTest, AnUnannouncedRecordIsDeleted)
{
    outbox_.reset(); // no outbox store listening
    const std::string path = "/tmp/req-0-2";
    jobs_test::write(path, text_form("u", 0, "t", "5^|^", "", ""));
    const auto taken = convert_send_request("send-sms " + path);
    ASSERT_TRUE(taken);
    const JobBuild build = build_job_file(*taken, 0);
    // The message counts for more than its record: the job is built even though the record could
    // not be announced.
    EXPECT_TRUE(build.built);
    EXPECT_TRUE(build.record_path.empty());
    // With record_path empty there is no path to check, so the directory itself is searched for
    // leftovers.
    EXPECT_EQ(sent_records_left(), 0);
}
