// The trigger lists inside the unit: every command form of the broadcast
// triggers, action triggers, pre-configured messages and authorised senders
// through the real command dispatcher, with the list files compared byte for
// byte, and the rewrites that follow edited and deleted entries and groups.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Parse_Cgi.h"
#include "book.h"
#include "book_commands.h"
#include "files.h"
#include "groups.h"
#include "trigger_commands.h"
#include "trigger_lists.h"
#include "trigger_records.h"
#include "unit_files.h"

using namespace dispatchd;

using trigger_test::rec;
using trigger_test::units;

namespace {

// Calls the dispatcher inside the test process and judges a command by its reply and by the bytes
// it leaves in a list file. A test starts from the files present in the unit or lays down its own
// with put, runs commands through cmd, and compares file() with text built by rec and bcast. The
// lists are read from these four files, while the address book and the groups live in the process,
// so the tests that fill those clear them first and last. Later steps of a test work on what
// earlier steps left, so their order matters.
constexpr const char* kBroadcast = "/var/config/trigger_broadcast";
constexpr const char* kCtrl = "/var/config/trigger_ctrl";
constexpr const char* kPreconf = "/var/config/preconf_sms";
constexpr const char* kAuth = "/var/config/authenticate_list";

// A failed read gives a marker text instead of an empty string, so a list file that is gone cannot
// pass for one that is empty.
std::string file(const char* path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

// Returns void because a fatal gtest assertion needs a void function. A failed write ends only
// this helper: the test is marked failed, but its next lines still run.
void put(const char* path, const std::string& content)
{
    ASSERT_TRUE(quillon::write_file(path, content));
}

// Gives back the reply text. Nothing goes over a socket, so the files can be compared as soon as
// this returns.
std::string cmd(const std::string& text)
{
    return dispatch_admin_command(text);
}

// Builds a whole broadcast record with encoding enc=0 and priority 2 fixed, so a test names only
// the fields it is about. The defaults make a trigger open to everyone: auth is NO and the sender
// field holds just the [null] marker. Every item in a list field ends in "]|[", so two groups read
// g1]|[g2]|[.
std::string bcast(const std::string& trigger, const std::string& text = "Welcome", const std::string& groups = "g1]|[",
                  const std::string& auth = "NO", const std::string& senders = "[null]]|[")
{
    return rec({"enc=0", "2", trigger, text, groups, auth, senders});
}

class TriggerLists : public unit_test::UnitFixture {};

TEST_F(TriggerLists, ShippedActionTriggersAreTheFiveRecordsInOrder)
{
    // The fields are the encoding, the text that fires the trigger, the code of the action and
    // whether only authorised senders may use it. At first, text and code are the same word. The
    // count in front covers the leading separator too: 3 + 8 + 11 + 11 + 6 = 39 bytes for the
    // first record.
    EXPECT_EQ(file(kCtrl), rec({"enc=0", "ADDENTRY", "ADDENTRY", "YES"}) + rec({"enc=0", "ADDGROUP", "ADDGROUP", "YES"}) +
                               rec({"enc=0", "ADDPRECONFSMS", "ADDPRECONFSMS", "YES"}) +
                               rec({"enc=0", "DELENTRY", "DELENTRY", "YES"}) +
                               rec({"enc=0", "DELGROUP", "DELGROUP", "YES"}));
    EXPECT_EQ(cmd("get-sms total-entries trigger^|^ctrl_data^|^"), "5");
}

TEST_F(TriggerLists, BroadcastAddKeepsTheRecordAndRefusesADuplicateInAnyCase)
{
    // With enc=0 the fields go into the record as sent and in the same order; the byte count and
    // the leading separator are added. A new record goes to the end of the file.
    EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^3^|^JOIN^|^Hi there^|^g1]|[g2]|[^|^NO^|^[null]]|[^|^"), "SUCCESS");
    EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^1^|^Quit^|^Bye^|^g1]|[^|^YES^|^Ann]|[+1555]|[^|^"), "SUCCESS");
    const std::string both = rec({"enc=0", "3", "JOIN", "Hi there", "g1]|[g2]|[", "NO", "[null]]|["}) +
                             rec({"enc=0", "1", "Quit", "Bye", "g1]|[", "YES", "Ann]|[+1555]|["});
    EXPECT_EQ(file(kBroadcast), both);

    // JOIN is already on file. Priority and message differ here, so the trigger text alone decides
    // that this is a clash.
    EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^2^|^join^|^Other^|^g1]|[^|^NO^|^[null]]|[^|^"),
              "ERROR:Broadcast Trigger Already Exists.");
    // A record without all its fields is not stored.
    EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^2^|^Half^|^Text^|^"), "ERROR");
    // Compared after both refusals, so neither of them may have touched the file.
    EXPECT_EQ(file(kBroadcast), both);
    EXPECT_EQ(cmd("get-sms total-entries trigger^|^sms^|^"), "2");
}

TEST_F(TriggerLists, EncodedTextsAreStoredAsFourDigitCodeUnits)
{
    // With enc=3 the numbers are decimal, with enc=2 hexadecimal, parted by semicolons; one at the
    // end is optional. 72;105 is 48 and 69 in hexadecimal, stored as 00480069. The enc=4 and enc=5
    // rows mix plain characters with decimal references: 8364 becomes 20ac, while 128512 lies
    // above ffff and takes the two surrogate units d83d and de00.
    struct Case {
        const char* enc;
        const char* trigger;
        const char* text;
        const char* stored_trigger;
        const char* stored_text;
    } cases[] = {
        {"enc=3", "72;105", "72;105;", "00480069", "00480069"},
        {"enc=2", "4A;6f", "20AC", "004a006f", "20ac"},
        {"enc=4", "H&#105;!", "&#8364;x&#128512;", "004800690021", "20ac0078d83dde00"},
        // Broken references are plain bytes.
        {"enc=5", "A&#;", "&#65", "004100260023003b", "0026002300360035"},
    };
    // The rows share one file, so the expected text grows by a record per row. Their trigger texts
    // have to differ, or a later row would be refused as a duplicate.
    std::string expected;
    for (const auto& c : cases) {
        const std::string command = std::string("add-sms trigger sms ") + c.enc + "^|^2^|^" + c.trigger + "^|^" +
                                    c.text + "^|^g^|^NO^|^[null]]|[^|^";
        EXPECT_EQ(cmd(command), "SUCCESS") << c.trigger;
        expected += rec({c.enc, "2", c.stored_trigger, c.stored_text, "g", "NO", "[null]]|["});
    }
    EXPECT_EQ(file(kBroadcast), expected);

    // Numbers that are no numbers, or no code unit, refuse the command.
    for (const char* bad : {"enc=2^|^2^|^4G^|^x^|^", "enc=3^|^2^|^65536^|^x^|^", "enc=2^|^2^|^41^|^12345^|^"}) {
        // 4G holds a digit that is not hexadecimal, 65536 is one more than the largest code unit,
        // and 12345 needs five hexadecimal digits. The last one stands in the message field, so
        // the check covers both fields.
        EXPECT_EQ(cmd(std::string("add-sms trigger sms ") + bad + "g^|^NO^|^[null]]|[^|^"), "ERROR") << bad;
    }
    EXPECT_EQ(file(kBroadcast), expected);
}

TEST_F(TriggerLists, BroadcastEditAndDeleteByPosition)
{
    put(kBroadcast, bcast("ONE") + bcast("TWO") + bcast("THREE"));
    // The reply to an edit puts "ERROR: " in front of the actual result, so success reads "ERROR:
    // SUCCESS". The position comes first in the command and counts from 1; the record is replaced
    // where it stands, between its neighbours.
    EXPECT_EQ(cmd("edit-sms trigger sms 2^|^enc=0^|^3^|^Second^|^New text^|^g2]|[^|^NO^|^[null]]|[^|^"),
              "ERROR: SUCCESS");
    EXPECT_EQ(file(kBroadcast), bcast("ONE") + rec({"enc=0", "3", "Second", "New text", "g2]|[", "NO", "[null]]|["}) +
                                    bcast("THREE"));
    // Keeping its own trigger text is no clash; another record's text is.
    EXPECT_EQ(cmd("edit-sms trigger sms 1^|^enc=0^|^2^|^one^|^Welcome^|^g1]|[^|^NO^|^[null]]|[^|^"), "ERROR: SUCCESS");
    const std::string before = file(kBroadcast);
    EXPECT_EQ(cmd("edit-sms trigger sms 1^|^enc=0^|^2^|^three^|^x^|^g1]|[^|^NO^|^[null]]|[^|^"),
              "ERROR: ERROR:Broadcast Trigger Already Exists.");
    // A position past the last record changes nothing, yet the reply is the one a change gets.
    // Only the file comparison tells the two apart.
    EXPECT_EQ(cmd("edit-sms trigger sms 9^|^enc=0^|^2^|^Nine^|^x^|^g1]|[^|^NO^|^[null]]|[^|^"), "ERROR: SUCCESS");
    EXPECT_EQ(file(kBroadcast), before);

    // Removing the second of three records leaves positions 1 and 2, so 3 is out of range by now.
    // 0 is refused because counting starts at 1.
    EXPECT_EQ(cmd("del-sms trigger sms 2^|^"), "SUCCESS");
    EXPECT_EQ(cmd("del-sms trigger sms 3"), "ERROR");
    EXPECT_EQ(cmd("del-sms trigger sms 0"), "ERROR");
    EXPECT_EQ(file(kBroadcast), rec({"enc=0", "2", "one", "Welcome", "g1]|[", "NO", "[null]]|["}) + bcast("THREE"));
}

TEST_F(TriggerLists, ActionTriggerEditByLabelOrCode)
{
    // The record is found by a label or by its code: "Delete a Group" reaches DELGROUP, while
    // ADDENTRY in the next command is the code itself. Encoding, text and the last field are
    // replaced; the code stays, since it ties the text to its action, and the record keeps its
    // place.
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=0^|^Delete a Group^|^KILLGRP^|^NO^|^"), "ERROR: SUCCESS");
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=3^|^ADDENTRY^|^65;66^|^YES^|^"), "ERROR: SUCCESS");
    const std::string edited = rec({"enc=3", "00410042", "ADDENTRY", "YES"}) +
                               rec({"enc=0", "ADDGROUP", "ADDGROUP", "YES"}) +
                               rec({"enc=0", "ADDPRECONFSMS", "ADDPRECONFSMS", "YES"}) +
                               rec({"enc=0", "DELENTRY", "DELENTRY", "YES"}) + rec({"enc=0", "KILLGRP", "DELGROUP", "NO"});
    EXPECT_EQ(file(kCtrl), edited);

    // The text of ADDENTRY for "Delete a Group" clashes; re-saving DELGROUP's
    // own text does not; a label of no action trigger is refused.
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=0^|^Delete a Group^|^00410042^|^NO^|^"),
              "ERROR: ERROR:Action Trigger already exists.");
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=0^|^Delete Everything^|^ZAP^|^NO^|^"), "ERROR: ERROR");
    // This edit lacks its last field. The add after it is refused as well, so an edit is the way
    // to change an action trigger.
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=0^|^Delete a Group^|^"), "ERROR: ERROR");
    EXPECT_EQ(cmd("add-sms trigger ctrl_data enc=0^|^Delete a Group^|^X^|^NO^|^"), "ERROR");
    EXPECT_EQ(file(kCtrl), edited);
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=0^|^Delete a Group^|^KILLGRP^|^YES^|^"), "ERROR: SUCCESS");
}

TEST_F(TriggerLists, PreconfiguredMessagesAddEditDelete)
{
    // A message record has three fields: encoding, text and groups. The [null] marker stands for
    // no group.
    EXPECT_EQ(cmd("add-sms trigger preconf_sms enc=0^|^Meeting at 5^|^[null]]|[^|^"), "SUCCESS");
    EXPECT_EQ(cmd("add-sms trigger preconf_sms enc=3^|^72;105^|^g1]|[^|^"), "SUCCESS");
    EXPECT_EQ(cmd("add-sms trigger preconf_sms enc=0^|^MEETING AT 5^|^g1]|[^|^"),
              "ERROR:Pre Configured message already exists.");
    EXPECT_EQ(file(kPreconf), rec({"enc=0", "Meeting at 5", "[null]]|["}) + rec({"enc=3", "00480069", "g1]|["}));

    EXPECT_EQ(cmd("edit-sms trigger preconf_sms 1^|^enc=0^|^Meeting at 6^|^g2]|[^|^"), "ERROR: SUCCESS");
    // Sent as plain text, 00480069 equals the stored form of the second message, which came in as
    // 72;105. Stored texts are compared whatever encoding their records name, so this is a clash.
    EXPECT_EQ(cmd("edit-sms trigger preconf_sms 1^|^enc=0^|^00480069^|^g2]|[^|^"),
              "ERROR: ERROR:Pre Configured message already exists.");
    // Only two records exist. Unlike a broadcast edit, an edit past the end is answered with a
    // failure here.
    EXPECT_EQ(cmd("edit-sms trigger preconf_sms 3^|^enc=0^|^Third^|^g2]|[^|^"), "ERROR: ERROR");
    EXPECT_EQ(file(kPreconf), rec({"enc=0", "Meeting at 6", "g2]|["}) + rec({"enc=3", "00480069", "g1]|["}));

    EXPECT_EQ(cmd("get-sms total-entries trigger^|^preconf_sms^|^"), "2");
    EXPECT_EQ(cmd("del-sms trigger preconf_sms 1"), "SUCCESS");
    // The delete before this moved the second message up to position 1, so position 2 is gone.
    EXPECT_EQ(cmd("del-sms trigger preconf_sms 2"), "ERROR");
    EXPECT_EQ(file(kPreconf), rec({"enc=3", "00480069", "g1]|["}));
}

TEST_F(TriggerLists, AddsStopAtOneHundredRecords)
{
    // Writing the files directly reaches the limit without a hundred commands. One loop bound
    // fills both lists.
    std::string broadcast, preconf;
    for (int i = 0; i < kMaxBroadcastTriggers; ++i) {
        broadcast += bcast("T" + std::to_string(i));
        preconf += rec({"enc=0", "M" + std::to_string(i), "[null]]|["});
    }
    put(kBroadcast, broadcast);
    put(kPreconf, preconf);
    // Numbering starts at 0, so the last record is T99 and T100 is a new text. A clash would have
    // its own reply, so the plain ERROR comes from the full list; the same goes for M100.
    EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^2^|^T100^|^x^|^g^|^NO^|^[null]]|[^|^"), "ERROR");
    EXPECT_EQ(cmd("add-sms trigger preconf_sms enc=0^|^M100^|^[null]]|[^|^"), "ERROR");
    EXPECT_EQ(file(kBroadcast), broadcast);
    EXPECT_EQ(file(kPreconf), preconf);
}

TEST_F(TriggerLists, AuthorisedSendersStaySortedAndStopAtTwenty)
{
    // One command may carry several pairs of name and number, here four that arrive unsorted.
    // Names sort without regard to case: bob stands before Carl, which plain byte order would turn
    // round. ann with +1 comes ahead of Ann with +9 although it was given later.
    EXPECT_EQ(cmd("add-sms trigger auth-list bob^|^+2^|^Ann^|^+9^|^ann^|^+1^|^Carl^|^+3^|^"), "SUCCESS");
    EXPECT_EQ(file(kAuth), rec({"ann", "+1"}) + rec({"Ann", "+9"}) + rec({"bob", "+2"}) + rec({"Carl", "+3"}));
    // "]|[" ends an item in the sender field of a trigger, so a name that holds it would be read
    // there as two items.
    EXPECT_EQ(auth_add("Ev]|[il", "+7"), TriggerResult::failed);
    // A duplicate (name in any case, number exactly) is not added again.
    EXPECT_EQ(auth_add("ANN", "+1"), TriggerResult::sender_exists);
    // Appended after all others with its exact count: the next add still
    // sees every record.
    EXPECT_EQ(auth_add("Zed", "+5"), TriggerResult::success);
    EXPECT_EQ(auth_add("Dan", "+4"), TriggerResult::success);
    EXPECT_EQ(file(kAuth), rec({"ann", "+1"}) + rec({"Ann", "+9"}) + rec({"bob", "+2"}) + rec({"Carl", "+3"}) +
                               rec({"Dan", "+4"}) + rec({"Zed", "+5"}));

    // Counting from 10 keeps two digits throughout, so user10 to user29 are already in sorted
    // order.
    std::string twenty;
    for (int i = 0; i < kMaxAuthorisedSenders; ++i)
        twenty += rec({"user" + std::to_string(10 + i), "+1" + std::to_string(i)});
    put(kAuth, twenty);
    EXPECT_EQ(cmd("add-sms trigger auth-list extra^|^+99^|^"), "ERROR:Authenticate users exceeded max limit 20.");
    EXPECT_EQ(file(kAuth), twenty);
}

TEST_F(TriggerLists, RemovingASenderRemovesItFromEveryTrigger)
{
    put(kAuth, rec({"Ann", "+1555"}) + rec({"Bob", "+1666"}));
    put(kBroadcast, bcast("ONE", "x", "g]|[", "YES", "Ann]|[+1555]|[") +
                        bcast("TWO", "y", "g]|[", "YES", "Ann]|[+1555]|[Bob]|[+1666]|[") + bcast("OPEN"));
    // The authorised list matches the name in any case, so this removes Ann's record there.
    EXPECT_EQ(cmd("del-sms trigger auth-list ann^|^+1555^|^"), "SUCCESS");
    EXPECT_EQ(file(kAuth), rec({"Bob", "+1666"}));
    // The trigger items compare exactly: "ann" is not Ann's item.
    EXPECT_EQ(file(kBroadcast), bcast("ONE", "x", "g]|[", "YES", "Ann]|[+1555]|[") +
                                    bcast("TWO", "y", "g]|[", "YES", "Ann]|[+1555]|[Bob]|[+1666]|[") + bcast("OPEN"));

    // Ann left the authorised list with the earlier command, so this one succeeds through the
    // trigger items alone. ONE loses its only sender and gets the [null] marker but keeps YES; TWO
    // keeps Bob.
    EXPECT_EQ(cmd("del-sms trigger auth-list Ann^|^+1555^|^"), "SUCCESS");
    EXPECT_EQ(file(kBroadcast), bcast("ONE", "x", "g]|[", "YES", "[null]]|[") +
                                    bcast("TWO", "y", "g]|[", "YES", "Bob]|[+1666]|[") + bcast("OPEN"));
    // This sender is in neither the authorised list nor a trigger, hence the failure.
    EXPECT_EQ(auth_remove("Nobody", "+0"), TriggerResult::failed);
}

TEST_F(TriggerLists, AddressBookChangesReachTheSenderLists)
{
    // The book outlives a single test in this process, so it is emptied here and again at the end.
    book_clear();
    ASSERT_NE(book_insert("Ann", "+1555", "").node, nullptr);
    ASSERT_NE(book_insert("Bob", "+1666", "").node, nullptr);
    put(kAuth, rec({"Ann", "+1555"}) + rec({"Bob", "+1666"}));
    put(kBroadcast, bcast("ONE", "x", "g]|[", "YES", "Ann]|[+1555]|[") +
                        bcast("TWO", "y", "g]|[", "YES", "Bob]|[+1666]|[Ann]|[+1555]|["));

    // An edit moves the sender to its new name and number, in place, and the
    // authorised list stays sorted.
    EXPECT_EQ(cmd("edit-sms phone_book Ann^|^+1555^|^Zoe^|^+1777^|^^|^"), "SUCCESS");
    // Zoe sorts after Bob, where Ann stood before him, so the record had to move. The sender field
    // of a trigger is not sorted, and in TWO the item stays second.
    EXPECT_EQ(file(kAuth), rec({"Bob", "+1666"}) + rec({"Zoe", "+1777"}));
    EXPECT_EQ(file(kBroadcast), bcast("ONE", "x", "g]|[", "YES", "Zoe]|[+1777]|[") +
                                    bcast("TWO", "y", "g]|[", "YES", "Bob]|[+1666]|[Zoe]|[+1777]|["));

    // Deleting the only sender of a trigger leaves it without senders, and
    // closed: nobody may fire it until senders are listed again.
    EXPECT_EQ(cmd("del-sms phone_book Zoe^|^+1777^|^"), "SUCCESS");
    EXPECT_EQ(file(kAuth), rec({"Bob", "+1666"}));
    EXPECT_EQ(file(kBroadcast),
              bcast("ONE", "x", "g]|[", "YES", "[null]]|[") + bcast("TWO", "y", "g]|[", "YES", "Bob]|[+1666]|["));
    book_clear();
}

TEST_F(TriggerLists, GroupRenameAndDeleteReachTheGroupFields)
{
    groups_clear();
    book_clear();
    // The group commands need a group that exists in the process; the name in the files alone
    // would not do.
    ASSERT_NE(group_create("A").group, nullptr);
    put(kBroadcast, bcast("ONE", "x", "A]|[") + bcast("TWO", "y", "keep]|[A]|[") + bcast("THREE", "z", "[null]]|["));
    put(kPreconf, rec({"enc=0", "m1", "A]|["}) + rec({"enc=0", "m2", "A]|[keep]|["}) + rec({"enc=0", "m3", "[null]]|["}));

    EXPECT_EQ(cmd("edit-sms groups A^|^B^|^"), "SUCCESS");
    EXPECT_EQ(file(kBroadcast), bcast("ONE", "x", "B]|[") + bcast("TWO", "y", "keep]|[B]|[") +
                                    bcast("THREE", "z", "[null]]|["));
    EXPECT_EQ(file(kPreconf),
              rec({"enc=0", "m1", "B]|["}) + rec({"enc=0", "m2", "B]|[keep]|["}) + rec({"enc=0", "m3", "[null]]|["}));

    // With the last group gone the two lists differ: a broadcast record keeps an empty group
    // field, a message record gets the [null] marker. Where another group remains, only the item B
    // goes.
    EXPECT_EQ(cmd("del-sms groups B^|^"), "SUCCESS");
    EXPECT_EQ(file(kBroadcast),
              bcast("ONE", "x", "") + bcast("TWO", "y", "keep]|[") + bcast("THREE", "z", "[null]]|["));
    EXPECT_EQ(file(kPreconf), rec({"enc=0", "m1", "[null]]|["}) + rec({"enc=0", "m2", "keep]|["}) +
                                  rec({"enc=0", "m3", "[null]]|["}));
    groups_clear();
}

TEST_F(TriggerLists, DamagedListFilesEndAtTheLastWholeRecord)
{
    const std::string one = bcast("ONE");
    // count is the number of whole records ahead of the damage, as the command replies it. In the
    // "cut short" row the count says 90 but 15 bytes follow, and the last row's 22 digits exceed
    // 64 bits, so neither may serve as a length to read.
    struct Case {
        const char* what;
        std::string content;
        const char* count;
    } cases[] = {
        {"empty", "", "0"},
        {"zero count", one + "0^|^x^|^", "1"},
        {"no number", one + "junk", "1"},
        {"cut short", one + "90^|^enc=0^|^2^|^", "1"},
        {"count past the end", "9999999999999999999999", "0"},
    };
    for (const auto& c : cases) {
        put(kBroadcast, c.content);
        EXPECT_EQ(cmd("get-sms total-entries trigger^|^sms^|^"), c.count) << c.what;
        // A rewrite keeps every whole record and nothing of the damage.
        EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^2^|^NEW^|^x^|^g^|^NO^|^[null]]|[^|^"), "SUCCESS") << c.what;
        // A row holds either ONE or no whole record, so its count tells what must stand in front
        // of the new record.
        const std::string expected = std::string(c.count) == "1" ? one : "";
        EXPECT_EQ(file(kBroadcast), expected + bcast("NEW", "x", "g")) << c.what;
    }
}

TEST_F(TriggerLists, RecordsMissingFieldsAreCarriedAlongUnchanged)
{
    // HALF stops after its trigger text and has no group or sender field. The other record has a
    // correct count, 8 + 4 = 12 bytes, but lacks the separator before its first field.
    const std::string short_bcast = rec({"enc=0", "2", "HALF"});
    const std::string no_prefix = "12enc=0^|^x^|^";
    put(kBroadcast, short_bcast + no_prefix + bcast("FULL", "x", "A]|[", "YES", "Ann]|[+1]|["));
    put(kPreconf, rec({"enc=0"}) + rec({"enc=0", "m", "A]|["}));
    // Both calls rewrite the whole file and return 0 on success. An empty new name and number in
    // the second call mean that the sender is removed.
    EXPECT_EQ(lists_replace_group("A", "B"), 0);
    EXPECT_EQ(triggers_replace_sender("Ann", "+1", "", ""), 0);
    // Losing its last sender leaves the trigger closed, not open to everyone.
    EXPECT_EQ(file(kBroadcast), short_bcast + no_prefix + bcast("FULL", "x", "B]|[", "YES", "[null]]|["));
    EXPECT_EQ(file(kPreconf), rec({"enc=0"}) + rec({"enc=0", "m", "B]|["}));
    // Positions count the records that hold a trigger text.
    EXPECT_EQ(cmd("edit-sms trigger sms 2^|^enc=0^|^2^|^FULL^|^y^|^B]|[^|^NO^|^[null]]|[^|^"), "ERROR: SUCCESS");
    EXPECT_EQ(file(kBroadcast), short_bcast + no_prefix + bcast("FULL", "y", "B]|["));
}

TEST_F(TriggerLists, AMissingListFileIsAnErrorAndStaysMissing)
{
    for (const char* path : {kBroadcast, kPreconf, kAuth, kCtrl})
        ASSERT_TRUE(quillon::remove_file(path));
    // An empty list file is answered with 0 entries, an absent one with ERROR, so the two states
    // stay apart.
    EXPECT_EQ(cmd("get-sms total-entries trigger^|^sms^|^"), "ERROR");
    EXPECT_EQ(cmd("get-sms total-entries trigger^|^preconf_sms^|^"), "ERROR");
    EXPECT_EQ(cmd("add-sms trigger sms enc=0^|^2^|^NEW^|^x^|^g^|^NO^|^[null]]|[^|^"), "ERROR");
    EXPECT_EQ(cmd("add-sms trigger preconf_sms enc=0^|^NEW^|^[null]]|[^|^"), "ERROR");
    EXPECT_EQ(auth_add("Ann", "+1"), TriggerResult::failed);
    EXPECT_EQ(cmd("edit-sms trigger ctrl_data enc=0^|^Delete a Group^|^X^|^NO^|^"), "ERROR: ERROR");
    // The refused commands must not have created a file on the way, as opening one for writing
    // would.
    for (const char* path : {kBroadcast, kPreconf, kAuth, kCtrl})
        EXPECT_FALSE(quillon::file_exists(path)) << path;
}

TEST(TriggerReplies, EveryResultHasItsExactText)
{
    // Of the refusals, only sender_exists has a text that does not begin with ERROR. An edit
    // command puts its own "ERROR: " in front of these texts.
    const std::pair<TriggerResult, const char*> cases[] = {
        {TriggerResult::success, "SUCCESS"},
        {TriggerResult::failed, "ERROR"},
        {TriggerResult::trigger_exists, "ERROR:Broadcast Trigger Already Exists."},
        {TriggerResult::action_trigger_exists, "ERROR:Action Trigger already exists."},
        {TriggerResult::preconf_exists, "ERROR:Pre Configured message already exists."},
        {TriggerResult::sender_exists, "Authenticate user already exists."},
        {TriggerResult::senders_full, "ERROR:Authenticate users exceeded max limit 20."},
    };
    for (auto [result, text] : cases)
        EXPECT_EQ(trigger_reply(result), text) << text;
}

} // namespace
