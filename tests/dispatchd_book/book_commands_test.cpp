// The address-book and group commands over the real stores: the reply each
// command gives, which is the wording of the last result it met, and the
// exact reply text of every result of the book and the groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_commands.h"
#include "book_test_support.h"

using namespace dispatchd;
using book_test::empty_book;

namespace {

// Each test starts from a book in key mode 0 that holds Ann/1 and Bob/2, plus one group, "team",
// with no members. Google Test builds a new fixture for each parameterised case too, so a case may
// add or delete freely without affecting the next one. Changing these starting entries changes
// what many of the replies below mean.
class BookCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        empty_book(0);
        // A fatal failure in SetUp keeps the test body from running, so a broken starting state
        // shows up here and not as a puzzling reply later.
        ASSERT_EQ(book_cmd_add("Ann", "1", "", {}), "SUCCESS");
        ASSERT_EQ(book_cmd_add("Bob", "2", "", {}), "SUCCESS");
        ASSERT_EQ(groups_cmd_create("team", false, {}), "SUCCESS");
    }
    // Gives 0 both for a group that does not exist and for one without members, so a count of 0
    // does not prove that the group is there.
    std::size_t members(const char* group)
    {
        group_record* g = group_find(group);
        return g ? g->members.size() : 0;
    }
};

// One row of the table. The text in "what" becomes the test name suffix, so it has to be unique
// and made of letters, digits or underscores.
struct CommandCase {
    const char* what;
    // A plain function pointer, so only a lambda without captures converts to it; each case has to
    // carry its names and numbers as literals.
    std::string (*run)();
    const char* reply;
};

class BookCommandReplies : public BookCommands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(BookCommandReplies, GiveTheWordingOfTheLastResult)
{
    // The left side is a std::string, so the whole text is compared and a single extra space fails
    // the case.
    EXPECT_EQ(GetParam().run(), GetParam().reply);
}

using Pairs = std::vector<NamePair>;

// Several cases differ only in the order of their arguments, to show that the last result decides
// the reply: Cy added with groups {"team", "nope"} ends on the missing group and reports it, while
// {"nope", "team"} ends on a join that works and reports SUCCESS. The same pair, Ann with number
// 7, is worded SUCCESS when a group is created with it but ERROR when it is added to an existing
// group.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, BookCommandReplies,
    ::testing::Values(
        CommandCase{"AddEntry", [] { return book_cmd_add("Cy", "3", "d", {}); }, "SUCCESS"},
        CommandCase{"AddDuplicate", [] { return book_cmd_add("ann", "1", "", {}); }, "ERROR:Duplicates exits already"},
        CommandCase{"AddUnstorable", [] { return book_cmd_add("a^|^b", "3", "", {}); }, "ERROR"},
        CommandCase{"AddIntoGroup", [] { return book_cmd_add("Cy", "3", "", {"TEAM"}); }, "SUCCESS"},
        CommandCase{"AddIntoMissingGroup", [] { return book_cmd_add("Cy", "3", "", {"team", "nope"}); },
                    "ERROR:Group name doesnot exist"},
        CommandCase{"AddMissingGroupThenGroup", [] { return book_cmd_add("Cy", "3", "", {"nope", "team"}); },
                    "SUCCESS"},
        // The same group twice: the second finds the entry there, worded with
        // one space.
        CommandCase{"AddIntoGroupTwice", [] { return book_cmd_add("Cy", "3", "", {"team", "team"}); },
                    "ERROR:Contact is already in the group"},

        CommandCase{"CreateGroup", [] { return groups_cmd_create("club", false, {}); }, "SUCCESS"},
        CommandCase{"CreateTakenName", [] { return groups_cmd_create("TEAM", false, {}); },
                    "ERROR:Group Already exists with the name"},
        CommandCase{"CreateUnstorable", [] { return groups_cmd_create("a\nb", false, {}); }, "ERROR"},
        CommandCase{"CreateWithEveryEntry", [] { return groups_cmd_create("all", true, {}); }, "SUCCESS"},
        CommandCase{"CreateWithMembers", [] { return groups_cmd_create("club", false, Pairs{{"Ann", "1"}, {"Bob", "2"}}); },
                    "SUCCESS"},
        CommandCase{"CreateEndingWithMissingKey",
                    [] { return groups_cmd_create("club", false, Pairs{{"Ann", "1"}, {"Zed", "9"}}); },
                    "ERROR:Key Not Found"},
        // A key that is found words "SUCCESS" even when its number differs.
        CommandCase{"CreateEndingWithOtherNumber",
                    [] { return groups_cmd_create("club", false, Pairs{{"Zed", "9"}, {"Ann", "7"}}); }, "SUCCESS"},
        CommandCase{"CreateWithMemberTwice",
                    [] { return groups_cmd_create("club", false, Pairs{{"Ann", "1"}, {"ann", "1"}}); },
                    "ERROR:Contact is already in  the group"},

        CommandCase{"AddMembersNoGroup", [] { return group_cmd_add_members("nope", Pairs{{"Ann", "1"}}); },
                    "ERROR:Search is Insucessfull"},
        CommandCase{"AddNoMembers", [] { return group_cmd_add_members("team", {}); }, "SUCCESS"},
        CommandCase{"AddMembers", [] { return group_cmd_add_members("team", Pairs{{"Ann", "1"}, {"Bob", "2"}}); },
                    "SUCCESS"},
        CommandCase{"AddMembersEndingWithMissingKey",
                    [] { return group_cmd_add_members("team", Pairs{{"Ann", "1"}, {"Zed", "9"}}); },
                    "ERROR:Key Not Found"},
        CommandCase{"AddMemberOfOtherNumber", [] { return group_cmd_add_members("team", Pairs{{"Ann", "7"}}); },
                    "ERROR"},
        CommandCase{"AddMemberTwice", [] { return group_cmd_add_members("team", Pairs{{"Ann", "1"}, {"ANN", "1"}}); },
                    "ERROR:Contact is already in  the group"},

        CommandCase{"RemoveMembersNoGroup", [] { return group_cmd_remove_members("nope", Pairs{{"Ann", "1"}}); },
                    "ERROR:Search is Insucessfull"},
        CommandCase{"RemoveNonMembers", [] { return group_cmd_remove_members("team", Pairs{{"Ann", "1"}, {"Zed", "9"}}); },
                    "SUCCESS"},

        CommandCase{"DeleteMissingEntry", [] { return book_cmd_delete(Pairs{{"Zed", "9"}}); },
                    "ERROR:Element Not Found"},
        CommandCase{"RenameMissingGroup", [] { return groups_cmd_rename("nope", "club"); }, "ERROR:Group Doesnot Exist"},
        CommandCase{"RenameToTakenName",
                    [] {
                        // The reply of this step is ignored. "club" has to exist first, or the
                        // rename would answer that the group does not exist. "Team" then collides
                        // with "team" because group names are compared without regard to letter
                        // case.
                        groups_cmd_create("club", false, {});
                        return groups_cmd_rename("club", "Team");
                    },
                    "ERROR:Group Already exists with the name"},
        CommandCase{"RenameToUnstorable", [] { return groups_cmd_rename("team", "x^|"); }, "ERROR"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(BookCommands, FiftyFirstGroupKeepsTheCommandsDefaultStatus)
{
    // SetUp already made "team", so starting at 1 creates kMaxGroups - 1 more and brings the count
    // exactly to the limit. With a limit of 50, that is g101 to g149 plus "team".
    for (int i = 1; i < kMaxGroups; ++i)
        ASSERT_EQ(groups_cmd_create("g" + std::to_string(100 + i), false, {}), "SUCCESS") << i;
    // Through the dispatcher, whose status every command starts from.
    EXPECT_EQ(dispatch_admin_command("add-sms groups another^|^"), "Invalid String to Parse");
    // The refused command must not have stored anything, so the count still stands at the limit.
    EXPECT_EQ(group_count(), kMaxGroups);
}

TEST_F(BookCommands, MembersAddedBeforeAFailureStay)
{
    // Ann is added, Zed is not in the book, Bob is added, and Cy is not in the book either. A
    // missing key does not stop the run, which is why Bob still gets in; the reply is the one for
    // Cy, the last pair.
    EXPECT_EQ(group_cmd_add_members("team", Pairs{{"Ann", "1"}, {"Zed", "9"}, {"Bob", "2"}, {"Cy", "3"}}),
              "ERROR:Key Not Found");
    EXPECT_EQ(members("team"), 2u);
    // Bob is already a member by now, so his pair alone would be answered with the already-member
    // wording. The expected ERROR is the one for Ann's wrong number, so that pair decides the
    // reply although it is not the last.
    EXPECT_EQ(group_cmd_add_members("team", Pairs{{"Ann", "5"}, {"Bob", "2"}}), "ERROR");
    // "bob" removes the entry stored as "Bob", since names match without regard to letter case,
    // and the count drops from 2 to 1.
    EXPECT_EQ(group_cmd_remove_members("team", Pairs{{"bob", "2"}}), "SUCCESS");
    EXPECT_EQ(members("team"), 1u);
}

// Spelling and spacing count as part of each text, so rewording a reply in the stores also means
// changing its row here.
TEST(StoreReplies, EveryResultHasItsExactText)
{
    // The rows are written out by hand. A new enumerator is not checked until a row is added for
    // it.
    const std::pair<BookResult, const char*> book[] = {
        {BookResult::success, "SUCCESS"},
        {BookResult::full, "Exceeded MAX Limit"},
        {BookResult::unstorable, "ERROR"},
        {BookResult::duplicate, "ERROR:Duplicates exits already"},
        {BookResult::key_not_found, "ERROR:Key Not Found"},
        {BookResult::element_not_found, "ERROR:Element Not Found"},
    };
    for (auto [result, text] : book)
        EXPECT_EQ(book_reply(result), text) << text;

    // The text for "full" is the same one the dispatcher test above expects for the group that
    // exceeds the limit.
    const std::pair<GroupResult, const char*> groups[] = {
        {GroupResult::success, "SUCCESS"},
        {GroupResult::full, "Invalid String to Parse"},
        {GroupResult::unstorable, "ERROR"},
        {GroupResult::name_taken, "ERROR:Group Already exists with the name"},
        {GroupResult::not_found, "ERROR:Search is Insucessfull"},
        {GroupResult::no_groups, "ERROR:No elements are there in group"},
        {GroupResult::delete_not_found, "ERROR:Element Not Found in the Group"},
        {GroupResult::rename_not_found, "ERROR:Group Doesnot Exist"},
        {GroupResult::key_not_found, "ERROR:Key Not Found"},
        {GroupResult::group_missing, "ERROR:Group name doesnot exist"},
        {GroupResult::already_member, "ERROR:Contact is already in  the group"},
        {GroupResult::not_a_member, "ERROR:Key is not Present"},
    };
    for (auto [result, text] : groups) {
        EXPECT_EQ(group_reply(result), text) << text;
        // The two wordings agree for each listed result except already_member: group_reply has two
        // spaces before "the group", new_entry_group_reply has one. That result is left out here
        // and checked on its own after the loop.
        if (result != GroupResult::already_member) {
            EXPECT_EQ(new_entry_group_reply(result), text) << text;
        }
    }
    EXPECT_EQ(new_entry_group_reply(GroupResult::already_member), "ERROR:Contact is already in the group");
}

} // namespace
