// The trigger pages as the web server gets them: the real pagesmith renders
// each tag while dispatchd answers its list commands, over list files the
// test writes in the store's own record format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_runner.h"

using namespace pages_test;

namespace {

constexpr const char* kBroadcast = "/var/config/trigger_broadcast";
constexpr const char* kPreconf = "/var/config/preconf_sms";
constexpr const char* kSenders = "/var/config/authenticate_list";

// Builds one seven-field record; the defaults stand for no groups, no authentication and no
// senders. For example, encoding 0, priority 2, trigger T and text x give
// 52^|^enc=0^|^2^|^T^|^x^|^[null]]|[^|^NO^|^[null]]|[^|^, where eight separators take 24 of the 52
// bytes.
std::string broadcast(const std::string& enc, const std::string& priority, const std::string& trigger,
                      const std::string& text, const std::string& groups = "[null]]|[", const std::string& auth = "NO",
                      const std::string& senders = "[null]]|[")
{
    return list_record({"enc=" + enc, priority, trigger, text, groups, auth, senders});
}

// Names count from 1 like the page's rows, so TRIG6 belongs in the field trig6 and a shifted row
// shows up as a mismatch.
std::string many_broadcasts(int count)
{
    std::string file;
    for (int i = 1; i <= count; ++i)
        file += broadcast("0", "2", "TRIG" + std::to_string(i), "text " + std::to_string(i));
    return file;
}

// A stored Unicode text of `units` code units.
std::string units_text(int units)
{
    // Each unit takes four hexadecimal digits, so 71 units make 284 stored characters but a
    // message length of 71.
    std::string text;
    for (int i = 0; i < units; ++i)
        text += "0041";
    return text;
}

// Gives the suite its name. gtest builds a new fixture object for each test, so every test starts
// with its own dispatchd and the user id 7 that the expected links carry.
class TriggerPages : public PagesFixture {};

TEST_F(TriggerPages, ABroadcastListShowsConvertedEscapedTextsAndItsLabels)
{
    // The three records differ in encoding (3, 0, 1) and priority (3, 1, 2), so that each label
    // checked below can come from one row alone; the second holds the characters that need
    // escaping in HTML.
    put_file(kBroadcast, broadcast("3", "3", "00480069", "00480069", list_items({"Staff"}), "YES",
                                   list_items({"Ann", "+111"})) +
                             broadcast("0", "1", "<b>\"Hi\"&'", "a<b", "[null]]|[", "NO") +
                             broadcast("1", "2", "ext", "text"));
    const std::string page = render_tag("sms_trigger_list 1");

    EXPECT_EQ(occurrences(page, "<th>Trigger Message</th>"), 1) << page;
    for (const char* head : {"Broadcast Message", "Encoding Type", "Priority", "Authenticate", "View/Edit", "Delete"})
        EXPECT_NE(page.find(std::string("<th>") + head + "</th>"), std::string::npos) << head;
    EXPECT_NE(page.find("name=\"trig1\" value=\"72;105\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"smstxt1\" value=\"72;105\""), std::string::npos);
    EXPECT_NE(page.find("name=\"trig2\" value=\"&lt;b&gt;&quot;Hi&quot;&amp;&#039;\""), std::string::npos);
    EXPECT_NE(page.find("name=\"smstxt2\" value=\"a&lt;b\""), std::string::npos);
    // The escaped form being present does not rule out a second, raw copy elsewhere on the page,
    // so that is checked by itself.
    EXPECT_EQ(page.find("<b>\"Hi\""), std::string::npos);
    // Labels of encoding, priority and authentication, row by row.
    EXPECT_LT(page.find(">Unicode<"), page.find(">High<"));
    EXPECT_LT(page.find(">High<"), page.find(">Enabled<"));
    // The bracket before ASCII matters: it keeps the search from matching the ExtendedASCII label
    // of the third row. Since find gives the first hit, comparing positions compares the order in
    // which the labels are printed.
    EXPECT_LT(page.find("name=\"trig2\""), page.find(">ASCII<"));
    EXPECT_LT(page.find(">ASCII<"), page.find(">Low<"));
    EXPECT_LT(page.find(">Low<"), page.find(">Disabled<"));
    EXPECT_NE(page.find(">ExtendedASCII<"), std::string::npos);
    EXPECT_NE(page.find(">Normal<"), std::string::npos);
    EXPECT_NE(page.find("replace_space('trigSmsedit.html?2')"), std::string::npos);
    EXPECT_NE(page.find("deltrig(3)"), std::string::npos);
    // The 7 comes from the user id file that the fixture writes, whereas the 2 and 3 in the checks
    // above are row numbers.
    EXPECT_NE(page.find("trigSmsadd.html?7"), std::string::npos);
}

TEST_F(TriggerPages, TheBroadcastListShowsFiveFromTheStartOfThePageArgument)
{
    // The tag has no number of its own here, so the page argument 6 sets the start. Five rows from
    // there are 6 to 10, and rows 5 and 11 are the nearest ones that must stay out.
    put_file(kBroadcast, many_broadcasts(12));
    const std::string page = render("trigSms.html", "<p>~webscript sms_trigger_list~</p>", {"6"});
    for (int i = 6; i <= 10; ++i)
        EXPECT_NE(page.find("name=\"trig" + std::to_string(i) + "\" value=\"TRIG" + std::to_string(i) + "\""),
                  std::string::npos)
            << i << page;
    EXPECT_EQ(page.find("name=\"trig5\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"trig11\""), std::string::npos);
    // The text around the tag must come through unchanged, with the tag's output between the two
    // paragraph marks.
    EXPECT_EQ(page.rfind("<p>", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 4), "</p>") << page;
}

TEST_F(TriggerPages, TheAddButtonOffersTheAddPageUntilAHundredTriggers)
{
    // An empty list still prints the title and the add button, but no table head.
    put_file(kBroadcast, "");
    std::string page = render_tag("sms_trigger_list 1");
    EXPECT_NE(page.find("Broadcast Triggers"), std::string::npos) << page;
    EXPECT_NE(page.find("window.location='trigSmsadd.html?7'"), std::string::npos);
    EXPECT_EQ(page.find("<th>"), std::string::npos);

    // With 99 triggers there is room for one more, so the button still leads to the add page; 100
    // is the first count at which it turns into an alert.
    put_file(kBroadcast, many_broadcasts(99));
    page = render_tag("sms_trigger_list 96");
    EXPECT_NE(page.find("window.location='trigSmsadd.html?7'"), std::string::npos);
    EXPECT_EQ(page.find("alert("), std::string::npos);

    put_file(kBroadcast, many_broadcasts(100));
    page = render_tag("sms_trigger_list 96");
    EXPECT_NE(page.find("alert('Maximum configurable Broadcast triggers is reached')"), std::string::npos) << page;
    EXPECT_EQ(page.find("trigSmsadd.html"), std::string::npos);
    // Starting at 96, the five rows end exactly at 100, so the last trigger is still shown when
    // the list is full.
    EXPECT_NE(page.find("name=\"trig100\""), std::string::npos);
}

TEST_F(TriggerPages, BadListRecordsPrintWhatTheyCanAndNeverCrash)
{
    struct Case {
        const char* what;
        std::string file;
        std::string shows;  // empty: the row must not be there
        std::string absent;
    };
    // The first case shows that a record with too few fields is left out but keeps its place: the
    // good record after it is row 2, not row 1. A byte count that is too large or not a number
    // yields no row. Texts whose digit or units cannot be converted appear as stored, while the
    // last two cases are valid conversions for contrast.
    const std::vector<Case> cases = {
        {"a record with missing fields", list_record({"enc=0", "2"}) + broadcast("0", "2", "GOOD", "x"),
         "name=\"trig2\" value=\"GOOD\"", "name=\"trig1\""},
        {"a count running past the end", "999^|^enc=0^|^2^|^T^|^", "", "name=\"trig1\""},
        {"a count that is no number", "x^|^enc=0^|^", "", "name=\"trig1\""},
        {"a digit above 6", broadcast("9", "2", "0048", "0069"), "name=\"trig1\" value=\"0048\"", ""},
        {"odd-length units", broadcast("2", "2", "004", "0069"), "name=\"trig1\" value=\"004\"", ""},
        {"non-hexadecimal units", broadcast("4", "2", "00zz", "0069"), "name=\"trig1\" value=\"00zz\"", ""},
        {"hexadecimal form", broadcast("2", "2", "00480069", "00e9"), "name=\"trig1\" value=\"48;69\"", ""},
        {"character references", broadcast("5", "2", "0048003c", "00e9"),
         "name=\"trig1\" value=\"&#x0048;&#x003c;\"", ""},
    };
    // One dispatchd serves the whole loop. A list tag prints nothing when the server is gone, so
    // the later cases that expect a row would also fail if an earlier file had brought it down.
    for (const auto& c : cases) {
        put_file(kBroadcast, c.file);
        const std::string page = render_tag("sms_trigger_list 1");
        // render puts this mark in front of the output when pagesmith ends with a non-zero status,
        // which makes a crash visible in the page text.
        EXPECT_EQ(page.find("<pagesmith ended"), std::string::npos) << c.what << page;
        if (!c.shows.empty()) {
            EXPECT_NE(page.find(c.shows), std::string::npos) << c.what << page;
        }
        // An empty string is found at position 0 in any page, so without this guard the check
        // would fail for the cases that name nothing absent.
        if (!c.absent.empty()) {
            EXPECT_EQ(page.find(c.absent), std::string::npos) << c.what << page;
        }
    }
}

TEST_F(TriggerPages, TheBroadcastEditFormShowsLengthsPartsSelectorsGroupsAndSenders)
{
    // The record under test stands second, so the page argument 2 must pick it by position; the
    // plain first record is used further down for the opposite settings.
    put_file(kBroadcast, broadcast("0", "2", "A", "B") +
                             broadcast("3", "3", "00480069", "00480069", list_items({"Staff", "R&D"}), "YES",
                                       list_items({"Ann", "+111", "O'Neil", "+222", "[null]", "Late", "+333"})));
    const std::string page = render("trigSmsedit.html", "~webscript edit_broadcast_trigger~", {"2"});
    EXPECT_NE(page.find("name=\"indexno\" value=\"2\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"trigmsg\" id=\"trigmsg\" value=\"72;105\""), std::string::npos);
    // The length counts the two stored units, not the six characters of the displayed 72;105.
    EXPECT_NE(page.find("name=\"trigmsglen\" size=\"3\" value=\"2\""), std::string::npos);
    EXPECT_NE(page.find(">72;105</textarea>"), std::string::npos);
    EXPECT_NE(page.find("name=\"smsparts\" size=\"2\" value=\"1\""), std::string::npos);
    EXPECT_NE(page.find("viewPreconfsms.html?7&1"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"2\" selected>Unicode</option>"), std::string::npos);
    EXPECT_NE(page.find("edit_getUnicode_decLink(0);"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"3\" selected>High</option>"), std::string::npos);
    EXPECT_NE(page.find("name=\"togrps\""), std::string::npos);
    EXPECT_NE(page.find("<option value=\"R&amp;D\">R&amp;D</option>"), std::string::npos);
    EXPECT_NE(page.find("viewGrp.html?7&1"), std::string::npos);
    EXPECT_NE(page.find("value=\"YES\" checked>"), std::string::npos);
    EXPECT_NE(page.find("[Authentic List]"), std::string::npos);
    EXPECT_NE(page.find("viewAuthlist.html?7&1"), std::string::npos);
    // The sender list stops at "[null]".
    EXPECT_NE(page.find("name=\"nousrs\" value=\"2\""), std::string::npos);
    // Senders are stored flat as name, number, name, number. Each option joins one pair, with a
    // separator after both parts, and shows the name alone.
    EXPECT_NE(page.find("<option value=\"Ann^|^+111^|^\">Ann</option>"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"O&#039;Neil^|^+222^|^\">O&#039;Neil</option>"), std::string::npos);
    EXPECT_EQ(page.find("Late"), std::string::npos);

    const std::string first = render("trigSmsedit.html", "~webscript edit_broadcast_trigger~", {"1"});
    // The closing bracket right after YES means the box is not checked; a checked one has the word
    // checked in between, as for record 2.
    EXPECT_NE(first.find("value=\"YES\">"), std::string::npos) << first;
    EXPECT_EQ(first.find("[Authentic List]"), std::string::npos);
    // A sender list that holds just the null item counts as no senders, not as one.
    EXPECT_NE(first.find("name=\"nousrs\" value=\"0\""), std::string::npos);
    EXPECT_NE(first.find("edit_get7bitLink(0);"), std::string::npos);

    // Comparing with an empty string also covers the exit status, since render would add its mark
    // for a non-zero one. A position past the end of the list is thus no error, just no form.
    EXPECT_EQ(render("trigSmsedit.html", "~webscript edit_broadcast_trigger~", {"3"}), "");
}

TEST_F(TriggerPages, PartCountsFollowTheEncodingLimits)
{
    struct Case {
        std::string enc;
        std::string text;
        int length;
        int parts;
    };
    // The pairs sit on both sides of the limits, here through the whole path from list file to
    // form. For digits 2, 4 and 6 the length is in units: 70 fit one part, 71 need two, 128 are
    // two full parts of 64, and 129 need a third.
    const std::vector<Case> cases = {
        {"0", std::string(160, 'a'), 160, 1}, {"0", std::string(161, 'a'), 161, 2},
        {"0", std::string(309, 'a'), 309, 3}, {"1", std::string(140, 'a'), 140, 1},
        {"1", std::string(141, 'a'), 141, 2}, {"4", units_text(70), 70, 1},
        {"4", units_text(71), 71, 2},        {"2", units_text(128), 128, 2},
        {"6", units_text(129), 129, 3},
    };
    for (const auto& c : cases) {
        put_file(kBroadcast, broadcast(c.enc, "2", "T", c.text));
        const std::string page = render_tag("edit_broadcast_trigger 1");
        EXPECT_NE(page.find("name=\"smslen\" size=\"3\" value=\"" + std::to_string(c.length) + "\""),
                  std::string::npos)
            << c.enc << " " << c.length << page.substr(0, 400);
        EXPECT_NE(page.find("name=\"smsparts\" size=\"2\" value=\"" + std::to_string(c.parts) + "\""),
                  std::string::npos)
            << c.enc << " " << c.length;
    }
}

TEST_F(TriggerPages, AnEncodingDigitAboveSixPrintsNoEncodingSelector)
{
    put_file(kBroadcast, broadcast("7", "2", "T", "0041"));
    const std::string page = render_tag("edit_broadcast_trigger 1");
    EXPECT_NE(page.find("name=\"indexno\""), std::string::npos) << page;
    // Leaving out the selector must not cut the form short: the row number before it and the
    // priority selector are still expected.
    EXPECT_EQ(page.find("enctypes"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"2\" selected>Normal</option>"), std::string::npos);
}

TEST_F(TriggerPages, TheActionTriggersShowFiveRowsInActionOrder)
{
    // This render comes before the test writes trigger_ctrl, so the rows show what a new unit
    // offers.
    std::string page = render("trigTriggers.html", "~webscript action_triggers_list~", {"1"});
    const char* labels[] = {"Add Number to Address Book", "Create new Group or Add Number to Group",
                            "Add New Preconfigured SMS", "Delete Number from Address Book", "Delete a Group"};
    std::size_t last = 0;
    for (int k = 1; k <= 5; ++k) {
        const std::string hidden =
            "name=\"actn" + std::to_string(k) + "\" value=\"" + labels[k - 1] + "\">" + labels[k - 1];
        const auto at = page.find(hidden);
        // This has to stop the test: npos is the largest size value, so kept as the last position
        // it would make every later row fail the order check as well.
        ASSERT_NE(at, std::string::npos) << k << page;
        EXPECT_GT(at, last);
        last = at;
        EXPECT_NE(page.find("trigTriggersedit.html?7&" + std::to_string(k) + "\">Edit</a>"), std::string::npos);
    }
    EXPECT_EQ(occurrences(page, "maxlength=\"160\""), 5);
    EXPECT_EQ(occurrences(page, ">Enabled<"), 5);
    EXPECT_NE(page.find("name=\"trig4\" value=\"DELENTRY\""), std::string::npos);

    // These settings bring the text limit from 160 down to 140, the one-part limits of digits 0
    // and 1. The next render must show it with dispatchd still running, without a restart.
    put_file("/var/config/api.conf", "unicode-status=disable\nextendedAscii-status=enable\n");
    page = render_tag("action_triggers_list");
    EXPECT_EQ(occurrences(page, "maxlength=\"140\""), 5) << page;

    // Each row shows its own action's record, wherever the file holds it;
    // a missing record leaves its row empty.
    put_file("/var/config/trigger_ctrl", list_record({"enc=0", "DG", "DELGROUP", "NO"}) +
                                             list_record({"enc=0", "AE", "ADDENTRY", "YES"}));
    // The file holds the record for action 5 before the one for action 1. Rows are matched by the
    // action name in the third field, so AE must land in row 1 and DG in row 5 despite that order.
    page = render_tag("action_triggers_list");
    // The action names are printed for all five rows even though three of them have no record; it
    // is the trigger field that is left out.
    EXPECT_EQ(occurrences(page, "name=\"actn"), 5) << page;
    EXPECT_NE(page.find("name=\"trig1\" value=\"AE\""), std::string::npos);
    EXPECT_NE(page.find("name=\"trig5\" value=\"DG\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"trig2\""), std::string::npos);
    EXPECT_NE(page.find("trigTriggersedit.html?7&3\">Edit</a>"), std::string::npos);
    // The edit form uses the same numbering: 5 is the action, not the position in the file, which
    // holds two records.
    EXPECT_NE(render_tag("edit_action_trigger 5").find("value=\"DG\""), std::string::npos);
}

TEST_F(TriggerPages, TheActionTriggerEditFormShowsItsActionTextAndSelector)
{
    // One record for each action, in action order. Number 4 has decimal Unicode and authentication
    // off, number 5 has character references and authentication on, so the two renders below check
    // opposite states of the form.
    put_file("/var/config/trigger_ctrl", list_record({"enc=0", "ADD", "ADDENTRY", "YES"}) +
                                             list_record({"enc=0", "GRP", "ADDGROUP", "NO"}) +
                                             list_record({"enc=0", "PRE", "ADDPRECONFSMS", "YES"}) +
                                             list_record({"enc=3", "00480069", "DELENTRY", "NO"}) +
                                             list_record({"enc=5", "0044", "DELGROUP", "YES"}));
    std::string page = render("trigTriggersedit.html", "~webscript edit_action_trigger~", {"4"});
    EXPECT_NE(page.find("Trigger Action</td><td class=\"normal\">Delete Number from Address Book"), std::string::npos)
        << page;
    EXPECT_NE(page.find("name=\"sms\" id=\"sms\" maxlength=\"160\" value=\"72;105\""), std::string::npos);
    EXPECT_NE(page.find("getUnicode_decLink();"), std::string::npos);
    // The string checked above is also part of the name with the edit prefix, so its presence
    // alone would not tell the two script functions apart.
    EXPECT_EQ(page.find("edit_getUnicode_decLink"), std::string::npos);
    EXPECT_NE(page.find("value=\"YES\">"), std::string::npos);
    EXPECT_EQ(page.find("checked"), std::string::npos);

    page = render_tag("edit_action_trigger 5");
    EXPECT_NE(page.find("getUnicode_scriptLink(5);"), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"&#x0044;\""), std::string::npos);
    EXPECT_NE(page.find("value=\"YES\" checked>"), std::string::npos);
    // There are five actions, so 6 is the first number without a form.
    EXPECT_EQ(render_tag("edit_action_trigger 6"), "");
}

TEST_F(TriggerPages, PreConfiguredMessagesListPickAndEdit)
{
    // The first message has special characters and two groups, the second a Unicode text and the
    // null group, which must give a disabled, empty group selector.
    put_file(kPreconf, list_record({"enc=0", "Meet at 5 <today>", list_items({"Staff", "All"})}) +
                           list_record({"enc=3", "00480069", "[null]]|["}));
    std::string page = render("trigPreconfsms.html", "~webscript pre_conf_sms~", {"1"});
    for (const char* head : {"Pre-Configured SMS", "Encoding Type", "Pre-Configured Group"})
        EXPECT_NE(page.find(std::string("<th>") + head + "</th>"), std::string::npos) << head << page;
    EXPECT_NE(page.find("value=\"Meet at 5 &lt;today&gt;\""), std::string::npos);
    EXPECT_NE(page.find("<option value=\"Staff\">Staff</option>"), std::string::npos);
    EXPECT_NE(page.find("name=\"groups2\" disabled>"), std::string::npos);
    EXPECT_NE(page.find("value=\"72;105\""), std::string::npos);
    EXPECT_NE(page.find("replace_space('trigPreconfedit.html?7&2')"), std::string::npos);
    EXPECT_NE(page.find("trigPreconfadd.html?7"), std::string::npos);

    page = render("viewPreconfsms.html", "~webscript pop_up_pre_conf_sms~", {"1"});
    // The picker keeps the stored digit 3 next to the text already converted to decimal.
    EXPECT_NE(page.find("name=\"enctype2\" value=\"3\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"preconf2\" value=\"72;105\""), std::string::npos);
    EXPECT_NE(page.find("name=\"togroups2\" disabled>"), std::string::npos);
    // The bracket directly after the name shows that the selector is enabled, in contrast to that
    // of the second message.
    EXPECT_NE(page.find("name=\"togroups1\">"), std::string::npos);
    EXPECT_NE(page.find("post_values(1)"), std::string::npos);

    page = render("trigPreconfedit.html", "~webscript edit_pre_conf_sms~", {"1"});
    EXPECT_NE(page.find("name=\"indexno\" value=\"1\""), std::string::npos) << page;
    EXPECT_NE(page.find(">Meet at 5 &lt;today&gt;</textarea>"), std::string::npos);
    // The length is that of the stored text, 17 characters; the escaped form in the text area has
    // 23.
    EXPECT_NE(page.find("name=\"smslen\" size=\"3\" value=\"17\""), std::string::npos);
    EXPECT_NE(page.find("edit_get7bitLink(2);"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"All\">All</option>"), std::string::npos);
    EXPECT_NE(page.find("viewGrp.html?7&1"), std::string::npos);
    page = render_tag("edit_pre_conf_sms 2");
    // The selector closes straight after its opening tag, which proves that the null item did not
    // become an option.
    EXPECT_NE(page.find("name=\"togrps\" multiple size=\"4\">\n</select>"), std::string::npos) << page;
    EXPECT_EQ(render_tag("edit_pre_conf_sms 3"), "");
}

TEST_F(TriggerPages, PreConfiguredListsEmptyAndFull)
{
    put_file(kPreconf, "");
    // The empty list keeps its title here, while the picker below says that there is nothing to
    // pick and offers a way to close.
    EXPECT_NE(render_tag("pre_conf_sms 1").find("Pre-Configured SMS</td>"), std::string::npos);
    const std::string empty_picker = render_tag("pop_up_pre_conf_sms 1");
    EXPECT_NE(empty_picker.find("No Pre-Configured SMS."), std::string::npos) << empty_picker;
    EXPECT_NE(empty_picker.find("value=\"Close\""), std::string::npos);

    std::string full;
    for (int i = 1; i <= 100; ++i)
        full += list_record({"enc=0", "message " + std::to_string(i), "[null]]|["});
    put_file(kPreconf, full);
    // As with the broadcast list, 100 entries is the limit and five rows are shown, so a start of
    // 96 gives 96 to 100 and leaves 95 out.
    const std::string page = render_tag("pre_conf_sms 96");
    EXPECT_NE(page.find("alert('Maximum configurable Pre-Configured-SMS is reached')"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"smstxt100\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"smstxt95\""), std::string::npos);
}

TEST_F(TriggerPages, AuthorisedSendersTenAPageFromStartZeroAsOne)
{
    std::string file;
    // Twelve senders make one full page of ten and a rest of two. The padding gives the names
    // equal width, from User01 to User12.
    for (int i = 1; i <= 12; ++i)
        file += list_record({"User" + std::string(i < 10 ? "0" : "") + std::to_string(i), "+1" + std::to_string(i)});
    put_file(kSenders, file);
    // A start of 0 gives the same page as 1: User01 to User10, with User11 left for the next.
    std::string page = render("trigAuthlist.html", "~webscript auth_users_list~", {"0"});
    EXPECT_NE(page.find(">User01<"), std::string::npos) << page;
    EXPECT_NE(page.find(">User10<"), std::string::npos);
    EXPECT_EQ(page.find(">User11<"), std::string::npos);
    // The field counts the rows on this page, not the twelve in the list; the page that starts at
    // 11 therefore says 2.
    EXPECT_NE(page.find("name=\"noofusers\" value=\"10\""), std::string::npos);
    EXPECT_NE(page.find("viewPhAuthusrs.html?7&[null]&1"), std::string::npos);

    page = render_tag("auth_users_list 11");
    EXPECT_NE(page.find(">User12<"), std::string::npos) << page;
    EXPECT_EQ(page.find(">User10<"), std::string::npos);
    EXPECT_NE(page.find("name=\"noofusers\" value=\"2\""), std::string::npos);

    put_file(kSenders, list_record({"Tom & \"Jerry\"", "<+1>"}));
    page = render("viewAuthlist.html", "~webscript pop_auth_list~", {"1"});
    EXPECT_NE(page.find(">Tom &amp; &quot;Jerry&quot;<"), std::string::npos) << page;
    // Fields in this pop-up are numbered from 0, unlike the rows of the trigger lists, which start
    // at 1.
    EXPECT_NE(page.find("name=\"authno0\" value=\"&lt;+1&gt;\""), std::string::npos);
    EXPECT_NE(page.find("post_value()"), std::string::npos);
    EXPECT_EQ(page.find("<+1>"), std::string::npos);
}

TEST_F(TriggerPages, TheLinksCarryTheUserIdAsANumberOnly)
{
    // Replaces the fixture's user id with one that would close the quoted link and add script. The
    // digits at its start are all that may reach the page, so the link must still end in 7.
    put_file("/var/run/user_id", "id=7');alert(\"x\")//\n");
    // The list is left empty so that the alert for a full list cannot appear; any alert on the
    // page would have to come from the user id.
    put_file(kBroadcast, "");
    const std::string page = render_tag("sms_trigger_list 1");
    EXPECT_NE(page.find("window.location='trigSmsadd.html?7'"), std::string::npos) << page;
    EXPECT_EQ(page.find("alert"), std::string::npos);
}

TEST_F(TriggerPages, ListTagsPrintNothingWhenTheServerDoesNotAnswer)
{
    // The file holds records on purpose: an empty list would still print its title and button, so
    // an empty page can be put down to the silent server.
    put_file(kBroadcast, many_broadcasts(3));
    dispatchd_.stop(SIGKILL);
    EXPECT_EQ(render_tag("sms_trigger_list 1"), "");
    // The edit form reads the list file itself.
    EXPECT_NE(render_tag("edit_broadcast_trigger 1").find("name=\"indexno\""), std::string::npos);
}

} // namespace
