// The recipient set: unique numbers in ascending order, the 20,000 limit for
// numbers from the book and the groups, and the 50-byte records.
#include <gtest/gtest.h>

#include "jobs_test_support.h"
#include "recipient_set.h"

using namespace dispatchd;

namespace {

// Exercises the recipient set directly, without the daemon: numbers enter singly, by name, by
// group, from the whole book or from a file, and come out as sorted fixed-size records. The third
// argument of recipients_add tells a number given directly from one that is subject to the limit.
// The book and the groups are global state shared between tests, so the fixture empties them
// before and after each one.
std::vector<std::string> numbers_of(const RecipientSet& set)
{
    return {set.numbers.begin(), set.numbers.end()};
}

// Groups are cleared before the book because their members are book entries. The key mode is reset
// as well, since the last round of the key mode test leaves it at 1.
class RecipientSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        groups_clear();
        book_clear();
        book_set_key_mode(0);
    }
    void TearDown() override
    {
        groups_clear();
        book_clear();
    }
};

} // namespace

TEST_F(RecipientSetTest, NumbersComeOutAscendingPrefixesFirst)
{
    RecipientSet set;
    for (const char* n : {"123", "12", "1234", "+4412", "(12) 3"})
        recipients_add(n, set, true);
    // Plain byte order: "(" sorts before "+", and "+" before the digits. Numbers are kept as
    // written, so "(12) 3" and "123" remain two recipients.
    EXPECT_EQ(numbers_of(set), (std::vector<std::string>{"(12) 3", "+4412", "12", "123", "1234"}));

    std::string job;
    recipients_write(set, job);
    ASSERT_EQ(job.size(), 5u * 50);
    // Records are padded with NUL to 50 bytes, so the second starts at offset 50 and the third at
    // 100.
    EXPECT_EQ(job.substr(50, 50), std::string("+4412") + std::string(45, '\0'));
    EXPECT_EQ(job.substr(100, 50), std::string("12") + std::string(48, '\0'));

    recipients_release(set);
    EXPECT_TRUE(set.numbers.empty());
}

TEST_F(RecipientSetTest, ANumberGivenDirectlyAndThroughAGroupIsStoredOnce)
{
    jobs_test::add_entry("ann", "555");
    jobs_test::add_entry("bob", "556");
    jobs_test::add_group("team", {{"ann", "555"}, {"bob", "556"}});

    RecipientSet set;
    EXPECT_TRUE(recipients_add("555", set, true));
    EXPECT_EQ(recipients_add_group("team", set), 0);
    // False here means already present: the group brought 556 in. The group call's 0 means it was
    // not stopped by the limit.
    EXPECT_FALSE(recipients_add("556", set, true));
    EXPECT_EQ(numbers_of(set), (std::vector<std::string>{"555", "556"}));
}

TEST_F(RecipientSetTest, NumbersThatCannotBeDialledAsWrittenAreNotAdded)
{
    RecipientSet set;
    // The length 3 keeps the embedded NUL in the string, and the split literal keeps "\0" and "2"
    // from being read as one octal escape.
    for (const std::string& bad : {std::string(), std::string(50, '7'), std::string("a8"), std::string("*100#"),
                                   std::string("+1;x"), std::string("1\n2"), std::string("1\0" "2", 3),
                                   std::string("1+2"), std::string("()")})
        EXPECT_FALSE(recipients_add(bad, set, true)) << bad;
    // 49 characters are the most that leave room for a closing NUL in a 50-byte record; 50 are
    // refused above.
    EXPECT_TRUE(recipients_add(std::string(49, '7'), set, true));
    EXPECT_EQ(set.numbers.size(), 1u);
}

TEST_F(RecipientSetTest, BookAndGroupNumbersStopAtTwentyThousandButDirectNumbersDoNot)
{
    RecipientSet set;
    for (int i = 0; i < 19999; ++i)
        ASSERT_TRUE(recipients_add(std::to_string(1000000 + i), set, false));
    EXPECT_TRUE(recipients_add("2000000", set, false)); // count 20,000
    EXPECT_FALSE(recipients_add("2000001", set, false));
    // A direct number ignores the limit, so the set can grow to 20,001.
    EXPECT_TRUE(recipients_add("2000002", set, true));
    EXPECT_EQ(set.numbers.size(), 20001u);

    // A group is not even looked at once the limit is reached.
    jobs_test::add_entry("ann", "555");
    jobs_test::add_group("team", {{"ann", "555"}});
    EXPECT_EQ(recipients_add_group("team", set), 1);
    EXPECT_EQ(set.numbers.count("555"), 0u);
}

TEST_F(RecipientSetTest, GroupsOfThirtyThousandMembersGiveAtMostTwentyThousandRecipients)
{
    // A full book, and two groups of 15,000 members each that overlap in
    // 10,000: 30,000 members, 20,000 different numbers.
    for (int i = 0; i < 20000; ++i)
        jobs_test::add_entry("n" + std::to_string(100000 + i), std::to_string(3000000 + i));
    group_record* g1 = group_create("g1").group;
    group_record* g2 = group_create("g2").group;
    int position = 0;
    // Positions 0 to 14,999 go to g1 and 5,000 to 19,999 to g2, sharing 10,000. The names all have
    // six digits, so their text order matches the order of the numbers.
    book_walk([&](book_entry& e) {
        if (position < 15000)
            group_append_member(g1, &e);
        if (position >= 5000)
            group_append_member(g2, &e);
        ++position;
    });

    RecipientSet set;
    // The direct number takes one of the 20,000 places. g1 brings the set to 15,001, and g2 can
    // add 4,999 new numbers, 3015000 to 3019998, before it is full.
    recipients_add("+1", set, true);
    recipients_add_all_groups(set);
    EXPECT_EQ(set.numbers.size(), 20000u);
    EXPECT_EQ(set.numbers.count("+1"), 1u);
    // The last member of g2 is the one that no longer fits.
    EXPECT_EQ(set.numbers.count("3019999"), 0u);
    EXPECT_EQ(set.numbers.count("3019998"), 1u);
}

TEST_F(RecipientSetTest, NamesAndTheWholeBookInBothKeyModes)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        groups_clear();
        book_clear();
        book_set_key_mode(mode);
        // Mode 1 takes the number as the first argument of the insert, so the two are swapped to
        // give the same people in both rounds.
        auto add = [&](const std::string& name, const std::string& number) {
            if (mode == 0)
                jobs_test::add_entry(name, number);
            else
                jobs_test::add_entry(number, name);
        };
        add("ann", "301");
        add("ann", "302");
        add("bob", "303");

        RecipientSet set;
        EXPECT_TRUE(recipients_add_name("ann", set));
        EXPECT_EQ(numbers_of(set), (std::vector<std::string>{"301", "302"}));
        // An unknown name reports false and leaves the set as it was.
        EXPECT_FALSE(recipients_add_name("carl", set));
        EXPECT_EQ(set.numbers.size(), 2u);

        recipients_add_all_entries(set);
        EXPECT_EQ(numbers_of(set), (std::vector<std::string>{"301", "302", "303"}));
    }
}

TEST_F(RecipientSetTest, AFileOfNumbersIsAddedDirectlyAndDeleted)
{
    const std::string path = "/tmp/recipients_test";
    // Covers a repeated number, an empty line and a last line without a newline: three recipients
    // result.
    jobs_test::write(path, "777\n111\n777\n\n222");
    RecipientSet set;
    EXPECT_TRUE(recipients_add_file(path, set));
    EXPECT_EQ(numbers_of(set), (std::vector<std::string>{"111", "222", "777"}));
    EXPECT_FALSE(quillon::file_exists(path));
    // The first call deleted the file, so a second one has nothing to read and reports false.
    EXPECT_FALSE(recipients_add_file(path, set));
}
