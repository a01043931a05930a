// Incoming processing called directly inside the unit: trigger matching,
// the permissions by origin and authentication, every action against the
// in-memory address book and groups and the list files, the broadcast job
// file byte for byte, the queue while busy, the clock, the counters and the
// trigger requests of the send interface.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdio>
#include <sqlite3.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "activity_log.h"
#include "api_status.h"
#include "book.h"
#include "byteorder.h"
#include "datagrams.h"
#include "files.h"
#include "groups.h"
#include "job_file.h"
#include "job_handover.h"
#include "logs.h"
#include "messageprocessor.h"
#include "server_state.h"
#include "smsg_record.h"
#include "trigger_lists.h"
#include "trigger_records.h"
#include "unit_files.h"

using namespace dispatchd;

using trigger_test::rec;
using trigger_test::units;

namespace {

constexpr const char* kBroadcast = "/var/config/trigger_broadcast";
constexpr const char* kCtrl = "/var/config/trigger_ctrl";
constexpr const char* kPreconf = "/var/config/preconf_sms";
constexpr const char* kAuth = "/var/config/authenticate_list";
constexpr const char* kDateCalls = "/var/run/unit-date-calls";

// The marker for an unreadable file keeps "not written" apart from "written but empty" in the
// comparisons below.
std::string file(const std::string& path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

// The five action triggers with their codes as trigger texts.
std::string ctrl(const std::string& auth = "NO", const std::string& enc = "enc=0")
{
    std::string out;
    // With enc=2 the trigger text is spelt in hex code units, while the action code in the next
    // field stays plain.
    for (const char* code : {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"})
        out += rec({enc, enc == "enc=2" ? units(code) : code, code, auth});
    return out;
}

// The processor record of an SMS from modem `index`.
std::string sms(const std::string& sender, const std::string& text, char encoding = '0', int index = 0)
{
    SmsgRecord r;
    r.modem_index = index;
    // The sender is cut to the record's limit, so a test may pass an overlong number, as the one
    // with 60 digits does.
    r.sender = sender.substr(0, kSmsgSenderLimit);
    r.text = text;
    r.encoding = encoding;
    return processor_record(r);
}

// Matches names that begin with the prefix and returns full paths in directory order, which isn't
// sorted. Callers therefore check for exactly one match before they use the first. A directory
// that can't be opened gives an empty list.
std::vector<std::string> files_in(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0)
                out.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// A fixed field of 50 bytes padded with zeros. At most 49 are copied, so the last byte stays zero
// even for a long number.
std::string number_record(const std::string& number)
{
    std::string r(50, '\0');
    number.copy(r.data(), 49);
    return r;
}

// Builds the expected job file: count, encoding and text length as big-endian words, the text,
// then one 50-byte field per recipient. "hi" to one number gives 12 + 2 + 50 = 64 bytes. The
// recipients must be listed in the order the job holds them.
std::string job_bytes(const std::string& text, const std::vector<std::string>& recipients, int encoding = 0)
{
    std::string out;
    quillon::append_be32(out, static_cast<std::uint32_t>(recipients.size()));
    quillon::append_be32(out, static_cast<std::uint32_t>(encoding));
    quillon::append_be32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    for (const auto& r : recipients)
        out += number_record(r);
    return out;
}

// Broadcasts come first, actions second: one fired broadcast reads as (1, 0), four actions as (0,
// 4).
std::pair<std::uint32_t, std::uint32_t> counters()
{
    std::uint32_t b = 0, a = 0;
    read_trigger_counters(b, a);
    return {b, a};
}

// Everything a user can see of the book and groups, in one text.
std::string book_picture()
{
    std::string out;
    // Entries come first in walk order, then the groups with their members' names. An empty book
    // without groups gives an empty text, which is how the tests show that nothing was added.
    book_walk([&](book_entry& e) { out += entry_name(e) + "|" + entry_number(e) + "\n"; });
    for (const auto& g : groups_all()) {
        out += "group " + g->name + ":";
        for (const book_entry* e : g->members)
            out += " " + entry_name(*e);
        out += "\n";
    }
    return out;
}

// Gives each test an empty book, no groups, an idle modem, an unset clock and zeroed counters.
// These live in the unit and in files, not in the fixture, so without the reset the tests would
// depend on their order.
class MessageProcessor : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        // The server's own identity, as start-up opens it.
        quillon::open_program_log("modem", LOG_LOCAL0);
        // Groups go first because their member lists point at book entries.
        groups_clear();
        book_clear();
        job_handover().reset(false);
        // The clock message takes effect only while this is false, so a test that set the clock
        // would disturb a later one.
        server_state().clock_set = false;
        // Zeroed counters let the tests compare absolute numbers instead of differences.
        ASSERT_TRUE(quillon::write_file("/var/run/trig_stat", std::string(8, '\0')));
    }
    void TearDown() override
    {
        groups_clear();
        book_clear();
    }

    void add(const std::string& name, const std::string& number)
    {
        // A failed ASSERT leaves this helper but not the calling test, which is marked as failed
        // and runs on.
        ASSERT_NE(book_insert(name, number, "").node, nullptr) << name;
    }
    // Members are given by entry name; the tests put those entries in the book first.
    void group(const std::string& name, const std::vector<std::string>& members)
    {
        ASSERT_NE(group_create(name).group, nullptr);
        for (const auto& m : members)
            ASSERT_EQ(group_add_key(name, m), GroupResult::success) << m;
    }
};

TEST_F(MessageProcessor, BroadcastSendsToTheGroupAndACopyToTheSender)
{
    // The numbers are out of step with the names, so the expected job below shows that recipients
    // are ordered by number: Cid's +1002 comes before Bob's +1003.
    add("Ann", "+1001");
    add("Bob", "+1003");
    add("Cid", "+1002");
    group("club", {"Ann", "Bob", "Cid"});
    ASSERT_TRUE(quillon::write_file(kBroadcast, rec({"enc=0", "3", "JOIN", "Welcome\r\n to the club", "club]|[", "NO",
                                                    "[null]]|["})));

    unit_test::UdpListener modemd(40403);
    // Both ends must be ready before the trigger runs, since the note to the modem is sent as part
    // of the call.
    ASSERT_TRUE(endpoints().modemd_cmd.open());
    const MessageAction a = run_message_action(sms("+4900", "join"), Origin::modem);
    ASSERT_EQ(a.action, kActionBroadcast);
    const auto jobs = files_in("/tmp", "bcastjob");
    ASSERT_EQ(jobs.size(), 1u);
    // The last part of the name is the trigger's second field, 3 here, which is also the priority
    // a queued broadcast gets.
    EXPECT_EQ(jobs[0].substr(jobs[0].size() - 6), "-0-0-3");
    // The carriage return is dropped and the line feed kept, so 21 characters become 20. The
    // sender +4900 is one more recipient of the same job.
    EXPECT_EQ(file(jobs[0]), job_bytes("Welcome\n to the club", {"+1001", "+1002", "+1003", "+4900"}));
    const auto note = modemd.receive();
    ASSERT_TRUE(note);
    ASSERT_EQ(note->size(), 100u);
    EXPECT_EQ(std::string(note->c_str()), jobs[0]);
    // Handing over a job marks the modem busy, so the next broadcast would be queued.
    EXPECT_TRUE(job_handover().modem_busy());
    EXPECT_EQ(counters(), std::make_pair(1u, 0u));
    // The fixture's TearDown doesn't touch this endpoint, so each test that opens it also puts it
    // back.
    endpoints().modemd_cmd = quillon::UdpDatagram();
}

TEST_F(MessageProcessor, TriggerWordsMatchByPrefixIgnoringCase)
{
    // The same word is stored twice, in plain text for encoding 0 and in code units for encoding
    // 2. No record exists for encoding 1, so "JOIN" sent with it finds nothing.
    ASSERT_TRUE(quillon::write_file(kBroadcast, rec({"enc=0", "2", "JOIN", "hi", "[null]]|[", "NO", "[null]]|["}) +
                                                    rec({"enc=2", "2", "004a004f0049004e", "hi", "[null]]|[", "NO",
                                                         "[null]]|["})));
    // The message's first word must be a prefix of the trigger word, not the other way round: "J"
    // fires, "JOINED" doesn't. Leading separators are skipped, and the separator met first is the
    // one that splits. A blank doesn't split, so "Jo in" is one word that matches nothing. For
    // encoding 2 the same holds in code units: 004A 004F 003A 0041 is "JO:A", whose first word
    // "JO" fires.
    struct Case {
        std::string text;
        char encoding;
        bool fires;
    } cases[] = {
        {"J", '0', true},          {"jOi", '0', true},         {"JOIN", '0', true},
        {"JOINED", '0', false},    {"join:now", '0', true},    {":join", '0', true},
        {"::join;x", '0', false}, // ':' separates: the word is "join;x"
        {";;JOIN;more", '0', true}, {"Jo in", '0', false},     {"", '0', false},
        {"JOIN", '1', false},      // another encoding
        {"004A004F003A0041", '2', true}, {"004a004f0049004e004e", '2', false},
    };
    for (const auto& c : cases) {
        job_handover().reset(false);
        const MessageAction a = run_message_action(sms("+4900", c.text, c.encoding), Origin::modem);
        // No group has members, so a fired trigger leaves no job: what tells
        // is the action and the counter.
        EXPECT_EQ(a.action == kActionBroadcast, c.fires) << c.text;
    }
    // The lookup puts a marker and the bare encoding number in front and leaves out the trigger
    // word; the remaining fields follow as stored.
    EXPECT_EQ(get_trigger_entry_from_file("jo", 0),
              std::optional<std::string>("TRIGGERSMS^|^0^|^2^|^hi^|^[null]]|[^|^NO^|^[null]]|[^|^"));
}

TEST_F(MessageProcessor, AnUnauthorisedBroadcastIsLoggedAndNotCounted)
{
    add("Ann", "+1001");
    group("club", {"Ann"});
    // The authorised number is stored with blanks and brackets, yet must match the plain +49170555
    // an SMS carries.
    ASSERT_TRUE(quillon::write_file(
        kBroadcast, rec({"enc=0", "2", "JOIN", "hi", "club]|[", "YES", "Boss]|[+49 (170) 555]|["})));

    // The modem index defaults to 0, and the refusal appears in that modem's fail log. The last
    // sender below comes in on modem 3 and is logged there.
    EXPECT_EQ(run_message_action(sms("+4917099", "JOIN"), Origin::modem).action, kActionNone);
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::modem_log_path(0, "fail"),
                                             "faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from "
                                             "Unauthentic Number +4917099"));
    EXPECT_EQ(run_message_action(sms("+49170555", "JOIN", '0', 2), Origin::modem).action, kActionBroadcast);
    EXPECT_TRUE(files_in("/tmp", "bcastjob").size() == 1);
    // Clears the busy state left by the allowed broadcast, so the last sender meets the same
    // conditions as the first.
    job_handover().reset(false);
    EXPECT_EQ(run_message_action(sms("+4917088", "JOIN", '0', 3), Origin::modem).action, kActionNone);
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::modem_log_path(3, "fail"), "Unauthentic Number +4917088"));
    EXPECT_EQ(counters(), std::make_pair(1u, 0u));
}

TEST_F(MessageProcessor, AddEntryFormsAndTheirRefusals)
{
    ASSERT_TRUE(quillon::write_file(kCtrl, ctrl("YES")));
    // The number has blanks here and none in the SMS, so the comparison has to ignore them.
    ASSERT_TRUE(quillon::write_file(kAuth, rec({"Boss", "+1 555 0100"})));
    // A number with usual punctuation is kept as written, while "+1x2y3" is reduced to "+123".
    // Without a number the sender's is used, and without a name the sender's number serves as
    // both. Angle brackets in a name or a number without digits refuse the entry.
    struct Case {
        std::string sender;
        std::string text;
        std::string entry; // name|number, or empty for none
    } cases[] = {
        {"+15550100", "ADDENTRY:Bob:+1 (555) 123", "Bob|+1 (555) 123"},
        {"+15550100", "addentry;Carl;+1x2y3", "Carl|+123"},
        {"+15550100", "ADDENTRY:Dora", "Dora|+15550100"},
        {"+15550100", "ADDENTRY", "+15550100|+15550100"},
        {"+15550100", "ADDENTRY:Ev<il>:+1", ""},
        {"+15550100", "ADDENTRY:Nonum:abc", ""},
        {"+15550111", "ADDENTRY:Stranger:+1", ""}, // not authorised
        {"3", "ADDENTRY:Nobody:+1", ""},          // no sender at all
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the picture holds at most the entry this message added.
        book_clear();
        run_message_action(sms(c.sender, c.text), Origin::modem);
        EXPECT_EQ(book_picture(), c.entry.empty() ? "" : c.entry + "\n") << c.text;
    }
    // Only the allowed ones counted.
    EXPECT_EQ(counters(), std::make_pair(0u, 4u));
}

TEST_F(MessageProcessor, DeleteEntryInItsThreeFormsAndForTheSender)
{
    ASSERT_TRUE(quillon::write_file(kCtrl, ctrl("NO")));
    // Name and number remove one entry, a number alone its holder, and a name alone all three
    // Bobs. Without parameters the sender's own entry goes. A pair that matches nobody leaves the
    // book as it was.
    struct Case {
        std::string text;
        std::string left;
    } cases[] = {
        {"DELENTRY:Bob:+2", "Bob|+3\nBob|+4\nMe|+9\n"},
        {"DELENTRY::+3", "Bob|+2\nBob|+4\nMe|+9\n"},
        {"DELENTRY:Bob", "Me|+9\n"},
        {"DELENTRY", "Bob|+2\nBob|+3\nBob|+4\n"},
        {"DELENTRY:Bob:+7", "Bob|+2\nBob|+3\nBob|+4\nMe|+9\n"},
    };
    // The book and both list files are rebuilt for every row, because a deletion changes all
    // three.
    for (const auto& c : cases) {
        book_clear();
        add("Bob", "+2");
        add("Bob", "+3");
        add("Bob", "+4");
        add("Me", "+9");
        ASSERT_TRUE(quillon::write_file(kAuth, rec({"Bob", "+2"}) + rec({"Me", "+9"})));
        // The sender list of a trigger holds names and numbers by turns, each closed by the inner
        // separator.
        ASSERT_TRUE(quillon::write_file(
            kBroadcast, rec({"enc=0", "2", "T", "x", "g]|[", "YES", "Bob]|[+2]|[Me]|[+9]|["})));
        run_message_action(sms("+9", c.text), Origin::modem);
        EXPECT_EQ(book_picture(), c.left) << c.text;
    }
    // The sender's own entry goes from the authorised senders and from the
    // trigger's sender list as well.
    book_clear();
    // Only the book needs rebuilding here: the last row matched nobody, so both files still hold
    // Bob and Me.
    add("Me", "+9");
    run_message_action(sms("+9", "DELENTRY"), Origin::modem);
    // Bob stays in both files, so the removal takes out the one matching pair and not the whole
    // list.
    EXPECT_EQ(file(kAuth), rec({"Bob", "+2"}));
    EXPECT_EQ(file(kBroadcast), rec({"enc=0", "2", "T", "x", "g]|[", "YES", "Bob]|[+2]|["}));
}

TEST_F(MessageProcessor, GroupAndPreconfiguredMessageActions)
{
    ASSERT_TRUE(quillon::write_file(kCtrl, ctrl("NO")));
    ASSERT_TRUE(quillon::write_file(kBroadcast, rec({"enc=0", "2", "T", "x", "old]|[", "NO", "[null]]|["})));
    add("Ann", "+1");
    group("old", {"Ann"});

    // The first message creates the group and puts Bob into the book as well. The second names an
    // entry that already exists, so Ann joins with her own +1 and not with the sender's number.
    run_message_action(sms("+9", "ADDGROUP:friends:Bob:+2"), Origin::modem);
    run_message_action(sms("+9", "ADDGROUP:friends:Ann"), Origin::modem);
    run_message_action(sms("+9", "ADDGROUP"), Origin::modem); // no group: nothing
    // Ann is listed before Bob and "friends" before "old", although each was added later.
    EXPECT_EQ(book_picture(), "Ann|+1\nBob|+2\ngroup friends: Ann Bob\ngroup old: Ann\n");

    run_message_action(sms("+9", "DELGROUP:old"), Origin::modem);
    run_message_action(sms("+9", "DELGROUP"), Origin::modem);
    EXPECT_EQ(book_picture(), "Ann|+1\nBob|+2\ngroup friends: Ann Bob\n");
    // Deleting a group also takes it out of the triggers that send to it. The field is then empty,
    // not the [null] marker, and the trigger itself stays. Ann remains in the book.
    EXPECT_EQ(file(kBroadcast), rec({"enc=0", "2", "T", "x", "", "NO", "[null]]|["}));

    run_message_action(sms("+9", "ADDPRECONFSMS:See you at noon"), Origin::modem);
    run_message_action(sms("+9", "ADDPRECONFSMS"), Origin::modem);
    // The second message has no text and adds no record, so the file holds exactly one.
    EXPECT_EQ(file(kPreconf), rec({"enc=0", "See you at noon", "[null]]|["}));
    // Two group additions, one group deletion and one stored text make four; the three messages
    // without parameters don't count.
    EXPECT_EQ(counters(), std::make_pair(0u, 4u));
}

TEST_F(MessageProcessor, EncodedActionTriggersConvertTheirParameters)
{
    // All five action triggers are stored for encoding 2, so the messages here must be in code
    // units to match.
    ASSERT_TRUE(quillon::write_file(kCtrl, ctrl("NO", "enc=2")));
    // "ADDENTRY:Zoë:+12" and "ADDPRECONFSMS;Hi" in code units.
    run_message_action(sms("+9", "0041004400440045004E00540052005900" "3A005A006F00EB003A002B00310032", '2'),
                       Origin::modem);
    // Book entries are converted to UTF-8: the unit 00EB becomes the two bytes C3 AB.
    EXPECT_EQ(book_picture(), "Zo\xC3\xAB|+12\n");
    run_message_action(sms("+9", "0041004400440050005200450043004F004E00460053004D0053003B00480069", '2'),
                       Origin::modem);
    // A preconfigured text isn't converted but stored as code units beside its enc=2 mark, so the
    // two belong together.
    EXPECT_EQ(file(kPreconf), rec({"enc=2", "00480069", "[null]]|["}));
    // Odd or invalid groups do nothing.
    book_clear();
    // The first message has 42 hex digits, which don't divide into units of four. The second has
    // 40, but its last unit isn't hex. Both begin with a valid ADDENTRY, so the whole message has
    // to be checked before anything is done.
    for (const char* bad : {"0041004400440045004E00540052005900" "3A005A6F",
                            "0041004400440045004E00540052005900" "3AZZZZ"})
        EXPECT_EQ(run_message_action(sms("+9", bad, '2'), Origin::modem).action, kActionNone) << bad;
    EXPECT_EQ(book_picture(), "");
}

TEST_F(MessageProcessor, TheLoopBackMessageSetsTheClockOnce)
{
    // The clock is set from the date and time kept in the server state, not from the message text,
    // which is just the signal.
    server_state().last_sms_date = "24/03/07";
    server_state().last_sms_time = "09:05:41+04";
    EXPECT_EQ(run_message_action(sms("+9", "TIMESETTINGS_LOOP_BACK_MSG"), Origin::modem).action, kActionSetClock);
    EXPECT_TRUE(server_state().clock_set);
    // The same message again finds the clock set and is no action any more.
    EXPECT_EQ(run_message_action(sms("+9", "TIMESETTINGS_LOOP_BACK_MSG"), Origin::modem).action, kActionNone);
    // Month, day, hour, minute, year and seconds: 24/03/07 with 09:05:41 gives 03 07 09 05 2024
    // .41. The zone +04 is left out, and the single line shows that the second message made no
    // call.
    EXPECT_EQ(file(kDateCalls), "030709052024.41\n");
    EXPECT_EQ(counters(), std::make_pair(0u, 0u));
}

TEST_F(MessageProcessor, NothingMatchesAndNothingBreaks)
{
    // Anyone may trigger actions here, so a lack of permission can't be what keeps the book empty.
    ASSERT_TRUE(quillon::write_file(kCtrl, ctrl("NO")));
    const std::string before = file(kCtrl);
    const std::string long_text(400, 'A');
    // Two of these are valid ADDENTRY words whose names contain the separators of the list files;
    // stored as they are, they would split a record. Others are made of separators alone or have
    // broken code units. The last four bypass the sms helper and are no complete processor
    // records.
    const std::vector<std::string> records = {
        sms("+9", "hello there"),
        sms("+9", ""),
        sms("+9", "^|^:;|^"),
        sms("+9", ":::"),
        sms("+9", long_text),
        sms(std::string(60, '7'), "ADDENTRY:x^|^y:+1|2"),
        sms("+9", "ADDENTRY:a]|[b:+1"),
        sms("+9", "0041004", '2'),
        sms("+9", "zzzz003a", '2'),
        std::string("\x09", 1),
        std::string(),
        "api ",
        "api x y",
    };
    // The macro reports fatal assertions; a crash inside the call would end the test program by
    // itself.
    for (const auto& r : records)
        EXPECT_NO_FATAL_FAILURE(run_message_action(r, Origin::modem));
    EXPECT_EQ(book_picture(), "");
    EXPECT_EQ(file(kCtrl), before);
}

// Adds what requests from the send interface need: the job database, status records to write
// results into, and the statistics file. Each request names its message id in its file name, and
// the tests read the outcome from the record of that id.
class TriggerRequests : public MessageProcessor {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, because the files written below belong to the
        // environment it prepares.
        MessageProcessor::SetUp();
        ASSERT_TRUE(init_sqlite());
        // Status records for ids 100 to 102.
        std::string status(4, '\0');
        for (std::uint32_t id = 100; id <= 102; ++id) {
            std::string r(72, '\0');
            quillon::put_be32(reinterpret_cast<unsigned char*>(r.data()), id);
            status += r;
        }
        ASSERT_TRUE(quillon::write_file(kApiStatusFile, status));
        // Six words of zero, enough for the refusal counts read at offsets 16 and 20.
        ASSERT_TRUE(quillon::write_file("/var/config/sms_stats_file", std::string(24, '\0')));
    }
    void TearDown() override
    {
        close_job_database();
        MessageProcessor::TearDown();
    }

    // Id 101 has its status word at 4 + 72 + 4 = 80, with the status in the upper ten bits. A file
    // too short for the record gives -1, so a lost record can't pass for a status of 0.
    static int status_of(std::uint32_t id)
    {
        std::string s = file(kApiStatusFile);
        const std::size_t at = 4 + (id - 100) * 72 + 4;
        if (s.size() < at + 2)
            return -1;
        return quillon::get_be16(reinterpret_cast<const unsigned char*>(s.data() + at)) >> 6;
    }
    static std::uint32_t refused(std::size_t offset)
    {
        const std::string s = file("/var/config/sms_stats_file");
        return quillon::get_be32(reinterpret_cast<const unsigned char*>(s.data() + offset));
    }
    static std::string request(const std::string& name, const std::string& text)
    {
        const std::string path = "/var/tmp/" + name;
        // The text's length precedes the text: "JOIN" gives "webuser)|(0)|(4)|(JOIN". The three
        // recipient lists are empty, so the recipients have to come from the trigger.
        const std::string form = "webuser)|(0)|(" + std::to_string(text.size()) + ")|(" + text +
                                 ")|(NUMBER:0:)|(NAME:0:)|(GROUP:0:";
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(quillon::write_file(path, form));
        return path;
    }
};

TEST_F(TriggerRequests, ModeTwoBroadcastsAndModeThreeActs)
{
    add("Ann", "+1");
    group("club", {"Ann"});
    ASSERT_TRUE(quillon::write_file(kCtrl, ctrl("NO")));
    ASSERT_TRUE(quillon::write_file(kBroadcast, rec({"enc=0", "1", "JOIN", "hi", "club]|[", "NO", "[null]]|["})));

    unit_test::UdpListener modemd(40403);
    ASSERT_TRUE(endpoints().modemd_cmd.open());
    const std::string two = request("req-100-0-2", "JOIN");
    // A result of 1 means the command was taken, not that it succeeded: the refused requests below
    // return 1 as well.
    EXPECT_EQ(api_ProcessTrigs("send-sms api2 " + two), 1);
    // The request file is used up by processing it.
    EXPECT_FALSE(quillon::file_exists(two));
    EXPECT_EQ(status_of(100), kApiInProgress);
    const auto jobs = files_in("/tmp", "bcastjob");
    ASSERT_EQ(jobs.size(), 1u);
    // The id 100 comes from the request's file name, the final 1 from the trigger and not from the
    // 2 at the end of the request.
    EXPECT_EQ(jobs[0].substr(jobs[0].size() - 8), "-100-0-1");
    // A request has no SMS sender, so nobody gets a copy and Ann is the sole recipient.
    EXPECT_EQ(file(jobs[0]), job_bytes("hi", {"+1"}));
    // Jobs from the interface are announced with "api " in front and one zero byte behind, without
    // padding to 100 bytes.
    EXPECT_EQ(modemd.receive(), "api " + jobs[0] + std::string(1, '\0'));

    // Mode 2 takes no action trigger, mode 3 no broadcast trigger.
    EXPECT_EQ(api_ProcessTrigs("send-sms api2 " + request("req-101-0-2", "ADDENTRY:Bob:+2")), 1);
    EXPECT_EQ(status_of(101), kApiBroadcastError);
    EXPECT_EQ(refused(20), 1u);
    EXPECT_EQ(api_ProcessTrigs("send-sms api3 " + request("req-102-0-2", "JOIN")), 1);
    EXPECT_EQ(status_of(102), kApiInvalidActionTrigger);
    // The word at 20 has grown with both refusals, the one at 16 just once in the two.
    EXPECT_EQ(refused(20), 2u);
    EXPECT_EQ(refused(16), 1u);
    EXPECT_EQ(api_ProcessTrigs("send-sms api3 " + request("req-101-0-2", "ADDENTRY:Bob:+2")), 1);
    // Id 101 is used a second time, so its earlier error must be overwritten by the new result.
    EXPECT_EQ(status_of(101), kApiDone);
    EXPECT_EQ(book_picture(), "Ann|+1\nBob|+2\ngroup club: Ann\n");

    // A request file outside the request directories is not touched.
    ASSERT_TRUE(quillon::make_directories("/var/secret"));
    ASSERT_TRUE(quillon::write_file("/var/secret/req-100-0-2", "keep)|(0)|(4)|(JOIN"));
    EXPECT_EQ(api_ProcessTrigs("send-sms api2 /var/secret/req-100-0-2"), 1);
    EXPECT_EQ(file("/var/secret/req-100-0-2"), "keep)|(0)|(4)|(JOIN");
    // The id is still read from the refused path, so its record changes from in progress to error
    // while the file stays as it was.
    EXPECT_EQ(status_of(100), kApiError);

    // Ordinary send requests are not taken.
    EXPECT_EQ(api_ProcessTrigs("send-sms api /var/tmp/x-5-0-2"), 0);
    // A result of 0 leaves the command to the caller.
    EXPECT_EQ(api_ProcessTrigs("send-sms /var/tmp/x-0-2"), 0);
    endpoints().modemd_cmd = quillon::UdpDatagram();
}

TEST_F(TriggerRequests, ABusyModemQueuesTheBroadcast)
{
    add("Ann", "+1");
    group("club", {"Ann"});
    // The apostrophe would end a quoted SQL string, so this text also checks that the queue stores
    // it intact.
    ASSERT_TRUE(quillon::write_file(kBroadcast, rec({"enc=0", "3", "JOIN", "it's on", "club]|[", "NO", "[null]]|["})));
    job_handover().reset(true);
    const MessageAction a = run_message_action(sms("+4900", "JOIN"), Origin::modem);
    EXPECT_EQ(a.action, kActionBroadcast);
    // A queued broadcast has no job path yet, so callers must look at the queued flag to tell it
    // from one that produced nothing.
    EXPECT_TRUE(a.job_path.empty());
    EXPECT_TRUE(a.queued);
    EXPECT_TRUE(files_in("/tmp", "bcastjob").empty());

    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(job_database(), "select job_header, priority, job_data from job_table", -1, &st,
                                 nullptr),
              SQLITE_OK);
    // Without a row the column texts would be null, and a std::string can't be built from that, so
    // the test has to stop here.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "ISABROADCASTTRIGGER admin 3");
    EXPECT_EQ(sqlite3_column_int(st, 1), 3);
    // The 7 is the length of "it's on". The group is stored by name, not as numbers, and the
    // sender is kept for the copy.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))),
              "0)|(0)|(0)|(7)|(+4900)|(it's on)|(club]|[");
    // An open statement would keep sqlite3_close in TearDown from closing the database.
    sqlite3_finalize(st);

    // When the modem asks again, the queue rebuilds it here.
    job_handover().reset(false);
    unit_test::UdpListener modemd(40403);
    ASSERT_TRUE(endpoints().modemd_cmd.open());
    // Takes the waiting row and writes the job file now, so the group is turned into numbers at
    // this moment and not when the SMS came in.
    job_handover().modem_asks_for_job();
    const auto jobs = files_in("/tmp", "bcastjob");
    ASSERT_EQ(jobs.size(), 1u);
    // The rebuilt job equals one sent directly: Ann from the group, then the sender's copy.
    EXPECT_EQ(file(jobs[0]), job_bytes("it's on", {"+1", "+4900"}));
    const auto note = modemd.receive();
    ASSERT_TRUE(note);
    EXPECT_NE(note->find(jobs[0]), std::string::npos);
    endpoints().modemd_cmd = quillon::UdpDatagram();
}

} // namespace
