// The administration protocol's parsing: which store operation every command
// reaches with which fields, and the replies the dispatcher gives itself
// (missing fields, unknown words, field limits, the fixed answers). The
// stores are recording stand-ins, so each case shows exactly what the parser
// took from the text.
#include <gtest/gtest.h>

#include <string>

#include "Parse_Cgi.h"
#include "files.h"
#include "recording_stores.h"
#include "response_file.h"
#include "unit_files.h"

using dispatchd::dispatch_admin_command;

namespace {

struct Case {
    std::string command;
    std::string call;  // the store call expected, or empty for none
    std::string reply;
};

std::string run(const std::string& command, std::string& call)
{
    // The recording is shared by all commands, so it is emptied first; otherwise front() could
    // return the call of an earlier command.
    recording::calls().clear();
    std::string reply = dispatch_admin_command(command);
    call = recording::calls().empty() ? "" : recording::calls().front();
    // A command may reach at most one store operation; a second call would go unnoticed if only
    // the first were compared.
    EXPECT_LE(recording::calls().size(), 1u) << command;
    return reply;
}

void check(const std::vector<Case>& cases)
{
    // A mismatch does not stop the loop, and the command is printed with it because the rows have
    // no other label.
    for (const auto& c : cases) {
        std::string call;
        const std::string reply = run(c.command, call);
        EXPECT_EQ(call, c.call) << "command: " << c.command;
        EXPECT_EQ(reply, c.reply) << "command: " << c.command;
    }
}

// The status a command starts from. It remains the reply when a needed part or separator is
// missing, whereas "ERROR" is a deliberate refusal.
const std::string kInvalid = "Invalid String to Parse";

} // namespace

TEST(AdminCommandWords, UnknownWordsAndMissingParts)
{
    // Words count only when a space ends them, so "get-sms" alone is invalid while "bogus word"
    // gets as far as being unknown and gives "ERROR". Matching is case-sensitive: GET-SMS fails
    // although the rest of that command is complete.
    check({
        {"get-sms", "", kInvalid},
        {"", "", kInvalid},
        {"get-sms ", "", kInvalid},
        {"add-sms ", "", kInvalid},
        {"del-sms ", "", kInvalid},
        {"edit-sms ", "", kInvalid},
        {"bogus word", "", "ERROR"},
        {"GET-SMS phone_book 1^|^", "", "ERROR"},
        {"get-sms nothing ", "", "ERROR"},
        {"add-sms nothing ", "", "ERROR"},
        {"del-sms nothing ", "", "ERROR"},
        {"edit-sms nothing ", "", "ERROR"},
        {"save-address-book", "", kInvalid},
        {"get-sms phone_book 1", "", kInvalid},
    });
}

// One field after phone_book asks for a list page from that start; two fields make it a search
// with the name first, so "Jo" and "1" become a search for Jo from 1.
TEST(AdminGetSms, EveryListAndCount)
{
    check({
        {"get-sms phone_book 11^|^", "book_cmd_list_page(11)", "book_cmd_list_page"},
        {"get-sms phone_book Jo^|^1^|^", "book_cmd_search_page(Jo|1)", "book_cmd_search_page"},
        {"get-sms total-entries phone_book^|^", "book_cmd_total_entries()", "book_cmd_total_entries"},
        {"get-sms total-entries groups^|^", "groups_cmd_total()", "groups_cmd_total"},
        {"get-sms total-entries trigger^|^sms^|^", "count_records(/var/config/trigger_broadcast)", "count_records"},
        {"get-sms total-entries trigger^|^preconf_sms^|^", "count_records(/var/config/preconf_sms)",
         "count_records"},
        {"get-sms total-entries trigger^|^ctrl_data^|^", "", "5"},
        {"get-sms total-entries trigger^|^", "", kInvalid},
        {"get-sms total-entries trigger^|^other^|^", "", "ERROR"},
        {"get-sms total-entries other^|^", "", "ERROR"},
        {"get-sms total-entries ", "", kInvalid},
        {"get-sms phone_number 555^|^", "book_cmd_find_number(555)", "book_cmd_find_number"},
        {"get-sms phone_number 555", "", kInvalid},
        {"get-sms groups ", "groups_cmd_list_page(<none>)", "groups_cmd_list_page"},
        {"get-sms groups 11^|^", "groups_cmd_list_page(11)", "groups_cmd_list_page"},
        {"get-sms group friends^|^1^|^", "group_cmd_members_page(friends|1)", "group_cmd_members_page"},
        {"get-sms group friends^|^", "", kInvalid},
        {"get-sms group ", "", kInvalid},
        {"get-sms international-dialing dialing^|^", "settings_get_international_dialing(dialing)",
         "settings_get_international_dialing"},
        {"get-sms international-dialing ", "settings_get_international_dialing(<none>)",
         "settings_get_international_dialing"},
        {"get-sms trigger sms^|^", "", "/var/config/trigger_broadcast"},
        {"get-sms trigger ctrl_data^|^", "", "/var/config/trigger_ctrl"},
        {"get-sms trigger preconf_sms^|^", "", "/var/config/preconf_sms"},
        {"get-sms trigger auth-list^|^", "", "/var/config/authenticate_list"},
        {"get-sms trigger other^|^", "", "ERROR"},
        {"get-sms trigger sms", "", kInvalid},
    });
}

// A phone-book entry needs name, number and description, each closed by a separator. The
// description may be empty but not left out: "555^|^^|^" is accepted, "555^|^" is not. Group names
// after it are optional.
TEST(AdminAddSms, EntriesGroupsTriggersAndSettings)
{
    // "[null]" in place of members creates the group with "all"; a list of pairs gives "some".
    // Trigger records reach the store as raw text with their separators, while auth-list is split
    // into name and number pairs here. For modem, the command follows the first word and the
    // number comes last, with or without a word such as w3 between them.
    check({
        {"add-sms phone_book Ann^|^555^|^a friend^|^g1^|^g2^|^", "book_cmd_add(Ann|555|a friend|[g1,g2])",
         "book_cmd_add"},
        {"add-sms phone_book Ann^|^555^|^^|^", "book_cmd_add(Ann|555||[])", "book_cmd_add"},
        {"add-sms phone_book Ann^|^555^|^", "", kInvalid},
        {"add-sms groups team^|^[null]^|^", "groups_cmd_create(team|all|[])", "groups_cmd_create"},
        // A pair without its number ends the list.
        {"add-sms groups team^|^Ann^|^555^|^Bob^|^", "groups_cmd_create(team|some|[Ann/555])",
         "groups_cmd_create"},
        {"add-sms groups ", "", kInvalid},
        {"add-sms group team^|^Ann^|^555^|^Bob^|^666^|^", "group_cmd_add_members(team|[Ann/555,Bob/666])",
         "group_cmd_add_members"},
        {"add-sms trigger sms 0^|^2^|^HI^|^hello^|^g1]|[^|^NO^|^^|^",
         "trigger_cmd_add(broadcast|0^|^2^|^HI^|^hello^|^g1]|[^|^NO^|^^|^)", "trigger_cmd_add"},
        {"add-sms trigger preconf_sms 0^|^text^|^g1]|[^|^", "trigger_cmd_add(preconf|0^|^text^|^g1]|[^|^)",
         "trigger_cmd_add"},
        {"add-sms trigger auth-list Ann^|^555^|^", "trigger_cmd_add_senders([Ann/555])", "trigger_cmd_add_senders"},
        {"add-sms trigger ctrl_data 0^|^ADDENTRY^|^ADD^|^NO^|^", "", "ERROR"},
        {"add-sms trigger other x", "", "ERROR"},
        {"add-sms trigger sms", "", kInvalid},
        {"add-sms international-dialing max-digits^|^12^|^",
         "settings_set_international_dialing(max-digits|12)", "settings_set_international_dialing"},
        {"add-sms international-dialing dialing^|^", "settings_set_international_dialing(dialing|<none>)",
         "settings_set_international_dialing"},
        {"add-sms modem w1 AT+CSQ w3 1", "settings_set_signal_strength_command(AT+CSQ|1)",
         "settings_set_signal_strength_command"},
        {"add-sms modem w1 AT+CSQ 2", "settings_set_signal_strength_command(AT+CSQ|2)",
         "settings_set_signal_strength_command"},
        {"add-sms modem w1", "", "ERROR"},
        {"add-sms modem ", "", "ERROR"},
    });
}

// Deletion takes as many pairs or names as the command holds. An empty phone-book list still
// reaches the store, but a group must at least be named.
TEST(AdminDelSms, PairsNamesAndRecords)
{
    // Trigger numbers are passed on unparsed, so "2" arrives as it is and "1^|^" with its
    // separator.
    check({
        {"del-sms phone_book Ann^|^555^|^Bob^|^666^|^", "book_cmd_delete([Ann/555,Bob/666])", "book_cmd_delete"},
        {"del-sms phone_book ", "book_cmd_delete([])", "book_cmd_delete"},
        {"del-sms group team^|^Ann^|^555^|^", "group_cmd_remove_members(team|[Ann/555])",
         "group_cmd_remove_members"},
        {"del-sms group ", "", kInvalid},
        {"del-sms groups a^|^b^|^", "groups_cmd_delete([a,b])", "groups_cmd_delete"},
        {"del-sms trigger sms 2", "trigger_cmd_delete(broadcast|2)", "trigger_cmd_delete"},
        {"del-sms trigger preconf_sms 1^|^", "trigger_cmd_delete(preconf|1^|^)", "trigger_cmd_delete"},
        {"del-sms trigger auth-list Ann^|^555^|^", "trigger_cmd_remove_senders([Ann/555])",
         "trigger_cmd_remove_senders"},
        {"del-sms trigger ctrl_data 1", "", "ERROR"},
    });
}

// Incomplete edits answer "ERROR" where other commands would leave the default status; only a
// trigger edit without a space after its type still does so.
TEST(AdminEditSms, AllFieldsOrError)
{
    // ctrl_data can be edited, reaching the store as "action", although adding and deleting it are
    // refused.
    check({
        {"edit-sms phone_book Ann^|^555^|^Anna^|^556^|^new^|^", "book_cmd_edit(Ann|555|Anna|556|new)",
         "book_cmd_edit"},
        {"edit-sms phone_book Ann^|^555^|^Anna^|^556^|^", "", "ERROR"},
        {"edit-sms phone_book ", "", "ERROR"},
        {"edit-sms groups old^|^new^|^", "groups_cmd_rename(old|new)", "groups_cmd_rename"},
        {"edit-sms groups old^|^", "", "ERROR"},
        // The pages look for the store's result after this prefix, even on success.
        {"edit-sms trigger sms 1^|^0^|^2^|^HI^|^", "trigger_cmd_edit(broadcast|1^|^0^|^2^|^HI^|^)",
         "ERROR: SUCCESS"},
        {"edit-sms trigger ctrl_data 0^|^ADDENTRY^|^ADD^|^YES^|^", "trigger_cmd_edit(action|0^|^ADDENTRY^|^ADD^|^YES^|^)",
         "ERROR: SUCCESS"},
        {"edit-sms trigger auth-list Ann^|^555^|^", "", "ERROR"},
        {"edit-sms trigger sms", "", kInvalid},
    });
    // Reads the status left by the last row of the table, which fails for a missing separator. A
    // row added after it with another reply would change what is seen here.
    EXPECT_EQ(dispatchd::reply_text().str(), kInvalid) << "every command starts from the default status";
}

// Saving ignores whatever follows the space but needs the space itself, as the bare word in the
// first test shows.
TEST(AdminOtherCommands, SaveSortModemJobsAndDelivery)
{
    // The modem number is read without a separator, so a missing one becomes 0, and -1 is passed
    // on as a negative number. The set-sms-http values must be closed by a space: "30 " is taken,
    // "30" is not.
    check({
        {"save-address-book ^|^", "book_cmd_save()", "book_cmd_save"},
        {"save-address-book anything", "book_cmd_save()", "book_cmd_save"},
        {"sort-address-book 1^|^", "book_cmd_sort(1)", "book_cmd_sort"},
        {"sort-address-book 1", "", kInvalid},
        {"sms-modem-reset 1", "settings_reset_modem(1)", "settings_reset_modem"},
        {"sms-modem-reset ", "settings_reset_modem(0)", "settings_reset_modem"},
        {"sms-jobs-cancel 0", "settings_cancel_jobs(0)", "settings_cancel_jobs"},
        {"sms-jobs-cancel -1", "settings_cancel_jobs(-1)", "settings_cancel_jobs"},
        {"set-sms-http set-sms-timer 30 ", "settings_set_courier_timer(30)", "settings_set_courier_timer"},
        {"set-sms-http set-sms-timer 30", "", kInvalid},
        {"set-sms-http set-sms-status enable ", "settings_set_courier_status(enable)",
         "settings_set_courier_status"},
        {"set-sms-http set-sms-status enable", "", kInvalid},
        {"set-sms-http bogus x", "", "ERROR"},
        {"set-sms-http ", "", kInvalid},
    });
}

// Each limit is tried on both sides: 49 characters pass and 50 fail for names, numbers and groups,
// 199 and 200 for descriptions, 7 and 8 for the sort argument.
TEST(AdminFieldLimits, FieldsOverTheStoresLimitsAreRefused)
{
    const std::string n49(49, 'n'), n50(50, 'n'), d199(199, 'd'), d200(200, 'd');
    // One field over its limit refuses the whole command before any store call. In the phone-book
    // deletion the pair Ann and 555 is valid, yet it is not deleted either, because the next name
    // has 50 characters.
    check({
        {"add-sms phone_book " + n49 + "^|^" + n49 + "^|^" + d199 + "^|^" + n49 + "^|^",
         "book_cmd_add(" + n49 + "|" + n49 + "|" + d199 + "|[" + n49 + "])", "book_cmd_add"},
        {"add-sms phone_book " + n50 + "^|^555^|^d^|^", "", "ERROR"},
        {"add-sms phone_book Ann^|^" + n50 + "^|^d^|^", "", "ERROR"},
        {"add-sms phone_book Ann^|^555^|^" + d200 + "^|^", "", "ERROR"},
        {"add-sms phone_book Ann^|^555^|^d^|^" + n50 + "^|^", "", "ERROR"},
        {"add-sms groups " + n50 + "^|^[null]^|^", "", "ERROR"},
        {"add-sms group team^|^Ann^|^" + n50 + "^|^", "", "ERROR"},
        // Within the limit the missing start is what counts.
        {"get-sms group " + n49 + "^|^", "", kInvalid},
        {"get-sms group " + n50 + "^|^", "", "ERROR"},
        {"get-sms phone_book " + n50 + "^|^1^|^", "", "ERROR"},
        {"get-sms phone_number " + n50 + "^|^", "", "ERROR"},
        {"del-sms phone_book Ann^|^555^|^" + n50 + "^|^1^|^", "", "ERROR"},
        {"del-sms groups a^|^" + n50 + "^|^", "", "ERROR"},
        {"del-sms trigger auth-list " + n50 + "^|^1^|^", "", "ERROR"},
        {"edit-sms phone_book a^|^1^|^b^|^2^|^" + d200 + "^|^", "", "ERROR"},
        {"edit-sms groups a^|^" + n50 + "^|^", "", "ERROR"},
        {"sort-address-book 12345678^|^", "", "ERROR"},
        {"sort-address-book 1234567^|^", "book_cmd_sort(1234567)", "book_cmd_sort"},
    });
}

TEST(AdminFieldLimits, SettingsValuesOverTheirLimitsOrWithLineEndsAreRefused)
{
    // Settings values become key=value lines: nothing may make them longer
    // than their limit or split them into a second key line.
    const std::string padded = std::string(60000, '1');
    // "AT+" and 46 letters make 49 characters, the longest command accepted; one more letter gives
    // the refused 50.
    const std::string c49 = "AT+" + std::string(46, 'C'), c50 = c49 + "C";
    // Numeric settings take one to nine digits and nothing else, so a sign, an empty value (the
    // two spaces) and ten digits are refused. Status words may have 39 characters but not 40.
    // Carriage return and line feed are both refused, for either would end the line early.
    check({
        {"set-sms-http set-sms-timer 123456789 ", "settings_set_courier_timer(123456789)",
         "settings_set_courier_timer"},
        {"set-sms-http set-sms-timer " + padded + " ", "", "ERROR"},
        {"set-sms-http set-sms-timer 1234567890 ", "", "ERROR"},
        {"set-sms-http set-sms-timer 30\nstatus=enable ", "", "ERROR"},
        {"set-sms-http set-sms-timer -30 ", "", "ERROR"},
        {"set-sms-http set-sms-timer  ", "", "ERROR"},
        {"set-sms-http set-sms-status " + std::string(39, 'e') + " ",
         "settings_set_courier_status(" + std::string(39, 'e') + ")", "settings_set_courier_status"},
        {"set-sms-http set-sms-status " + std::string(40, 'e') + " ", "", "ERROR"},
        {"set-sms-http set-sms-status disable\rstatus=enable ", "", "ERROR"},
        {"add-sms international-dialing max-digits^|^123456789^|^",
         "settings_set_international_dialing(max-digits|123456789)", "settings_set_international_dialing"},
        {"add-sms international-dialing max-digits^|^" + padded + "^|^", "", "ERROR"},
        {"add-sms international-dialing max-digits^|^12\nint-dialing=enable^|^", "", "ERROR"},
        {"add-sms international-dialing max-digits^|^-1^|^", "", "ERROR"},
        {"add-sms international-dialing dialing^|^enable\nmax-digits=99^|^", "", "ERROR"},
        {"add-sms international-dialing dialing^|^" + padded + "^|^", "", "ERROR"},
        {"add-sms modem w1 " + c49 + " w3 1", "settings_set_signal_strength_command(" + c49 + "|1)",
         "settings_set_signal_strength_command"},
        {"add-sms modem w1 " + c50 + " w3 1", "", "ERROR"},
        {"add-sms modem w1 AT+CSQ\rAT+CFUN=0 w3 1", "", "ERROR"},
        {"add-sms modem w1 AT+CSQ\nstatus=disable w3 1", "", "ERROR"},
    });
}

TEST(AdminReplies, ReplyNeverExceeds255Characters)
{
    std::string call;
    // The limit is checked once on a reply that comes through the dispatcher and once on text set
    // directly, where 400 characters shrink to 255.
    EXPECT_EQ(run("get-sms phone_number long^|^", call), std::string(255, 'x'));
    dispatchd::reply_text().set(std::string(400, 'y'));
    EXPECT_EQ(dispatchd::reply_text().str().size(), 255u);
}

TEST(AdminTokens, TakeTokenKeepsTheFieldBeforeItsSeparator)
{
    struct TokenCase {
        std::string text, separator;
        bool found;
        std::string token, rest;
    };
    // Without a separator the token is empty and not found, and the text stays whole in rest: "ab"
    // leaves "ab". A separator right at the start is different: the token is found but empty.
    const TokenCase cases[] = {
        {"a^|^b^|^", "^|^", true, "a", "b^|^"},
        {"^|^b", "^|^", true, "", "b"},
        {"ab", "^|^", false, "", "ab"},
        {"a b c", " ", true, "a", "b c"},
        {"x]|[y]|[", "]|[", true, "x", "y]|["},
        {"", " ", false, "", ""},
    };
    for (const auto& c : cases) {
        // The token starts out filled and marked as found, so a call that forgets to reset it on
        // failure shows up.
        dispatchd::Token token{"stale", true};
        const auto rest = dispatchd::take_token(c.text, c.separator, token);
        // found has to be checked apart from the text, since an empty field and a missing
        // separator both leave the text empty.
        EXPECT_EQ(token.found, c.found) << c.text;
        EXPECT_EQ(token.text, c.token) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(AdminTokens, SplitAtAndItsEnds)
{
    std::string out = "stale";
    // Unlike take_token, a missing separator here puts the whole text into out and returns no
    // rest, as the second call shows.
    auto rest = dispatchd::split_at(std::string_view("abc:def"), ":", out);
    EXPECT_EQ(out, "abc");
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "def");

    rest = dispatchd::split_at(std::string_view("abc"), ":", out);
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(rest);

    // A one-character pattern at the very end leaves nothing behind it.
    rest = dispatchd::split_at(std::string_view("abc:"), ":", out);
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(rest);

    // After a longer pattern at the very end the rest is present but empty, whereas a single ":"
    // there leaves none. Callers that test the rest for presence see the two cases differently.
    rest = dispatchd::split_at(std::string_view("abc)|("), ")|(", out);
    EXPECT_EQ(out, "abc");
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "");

    // An absent input is accepted and clears out, so calls can be chained on the previous rest
    // without a check between them.
    rest = dispatchd::split_at(std::nullopt, ":", out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(rest);
}

TEST(AdminTokens, LeadingIntReadsLikeAtoi)
{
    // Reading stops at the first character that is not a digit, so a number can be read with its
    // separator still attached. Without a leading number the result is 0, and a value too large is
    // held at 2147483647.
    EXPECT_EQ(dispatchd::leading_int("12^|^"), 12);
    EXPECT_EQ(dispatchd::leading_int(" -3x"), -3);
    EXPECT_EQ(dispatchd::leading_int("x1"), 0);
    EXPECT_EQ(dispatchd::leading_int(""), 0);
    EXPECT_EQ(dispatchd::leading_int("99999999999999"), 2147483647);
}

TEST(ResponseRecords, CountPrefixedEntriesAndTrailer)
{
    // The count covers everything after its own digits: four separators of 3 characters plus 3, 3
    // and 4 for the fields make 22. With empty fields only the separators remain, 12. The trailer
    // has one separator and the 15 characters of MAX_ELEMENTS=25, 18 in all.
    EXPECT_EQ(dispatchd::entry_record("Ann", "555", "desc"), "22^|^Ann^|^555^|^desc^|^");
    EXPECT_EQ(dispatchd::entry_record("", "", ""), "12^|^^|^^|^^|^");
    EXPECT_EQ(dispatchd::max_elements_trailer(25), "18^|^MAX_ELEMENTS=25");
    EXPECT_EQ(dispatchd::length_prefixed("^|^x^|^"), "7^|^x^|^");
}

// These tests read and write the real response file, so they need the unit's files around them,
// unlike the parsing tests above.
class ResponseFileTest : public unit_test::UnitFixture {};

TEST_F(ResponseFileTest, EveryGetSmsStartsFromAnEmptyFile)
{
    ASSERT_TRUE(quillon::write_file("/var/run/RESPONSE_FILE", "22^|^Ann^|^555^|^desc^|^"));
    dispatch_admin_command("get-sms total-entries phone_book^|^");
    // Starts non-empty, so the comparison passes only if the read really replaced it.
    std::string content = "x";
    ASSERT_TRUE(quillon::read_file("/var/run/RESPONSE_FILE", content));
    EXPECT_EQ(content, "");

    ASSERT_TRUE(quillon::write_file("/var/run/RESPONSE_FILE", "kept"));
    dispatch_admin_command("add-sms phone_book Ann^|^555^|^d^|^");
    ASSERT_TRUE(quillon::read_file("/var/run/RESPONSE_FILE", content));
    EXPECT_EQ(content, "kept") << "only get-sms empties the response file";
}

TEST_F(ResponseFileTest, WriterReplacesTheFileWithTheList)
{
    // Entries and trailer are gathered in order, and the list is expected in the file after
    // commit().
    dispatchd::ResponseFileWriter writer;
    writer.add_entry("Ann", "555", "desc");
    writer.add_entry("Bob", "666", "");
    // The total is given by the caller, separately from the entries added above.
    writer.add_trailer(2);
    ASSERT_TRUE(writer.commit());
    std::string content;
    ASSERT_TRUE(quillon::read_file("/var/run/RESPONSE_FILE", content));
    // A count follows the previous record's closing separator directly. Bob's empty description
    // makes 18 (four separators and two fields of 3), and the trailer's single-digit total makes
    // 17, with no separator to close it.
    EXPECT_EQ(content, "22^|^Ann^|^555^|^desc^|^18^|^Bob^|^666^|^^|^17^|^MAX_ELEMENTS=2");
}
