// The address book tree called directly: every way an insert splits or
// extends the tree, duplicates in both key modes, deletion with pruning and
// merging, the limit, the pages and searches, and lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "book_test_support.h"

using namespace dispatchd;
using book_test::empty_book;
using book_test::refused_insert;
using book_test::shape;
using book_test::tree_faults;
using book_test::walk;

namespace {

// One row gives the insert order and the picture it must lead to. The name becomes the suffix of
// the test's name, so it must be unique within the list and hold letters and digits only.
struct ShapeCase {
    const char* name;
    int mode;
    std::vector<std::string> keys; // inserted in this order, other text "1"
    const char* shape;
};

class InsertShape : public ::testing::TestWithParam<ShapeCase> {};

// Compares three separate views of the result: the picture, the invariant check and the entry
// counter. The faults are compared as a list, so a failure prints what is broken and where.
TEST_P(InsertShape, BuildsTheTree)
{
    const ShapeCase& c = GetParam();
    empty_book(c.mode);
    for (const auto& k : c.keys) {
        BookInsert inserted = book_insert(k, "1", "");
        // Stops the case at the first refused key, because the shape reached after it would say
        // nothing about the split being tested.
        ASSERT_NE(inserted.node, nullptr) << k;
        EXPECT_EQ(inserted.result, BookResult::success) << k;
    }
    EXPECT_EQ(shape(), c.shape);
    EXPECT_EQ(tree_faults(), std::vector<std::string>{});
    // Holds only while the keys of a row are distinct in the row's mode; in mode 0 a row with "ab"
    // and "AB" would already stop at the assertion in the loop.
    EXPECT_EQ(book_entry_count(), static_cast<int>(c.keys.size()));
}

// In AbcAbdAb, "abc" and "abd" first split into an entryless "ab" with children c and d; "ab" then
// ends exactly on that node, which gains an entry and keeps its children. NameModeFoldsCase shows
// that a shared fragment keeps the spelling of the first key, "a", while the new child keeps its
// own "C". In mode 1 'A' (65) and 'a' (97) share nothing, so two first-level nodes result. The
// literal "\xe9" "a" is written in two pieces because 'a' is a hex digit and would otherwise
// become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    EverySplit, InsertShape,
    ::testing::Values(
        ShapeCase{"FirstKey", 0, {"abc"}, "abc[abc/1]"},
        ShapeCase{"BeforeFirstSibling", 0, {"b", "a"}, "a[a/1] b[b/1]"},
        ShapeCase{"AfterLastSibling", 0, {"a", "b"}, "a[a/1] b[b/1]"},
        ShapeCase{"BetweenSiblings", 0, {"a", "c", "b"}, "a[a/1] b[b/1] c[c/1]"},
        ShapeCase{"KeyEndsInsideFragment", 0, {"abc", "ab"}, "ab[ab/1]{c[abc/1]}"},
        ShapeCase{"KeyEndsInsideFragmentWithChildren", 0, {"abc", "abcd", "ab"},
                  "ab[ab/1]{c[abc/1]{d[abcd/1]}}"},
        ShapeCase{"NewChildOfLeaf", 0, {"ab", "abc"}, "ab[ab/1]{c[abc/1]}"},
        ShapeCase{"IntoChildChain", 0, {"ab", "abd", "abc"}, "ab[ab/1]{c[abc/1] d[abd/1]}"},
        ShapeCase{"TwoChildrenNewFirst", 0, {"abd", "abc"}, "ab{c[abc/1] d[abd/1]}"},
        ShapeCase{"TwoChildrenNewSecond", 0, {"abc", "abd"}, "ab{c[abc/1] d[abd/1]}"},
        ShapeCase{"AbcAbdAb", 0, {"abc", "abd", "ab"}, "ab[ab/1]{c[abc/1] d[abd/1]}"},
        ShapeCase{"SplitKeepsChildren", 0, {"abcx", "abcy", "abd"}, "ab{c{x[abcx/1] y[abcy/1]} d[abd/1]}"},
        ShapeCase{"DeepDescent", 0, {"a", "ab", "abc", "abcd"}, "a[a/1]{b[ab/1]{c[abc/1]{d[abcd/1]}}}"},
        ShapeCase{"NameModeFoldsCase", 0, {"ab", "AC"}, "a{b[ab/1] C[AC/1]}"},
        ShapeCase{"NameModeSiblingOrderFolded", 0, {"Bob", "alice"}, "alice[alice/1] Bob[Bob/1]"},
        ShapeCase{"NumberModeExactBytes", 1, {"ab", "AC"}, "AC[AC/1] ab[ab/1]"},
        ShapeCase{"NumberModeSiblingOrderBytes", 1, {"Bob", "alice"}, "Bob[Bob/1] alice[alice/1]"},
        ShapeCase{"HighBytes", 1, {"\xe9t\xe9", "\xe9" "a"}, "\xe9{a[\xe9" "a/1] t\xe9[\xe9t\xe9/1]}"}),
    [](const auto& p) { return std::string(p.param.name); });

// Both spellings land on one node, whose fragment stays "Alice" from the first insert, while each
// entry keeps the key as it was given. Entries of a node are ordered by the other text, here "123"
// before "124".
TEST(BookInsert, NameModeDuplicateIgnoresCaseOfKeyOnly)
{
    empty_book(0);
    ASSERT_NE(book_insert("Alice", "123", "").node, nullptr);
    EXPECT_EQ(refused_insert("alice", "123", ""), BookResult::duplicate);
    ASSERT_NE(book_insert("alice", "124", "").node, nullptr);
    EXPECT_EQ(shape(), "Alice[Alice/123,alice/124]");
    EXPECT_EQ(book_entry_count(), 2);
}

// In mode 1 the number is the key and the name is the other text, which is compared byte for byte.
// "Alice" and "alice" are therefore two entries, in byte order, and only the exact repeat is
// refused.
TEST(BookInsert, NumberModeKeysExactlyAndOtherTextExactly)
{
    empty_book(1);
    ASSERT_NE(book_insert("123", "Alice", "").node, nullptr);
    ASSERT_NE(book_insert("123", "alice", "").node, nullptr);
    EXPECT_EQ(refused_insert("123", "alice", ""), BookResult::duplicate);
    EXPECT_EQ(shape(), "123[123/Alice,123/alice]");
}

TEST(BookInsert, RefusesTextsThatCannotBeStored)
{
    empty_book(0);
    const std::string long_text(50, 'x');
    const std::string long_description(200, 'd');
    struct Bad {
        std::string key, other, description;
    };
    // The long texts are one character over the limits: 50 against 49 for key and other text, 200
    // against 199 for the description. "ends^|" holds no full separator, but followed by "^|^" in
    // a record it would read "ends^|^|^", and a search from the left would find the separator two
    // characters early. The text with a NUL needs its length given, since a plain literal would
    // end at "a".
    const std::vector<Bad> bad = {
        {"", "1", ""},
        {long_text, "1", ""},
        {"n", long_text, ""},
        {"n", "1", long_description},
        {"a^|^b", "1", ""},
        {"n", "1^|^2", ""},
        {"n", "1", "x^|^y"},
        {"a\nb", "1", ""},
        {"n", "1\r", ""},
        {"a]|[b", "1", ""},
        {std::string("a\0b", 3), "1", ""},
        {"ends^|", "1", ""},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(refused_insert(b.key, b.other, b.description), BookResult::unstorable) << b.key << "/" << b.other;
    }
    EXPECT_EQ(book_entry_count(), 0);
    // Not even a first-level node may remain, so a refusal has to leave the tree as it was and not
    // just the counter.
    EXPECT_EQ(book_first_level(), nullptr);
    // At the limits, and with the characters a user may type.
    EXPECT_NE(book_insert(std::string(49, 'n'), std::string(49, '9'), std::string(199, 'd')).node, nullptr);
    // A line break is accepted in the description although the same character is refused in the
    // key and the other text.
    EXPECT_NE(book_insert("O'Brien \"Bob\" \xc3\xa9", "+44 1", "line one\nline two").node, nullptr);
}

TEST(BookInsert, LimitOfTwentyThousand)
{
    empty_book(0);
    for (int i = 0; i < kBookMaxEntries; ++i)
        ASSERT_NE(book_insert("name" + std::to_string(i), std::to_string(i), "").node, nullptr) << i;
    // The key is new, so the refusal can only come from the limit and not from the duplicate rule.
    // The fill before it uses distinct keys for the same reason.
    EXPECT_EQ(refused_insert("one more", "1", ""), BookResult::full);
    EXPECT_EQ(book_entry_count(), kBookMaxEntries);
    EXPECT_EQ(tree_faults(), std::vector<std::string>{});
}

TEST(BookFind, KeyAndEntry)
{
    empty_book(0);
    book_insert("abc", "1", "");
    book_insert("abd", "2", "");
    struct Case {
        const char* key;
        bool found;
    };
    // A key is found only where a node holds entries. After the split "ab" is a node without any,
    // so it gives null like a key that is absent. "abcd" runs on past a leaf, and "abx" leaves the
    // tree after the shared "ab".
    for (auto c : {Case{"abc", true}, Case{"ABC", true}, Case{"ab", false}, Case{"abcd", false}, Case{"b", false},
                   Case{"", false}, Case{"abx", false}}) {
        trie_node* n = book_find_key(c.key);
        EXPECT_EQ(n != nullptr, c.found) << c.key;
    }
    trie_node* n = book_find_key("abc");
    EXPECT_NE(book_find_entry(n, "1"), nullptr);
    // The number "2" is in the book, but under "abd"; the search stays within the entries of the
    // node it is given.
    EXPECT_EQ(book_find_entry(n, "2"), nullptr);
}

struct DeleteCase {
    const char* name;
    std::vector<std::string> keys;
    // Must be one of the keys, spelled the same way: the test erases it from the earlier walk, and
    // erasing the end iterator that a failed find returns is undefined.
    std::string remove;
    const char* shape;
};

class DeleteShape : public ::testing::TestWithParam<DeleteCase> {};

// The walk taken before the deletion, less the one removed entry, must equal the walk after it.
// This shows that pruning and merging neither lose nor reorder the remaining entries, which the
// shape alone states only for the hand-written picture.
TEST_P(DeleteShape, PrunesAndMerges)
{
    const DeleteCase& c = GetParam();
    empty_book(0);
    for (const auto& k : c.keys)
        ASSERT_NE(book_insert(k, "1", "").node, nullptr);
    auto before = walk();
    EXPECT_EQ(book_delete(c.remove, "1"), BookResult::success);
    EXPECT_EQ(shape(), c.shape);
    EXPECT_EQ(tree_faults(), std::vector<std::string>{});
    before.erase(std::find(before.begin(), before.end(), c.remove + "/1"));
    EXPECT_EQ(walk(), before);
}

// An entryless node may not stay with a single child, so it joins its fragment with the child's.
// In CascadeUpwards, removing "abd" leaves "ab" with only c, giving "abc" with c's children x and
// y. In DeepCascade, removing "abcy" joins c and x to "cx", and the merging ends there because
// "ab" still has two children. MergeKeepsSiblingLink checks that the merged node still leads on to
// b and x.
INSTANTIATE_TEST_SUITE_P(
    EveryPrune, DeleteShape,
    ::testing::Values(
        DeleteCase{"OnlyEntry", {"abc"}, "abc", ""},
        DeleteCase{"LeafWithNextSibling", {"a", "b", "c"}, "a", "b[b/1] c[c/1]"},
        DeleteCase{"LastLeafOfChain", {"a", "b", "c"}, "c", "a[a/1] b[b/1]"},
        DeleteCase{"OnlyEntryOfNodeWithOneChildMerges", {"ab", "abc"}, "ab", "abc[abc/1]"},
        DeleteCase{"NodeWithSeveralChildrenStays", {"ab", "abc", "abd"}, "ab", "ab{c[abc/1] d[abd/1]}"},
        DeleteCase{"ChildLeavesParentWithOneChild", {"abc", "abd"}, "abd", "abc[abc/1]"},
        DeleteCase{"FirstChildLeavesParentWithOneChild", {"abc", "abd"}, "abc", "abd[abd/1]"},
        DeleteCase{"ChildOfEntryNode", {"ab", "abc"}, "abc", "ab[ab/1]"},
        DeleteCase{"MergeKeepsSiblingLink", {"x", "ab", "abc", "b"}, "ab", "abc[abc/1] b[b/1] x[x/1]"},
        DeleteCase{"CascadeUpwards", {"abcx", "abcy", "abd"}, "abd", "abc{x[abcx/1] y[abcy/1]}"},
        DeleteCase{"DeepCascade", {"abcx", "abcy", "abd"}, "abcy", "ab{cx[abcx/1] d[abd/1]}"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BookDelete, NotFoundChangesNothing)
{
    empty_book(0);
    book_insert("Alice", "123", "");
    // The three misses differ: right name with a wrong number, a name that is absent, and "Ali",
    // which ends inside the fragment "Alice" and so is no stored key.
    for (auto [name, number] : {std::pair{"Alice", "124"}, std::pair{"Bob", "123"}, std::pair{"Ali", "123"}}) {
        EXPECT_EQ(book_delete(name, number), BookResult::element_not_found);
    }
    EXPECT_EQ(book_entry_count(), 1);
    EXPECT_EQ(book_delete("alice", "123"), BookResult::success); // the key folds, the number is exact
    EXPECT_EQ(book_entry_count(), 0);
}

TEST(BookDelete, ByKeyRemovesEveryEntryOfTheKey)
{
    empty_book(1);
    book_insert("123", "Ann", "");
    book_insert("123", "Bob", "");
    book_insert("1234", "Cy", "");
    // Both entries of "123" go, but the longer key below it stays. The node is then entryless with
    // one child, "4", and the two join to "1234".
    EXPECT_EQ(book_delete_key("123"), BookResult::success);
    EXPECT_EQ(shape(), "1234[1234/Cy]");
    EXPECT_EQ(book_entry_count(), 1);
    EXPECT_EQ(book_delete_key("123"), BookResult::element_not_found);
}

// Random inserts and deletes against a plain ordered model, in both modes:
// the walk order, the count and every invariant must agree after each step.
class BookModel : public ::testing::TestWithParam<int> {};

TEST_P(BookModel, AgreesWithAnOrderedSet)
{
    const int mode = GetParam();
    empty_book(mode);
    // The model folds keys with its own code instead of calling book_fold, so a mistake there
    // would show up as a difference. Plain A to Z is enough for the alphabet used below.
    auto fold = [&](std::string s) {
        if (mode == 0)
            for (char& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
        return s;
    };
    // key folded, other exact -> stored key
    std::map<std::pair<std::string, std::string>, std::string> model;
    // A fixed seed for each mode repeats the same sequence on every run, so the step number in a
    // failure message can be reached again.
    std::mt19937 rng(7 + mode);
    // Few characters, in both cases, and keys of one to five of them make shared prefixes,
    // repeated keys and keys that differ only in case frequent.
    const std::string alphabet = "abAB12";
    auto random_key = [&] {
        std::string k;
        int n = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i)
            k += alphabet[rng() % alphabet.size()];
        return k;
    };
    for (int step = 0; step < 4000; ++step) {
        std::string key = random_key();
        std::string other = std::to_string(rng() % 3);
        auto id = std::make_pair(fold(key), other);
        if (rng() % 3 != 0) {
            // Must be read before the insert is modelled. Only a fresh id stores its key, because
            // the book keeps the first spelling: after "aB/1", inserting "AB" with "1" in mode 0
            // is refused and the walk still shows "aB/1".
            bool fresh = !model.count(id);
            EXPECT_EQ(book_insert(key, other, "").node != nullptr, fresh) << key;
            if (fresh)
                model[id] = key;
        } else {
            // Delete by name and number whatever the mode.
            std::string name = mode == 0 ? key : other;
            // In mode 1 the random key is the number, so the arguments swap: key "a1" with other
            // text "2" is deleted as name "2", number "a1".
            std::string number = mode == 0 ? other : key;
            bool present = model.count(id) > 0;
            EXPECT_EQ(book_delete(name, number), present ? BookResult::success : BookResult::element_not_found) << key;
            model.erase(id);
        }
        // The return values are compared at every step, the whole tree only at every fiftieth. The
        // last step is named separately because 3999 is not a multiple of 50.
        if (step % 50 == 0 || step == 3999) {
            ASSERT_EQ(tree_faults(), std::vector<std::string>{}) << "step " << step;
            std::vector<std::string> expected;
            // The map orders by folded key and then by other text. That is the walk order too,
            // since a node's entries come before those of its children and a prefix sorts before
            // its extensions.
            for (const auto& [k, stored] : model)
                expected.push_back(stored + "/" + k.second);
            ASSERT_EQ(walk(), expected) << "step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, BookModel, ::testing::Values(0, 1));

// The leading number is the length of the three texts plus 12 for the four separators of three
// characters; its own digits are not counted.
std::string record(const std::string& name, const std::string& number, const std::string& description)
{
    return std::to_string(name.size() + number.size() + description.size() + 12) + "^|^" + name + "^|^" + number +
           "^|^" + description + "^|^";
}

// A book of n entries "n01".."nNN" with numbers "1".."N".
void fill(int n)
{
    for (int i = 1; i <= n; ++i) {
        char name[16];
        // Padding to two digits makes text order equal to number order, "n02" before "n10". This
        // holds up to 99 entries.
        std::snprintf(name, sizeof name, "n%02d", i);
        ASSERT_NE(book_insert(name, std::to_string(i), "d").node, nullptr);
    }
}

// A range with from above to gives an empty string, which stands for the page past the end.
std::string page_of(int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%02d", i);
        out += record(name, std::to_string(i), "d");
    }
    return out;
}

TEST(BookListPage, PagesOfTen)
{
    empty_book(0);
    fill(25);
    struct Case {
        int start, from, to;
    };
    // The start counts from 1 and need not be the beginning of a page: 15 gives entries 15 to 24.
    // Zero and negative starts act like 1, and 26 in a book of 25 gives nothing.
    for (auto c : {Case{1, 1, 10}, Case{0, 1, 10}, Case{11, 11, 20}, Case{21, 21, 25}, Case{15, 15, 24},
                   Case{25, 25, 25}, Case{26, 1, 0}, Case{-3, 1, 10}}) {
        std::string out;
        book_list_page(out, c.start);
        EXPECT_EQ(out, page_of(c.from, c.to)) << "start " << c.start;
    }
}

TEST(BookListPage, NameFirstInNumberMode)
{
    empty_book(1);
    book_insert("5551234", "Ann Lee", "friend");
    std::string out;
    book_list_page(out, 1);
    // The length is 7 for the name, 7 for the number and 6 for the description, plus 12, which
    // makes 32.
    EXPECT_EQ(out, "32^|^Ann Lee^|^5551234^|^friend^|^");
}

TEST(BookListPage, DeepStartSkipsToTheRightEntries)
{
    empty_book(0);
    std::vector<std::string> names;
    // 7919 and 3001 have no common factor, so the 3000 names are distinct and arrive out of order.
    // They are not padded, so the expected order is that of text, "k10" before "k2", and comes
    // from sorting.
    for (int i = 0; i < 3000; ++i)
        names.push_back("k" + std::to_string(i * 7919 % 3001));
    for (const auto& n : names)
        book_insert(n, "1", "");
    std::sort(names.begin(), names.end());
    for (int start : {1, 2, 999, 1000, 1001, 2991, 2995, 3000}) {
        std::string expected;
        for (int i = start; i < start + 10 && i <= 3000; ++i)
            expected += record(names[static_cast<std::size_t>(i - 1)], "1", "");
        std::string out;
        book_list_page(out, start);
        EXPECT_EQ(out, expected) << start;
    }
}

TEST(BookSearchPage, PrefixMatchesIgnoringCase)
{
    empty_book(0);
    for (const char* n : {"Anna", "anne", "Annette", "Bob", "Andy", "anna b"})
        book_insert(n, "1", "");
    std::string out;
    EXPECT_NE(book_search_page(out, "ANN", 1), 0);
    EXPECT_EQ(book_search_total(), 4);
    EXPECT_EQ(out, record("Anna", "1", "") + record("anna b", "1", "") + record("anne", "1", "") +
                       record("Annette", "1", ""));

    out.clear();
    EXPECT_NE(book_search_page(out, "annet", 1), 0); // ends inside a fragment
    EXPECT_EQ(out, record("Annette", "1", ""));
    EXPECT_EQ(book_search_total(), 1);

    out.clear();
    EXPECT_NE(book_search_page(out, "Anx", 1), 0); // first character shared, nothing matches
    EXPECT_EQ(out, "");
    EXPECT_EQ(book_search_total(), 0);

    out.clear();
    // Zero comes back because no first-level node begins with z. "Anx" gave a nonzero result
    // without a single match, so the return value alone does not tell that something was found.
    EXPECT_EQ(book_search_page(out, "zed", 1), 0);
    EXPECT_EQ(out, "");
}

TEST(BookSearchPage, LaterPagesUseTheCachedTotal)
{
    empty_book(0);
    fill(25);
    // An entry outside the prefix, so that the expected total of 25 differs from the size of the
    // book.
    book_insert("other", "99", "");
    std::string out;
    book_search_page(out, "n", 1);
    EXPECT_EQ(out, page_of(1, 10));
    EXPECT_EQ(book_search_total(), 25);
    out.clear();
    // The total stays 25 although this page holds only five records; it counts the matches of the
    // prefix, not those written.
    book_search_page(out, "n", 21);
    EXPECT_EQ(out, page_of(21, 25));
    EXPECT_EQ(book_search_total(), 25);
    out.clear();
    // A new prefix must replace the kept total: "n1" matches n10 to n19 and not "n01".
    book_search_page(out, "n1", 1);
    EXPECT_EQ(out, page_of(10, 19));
    EXPECT_EQ(book_search_total(), 10);
}

// With exact bytes "AB1" and "ab2" lie under different first-level nodes, "A" and "ab2", so the
// search has to follow both branches, and the total has to add them up.
TEST(BookSearchPage, NumberModeSearchStillIgnoresCase)
{
    empty_book(1);
    book_insert("AB1", "x", "");
    book_insert("ab2", "y", "");
    book_insert("Ac", "z", "");
    std::string out;
    EXPECT_NE(book_search_page(out, "ab", 1), 0);
    EXPECT_EQ(book_search_total(), 2);
    EXPECT_EQ(out, record("x", "AB1", "") + record("y", "ab2", ""));
}

// One of the two lookups goes by the key and the other by the other text, and the modes swap which
// is which; both must give the same output. Matching is exact even for names in mode 0, so "ann"
// does not find "Ann", and "555" finds neither "5550" nor, as "55", anything at all.
TEST(BookFindNumberAndName, ExactMatchesOneLineEach)
{
    for (int mode : {0, 1}) {
        empty_book(mode);
        auto add = [&](const char* name, const char* number) {
            if (mode == 0)
                book_insert(name, number, "d");
            else
                book_insert(number, name, "d");
        };
        add("Ann", "555");
        add("Bob", "555");
        add("ann", "556");
        add("Cy", "5550");
        std::string out;
        EXPECT_EQ(book_find_number(out, "555"), 2) << mode;
        EXPECT_EQ(out, "Ann^|^555^|^d^|^\nBob^|^555^|^d^|^\n") << mode;
        out.clear();
        EXPECT_EQ(book_find_name(out, "ann"), 1) << mode;
        EXPECT_EQ(out, "ann^|^556^|^d^|^\n") << mode;
        out.clear();
        EXPECT_EQ(book_find_number(out, "55"), 0);
        EXPECT_EQ(out, "");
    }
}

} // namespace
