// Groups called directly: their order, the limit of 50, members and their
// order, the results of each operation, renames, deletion of entries, and
// pages.
#include <gtest/gtest.h>

#include <climits>

#include "book_test_support.h"

using namespace dispatchd;
using book_test::empty_book;

namespace {

// Exercises contact groups by calling the group functions directly on one shared book and its
// group list. Each test starts from the fixture's empty book, fills it through add_entry and
// compares the whole list of names or members as text, so a wrong order fails just as a wrong
// content does. Failed operations are followed by a look at the names, members or count, because a
// refusal has to leave the groups as they were.
std::vector<std::string> group_names()
{
    std::vector<std::string> out;
    for (const auto& g : groups_all())
        out.push_back(g->name);
    return out;
}

// A member reads as key/other, so "Ann/1" in name mode becomes "555/Ann" in number mode. A missing
// group gives the same empty list as a group without members.
std::vector<std::string> members_of(const char* group)
{
    std::vector<std::string> out;
    group_record* g = group_find(group);
    if (g)
        for (const book_entry* e : g->members)
            out.push_back(e->key + "/" + e->other);
    return out;
}

// book_insert takes the key first, so name and number change places with the key mode, while
// book_lookup takes the name first in both. A refused insertion gives null, which group_add_member
// reports as key_not_found.
book_entry* add_entry(const char* name, const char* number)
{
    trie_node* n = book_key_mode() == 0 ? book_insert(name, number, "").node : book_insert(number, name, "").node;
    return n ? book_lookup(name, number) : nullptr;
}

// The leading length counts the two fields plus four separators of three characters, hence 12, but
// not itself. For "n30" and "30" it is 3 + 2 + 12 = 17, giving "17^|^n30^|^30^|^^|^".
std::string entry_record_text(const std::string& name, const std::string& number)
{
    return std::to_string(name.size() + number.size() + 12) + "^|^" + name + "^|^" + number + "^|^^|^";
}

class Groups : public ::testing::Test {
protected:
    // Mode 0 keys the book by name. Tests that need number keys call empty_book(1) before adding
    // entries, as add_entry asks for the mode on each call.
    void SetUp() override { empty_book(0); }
};

TEST_F(Groups, CreatedInCaseInsensitiveOrder)
{
    ASSERT_NE(group_create("beta").group, nullptr);
    ASSERT_NE(group_create("Alpha").group, nullptr);
    ASSERT_NE(group_create("gamma").group, nullptr);
    EXPECT_EQ(group_names(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // Uniqueness ignores case too, so "ALPHA" collides with "Alpha" and the count below stays at
    // 3.
    EXPECT_EQ(group_create("ALPHA").result, GroupResult::name_taken);
    EXPECT_EQ(group_count(), 3);
    // Positions count from 1. With three groups, 0 and 4 lie just outside either end and give
    // null.
    EXPECT_EQ(group_at_position(2)->name, "beta");
    EXPECT_EQ(group_at_position(0), nullptr);
    EXPECT_EQ(group_at_position(4), nullptr);
}

TEST_F(Groups, NameEquality)
{
    EXPECT_TRUE(group_names_equal("Team", "tEAM"));
    EXPECT_FALSE(group_names_equal("Team", "Team "));
    // An empty name equals nothing, not even another empty name, which fits group_find("") finding
    // no group.
    EXPECT_FALSE(group_names_equal("", ""));
    EXPECT_EQ(group_create("").result, GroupResult::unstorable);
    EXPECT_EQ(group_find(""), nullptr);
    // Names are stored one to a line, so a line feed would split one in two. The partial separator
    // in "x^|" matters as well: followed by "^|^" it reads "x^|^|^", where the first separator
    // found cuts the name down to "x".
    for (const char* bad : {"a\nb", "a]|[b", "a^|^b", "x^|"}) {
        GroupCreate refused = group_create(bad);
        EXPECT_EQ(refused.group, nullptr) << bad;
        EXPECT_EQ(refused.result, GroupResult::unstorable) << bad;
    }
    // The longest name that can be stored has 49 characters; 50 is the first length refused.
    EXPECT_EQ(group_create(std::string(50, 'g')).result, GroupResult::unstorable);
    GroupCreate longest = group_create(std::string(49, 'g'));
    EXPECT_NE(longest.group, nullptr);
    EXPECT_EQ(longest.result, GroupResult::success);
    // Only the 49-character name counts, so none of the refusals left a group behind.
    EXPECT_EQ(group_count(), 1);
}

TEST_F(Groups, FiftyAtMostAndTheFiftyFirstChangesNothing)
{
    // Starting at 100 keeps all the numbers at three digits, so the order of the names is also the
    // order of creation.
    for (int i = 0; i < kMaxGroups; ++i)
        ASSERT_NE(group_create("g" + std::to_string(100 + i)).group, nullptr);
    GroupCreate refused = group_create("another");
    EXPECT_EQ(refused.group, nullptr);
    EXPECT_EQ(refused.result, GroupResult::full);
    // The limit is checked first, even for a name that is taken.
    EXPECT_EQ(group_create("g100").result, GroupResult::full);
    EXPECT_EQ(group_count(), kMaxGroups);
}

TEST_F(Groups, RenameKeepsMembersAndWorksWithFiftyGroups)
{
    book_entry* ann = add_entry("Ann", "1");
    // One place is left for "Alpha", so the rename below runs with the list exactly full.
    for (int i = 0; i < kMaxGroups - 1; ++i)
        ASSERT_NE(group_create("g" + std::to_string(100 + i)).group, nullptr);
    ASSERT_NE(group_create("Alpha").group, nullptr);
    group_add_member(group_find("Alpha"), ann);
    // A rename must not need a free place: creating the new name first and deleting the old one
    // afterwards would end in GroupResult::full here.
    EXPECT_EQ(group_rename("Alpha", "zeta"), GroupResult::success);
    EXPECT_EQ(group_count(), kMaxGroups);
    EXPECT_EQ(members_of("zeta"), (std::vector<std::string>{"Ann/1"}));
    // The group moves to its new place in the order: "Alpha" stood before g100, "zeta" stands
    // behind g148.
    EXPECT_EQ(group_names().back(), "zeta");
    EXPECT_EQ(group_find("Alpha"), nullptr);
}

TEST_F(Groups, RenameFailures)
{
    book_entry* ann = add_entry("Ann", "1");
    group_create("Alpha");
    group_create("Beta");
    group_add_member(group_find("Alpha"), ann);
    // The group's own name counts as taken, so a rename that changes nothing but case is refused.
    EXPECT_EQ(group_rename("Alpha", "alpha"), GroupResult::name_taken);
    EXPECT_EQ(group_rename("Alpha", "BETA"), GroupResult::name_taken);
    EXPECT_EQ(group_rename("Alpha", "a\nb"), GroupResult::unstorable);
    EXPECT_EQ(group_rename("Gamma", "Delta"), GroupResult::rename_not_found);
    // After four refusals the names, their order and the membership are the same as before.
    EXPECT_EQ(group_names(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(members_of("Alpha"), (std::vector<std::string>{"Ann/1"}));
}

TEST_F(Groups, DeleteResults)
{
    // With no groups at all the result is no_groups; delete_not_found needs at least one other
    // group to exist.
    EXPECT_EQ(group_delete("x", false), GroupResult::no_groups);
    group_create("x");
    EXPECT_EQ(group_delete("y", false), GroupResult::delete_not_found);
    EXPECT_EQ(group_count(), 1);
    EXPECT_EQ(group_delete("X", false), GroupResult::success);
    EXPECT_EQ(group_count(), 0);
}

TEST_F(Groups, MembersInOrderOfKeyIgnoringCaseThenOther)
{
    group_record* g = group_create("team").group;
    for (auto [n, p] : {std::pair{"carl", "3"}, std::pair{"Bob", "2"}, std::pair{"alice", "9"},
                        std::pair{"Alice", "1"}, std::pair{"bob", "10"}})
        ASSERT_EQ(group_add_member(g, add_entry(n, p)), GroupResult::success) << n;
    // Keys that differ only in case tie, and the other field decides. It is compared as text, not
    // as a number, so "bob/10" comes before "Bob/2".
    EXPECT_EQ(members_of("team"),
              (std::vector<std::string>{"Alice/1", "alice/9", "bob/10", "Bob/2", "carl/3"}));
}

TEST_F(Groups, AddMemberResults)
{
    book_entry* ann = add_entry("Ann", "1");
    group_record* g = group_create("team").group;
    EXPECT_EQ(group_add_member(g, ann), GroupResult::success);
    EXPECT_EQ(group_add_member(g, ann), GroupResult::already_member);
    // Looking the group up by name ignores case, so this reaches the same group and the same
    // membership.
    EXPECT_EQ(group_add_member_by_name("TEAM", ann), GroupResult::already_member);
    EXPECT_EQ(g->members.size(), 1u);
    EXPECT_EQ(group_add_member_by_name("nope", ann), GroupResult::group_missing);
    EXPECT_EQ(group_add_member(nullptr, ann), GroupResult::group_missing);
    // A missing entry is reported before a missing group.
    EXPECT_EQ(group_add_member(g, nullptr), GroupResult::key_not_found);
    EXPECT_EQ(group_add_member_by_name("nope", nullptr), GroupResult::key_not_found);
    EXPECT_EQ(g->members.size(), 1u);
}

TEST_F(Groups, RemoveMember)
{
    book_entry* ann = add_entry("Ann", "1");
    book_entry* bob = add_entry("Bob", "2");
    group_record* g = group_create("team").group;
    group_add_member(g, ann);
    EXPECT_EQ(group_remove_member(g, bob), GroupResult::not_a_member);
    // A null entry is simply not a member here, whereas adding one reports key_not_found.
    EXPECT_EQ(group_remove_member(g, nullptr), GroupResult::not_a_member);
    EXPECT_EQ(group_remove_member(nullptr, ann), GroupResult::group_missing);
    EXPECT_EQ(group_remove_member(g, ann), GroupResult::success);
    EXPECT_TRUE(g->members.empty());
}

TEST_F(Groups, DeletingAnEntryRemovesItFromEveryGroup)
{
    book_entry* ann = add_entry("Ann", "1");
    book_entry* bob = add_entry("Bob", "2");
    for (const char* name : {"a", "b", "c"}) {
        group_record* g = group_create(name).group;
        group_add_member(g, ann);
        group_add_member(g, bob);
    }
    // Group "b" no longer holds Ann, so the deletion also has to pass a group where there is
    // nothing to remove.
    group_remove_member(group_find("b"), ann);
    // The entry behind ann is gone after this call, so the pointer must not be used again; the
    // checks look at what the groups still hold.
    ASSERT_EQ(book_delete("Ann", "1"), BookResult::success);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(members_of(name), (std::vector<std::string>{"Bob/2"})) << name;
}

TEST_F(Groups, NumberModeLookAlikesAreDistinctMembers)
{
    // Keyed by number, "Ann" and "ann" at one number are two entries; removing
    // one must never take the other's membership (or leave a released one).
    empty_book(1);
    book_entry* upper = add_entry("Ann", "555");
    book_entry* lower = add_entry("ann", "555");
    group_record* g = group_create("team").group;
    // Both entries have key 555 and others that are equal when case is ignored, so the member
    // order cannot tell them apart. Removal has to go by the entry itself.
    group_add_member(g, lower);
    group_add_member(g, upper);
    ASSERT_EQ(book_delete("ann", "555"), BookResult::success);
    EXPECT_EQ(members_of("team"), (std::vector<std::string>{"555/Ann"}));
}

TEST_F(Groups, ReplacementTakesThePlaceOfAnEditedEntry)
{
    book_entry* ann = add_entry("Ann", "1");
    book_entry* zed = add_entry("Zed", "9");
    group_create("a");
    group_create("b");
    group_add_member(group_find("a"), ann);
    group_add_member(group_find("a"), zed);
    group_add_member(group_find("b"), zed);
    book_entry* amy = add_entry("Yves", "5");
    // The second entry goes only where the first was a member: "a" gets Yves in place of Ann,
    // while "b", which never held Ann, gains nothing.
    group_remove_entry_everywhere(ann, amy);
    EXPECT_EQ(members_of("a"), (std::vector<std::string>{"Yves/5", "Zed/9"}));
    EXPECT_EQ(members_of("b"), (std::vector<std::string>{"Zed/9"}));
}

TEST_F(Groups, AppendAllInWalkOrderAndAddKey)
{
    add_entry("carl", "3");
    add_entry("Ann", "1");
    add_entry("bob", "2");
    group_record* g = group_create("all").group;
    // The entries went into the book as carl, Ann, bob; the group receives them in key order,
    // ignoring case.
    group_append_all(g);
    EXPECT_EQ(members_of("all"), (std::vector<std::string>{"Ann/1", "bob/2", "carl/3"}));
    group_create("one");
    // The key is matched without regard to case, and the member keeps the spelling stored in the
    // book.
    EXPECT_EQ(group_add_key("one", "BOB"), GroupResult::success);
    EXPECT_EQ(members_of("one"), (std::vector<std::string>{"bob/2"}));
    EXPECT_EQ(group_add_key("one", "bob"), GroupResult::already_member);
    EXPECT_EQ(group_add_key("one", "dave"), GroupResult::key_not_found);
    // "carl" is in the book, so the missing group is the only thing left to report.
    EXPECT_EQ(group_add_key("none", "carl"), GroupResult::group_missing);
}

TEST_F(Groups, ListPageLimits)
{
    for (int i = 1; i <= 23; ++i) {
        char name[16];
        // The zero-padded number makes the order by name the same as the numeric order, g01 to
        // g23.
        std::snprintf(name, sizeof name, "g%02d", i);
        group_create(name);
    }
    struct Case {
        // The start asked for and the first and last group expected. A page ends at a multiple of
        // ten, so 15 lists 15 to 20 rather than ten groups, and 21 stops at the last group, 23.
        // Starts below 1 count as 1. The range 1 to 0 expects an empty page.
        int start, from, to;
    };
    // A start far beyond the last group (any number a page can send) lists
    // nothing rather than overflowing the end of its page.
    for (auto c : {Case{1, 1, 10}, Case{11, 11, 20}, Case{15, 15, 20}, Case{21, 21, 23}, Case{0, 1, 10},
                   Case{-5, 1, 10}, Case{INT_MAX, 1, 0}}) {
        std::string expected;
        for (int i = c.from; i <= c.to; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "g%02d", i);
            expected += std::string(name) + "\n";
        }
        std::string out;
        groups_list_page(out, c.start);
        EXPECT_EQ(out, expected) << c.start;
    }
}

TEST_F(Groups, MembersPageOfTenNameFirst)
{
    empty_book(1);
    group_record* g = group_create("team").group;
    // Twenty-five members with numbers 10 to 34, which are the keys here and so set the order.
    for (int i = 10; i < 35; ++i)
        group_add_member(g, add_entry(("n" + std::to_string(i)).c_str(), std::to_string(i).c_str()));
    std::string out;
    // The start counts members from 1. Number 10 is the first, so the 21st is number 30 and the
    // page holds the last five, each with its name first although the book is keyed by number.
    group_members_page(out, *g, 21);
    std::string expected;
    for (int i = 30; i < 35; ++i)
        expected += entry_record_text("n" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(out, expected);
}

TEST_F(Groups, LoadedGroupsKeepFileOrder)
{
    // Loading skips the blank line, strips the carriage return and does not sort.
    groups_load_text("zeta\n\nAlpha\r\nmid\n");
    EXPECT_EQ(group_names(), (std::vector<std::string>{"zeta", "Alpha", "mid"}));
    group_create("beta");
    // A new name goes in front of the first name that sorts after it. That is "zeta" at the head
    // of this unsorted list, so "beta" lands first even though "Alpha" stands further on.
    EXPECT_EQ(group_names(), (std::vector<std::string>{"beta", "zeta", "Alpha", "mid"}));
    EXPECT_EQ(groups_file_text(), "beta\nzeta\nAlpha\nmid\n");
}

} // namespace
