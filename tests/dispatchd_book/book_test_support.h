// Helpers of the address-book tests: an empty book and group list in a
// chosen key mode, a compact picture of the tree's shape, and a check of
// every invariant the tree must keep.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "book.h"
#include "groups.h"

namespace book_test {

inline void empty_book(int mode)
{
    dispatchd::groups_clear();
    dispatchd::book_clear();
    dispatchd::book_set_key_mode(mode);
}

// The result of an insert that must store nothing.
inline dispatchd::BookResult refused_insert(std::string_view key, std::string_view other, std::string_view description)
{
    const dispatchd::BookInsert inserted = dispatchd::book_insert(key, other, description);
    EXPECT_EQ(inserted.node, nullptr) << key << "/" << other;
    return inserted.result;
}

// "ab[ab]{c[abc] d[abd]}": fragment, the keys of its entries, its children;
// siblings separated by spaces.
inline std::string shape_of(const dispatchd::trie_node* node)
{
    std::string out;
    for (; node; node = node->sibling.get()) {
        if (!out.empty())
            out += ' ';
        out += node->fragment;
        if (!node->entries.empty()) {
            out += '[';
            for (std::size_t i = 0; i < node->entries.size(); ++i) {
                if (i)
                    out += ',';
                out += node->entries[i]->key + "/" + node->entries[i]->other;
            }
            out += ']';
        }
        if (node->child)
            out += '{' + shape_of(node->child.get()) + '}';
    }
    return out;
}

inline std::string shape() { return shape_of(dispatchd::book_first_level()); }

// Checks the chain below one node; gives the number of entries found.
inline std::size_t check_chain(const dispatchd::trie_node* node, bool top, std::vector<std::string>& faults)
{
    std::size_t total = 0;
    int previous = -1;
    for (; node; node = node->sibling.get()) {
        if (node->fragment.empty()) {
            faults.push_back("empty fragment");
            continue;
        }
        int first = dispatchd::book_fold(static_cast<unsigned char>(node->fragment[0]));
        if (first <= previous)
            faults.push_back("siblings out of order at " + node->fragment);
        previous = first;
        for (std::size_t i = 1; i < node->entries.size(); ++i)
            if (!(node->entries[i - 1]->other < node->entries[i]->other))
                faults.push_back("entries out of order at " + node->fragment);
        std::size_t children = 0;
        for (auto* c = node->child.get(); c; c = c->sibling.get())
            ++children;
        if (node->entries.empty() && children < 2)
            faults.push_back("node without entries and with fewer than two children: " + node->fragment);
        std::size_t below = node->entries.size() + check_chain(node->child.get(), false, faults);
        if (below != node->subtree)
            faults.push_back("wrong entry count below " + node->fragment);
        total += below;
    }
    (void)top;
    return total;
}

// Every fault of the tree, empty when it is sound.
inline std::vector<std::string> tree_faults()
{
    std::vector<std::string> faults;
    std::size_t total = check_chain(dispatchd::book_first_level(), true, faults);
    if (static_cast<int>(total) != dispatchd::book_entry_count())
        faults.push_back("entry count " + std::to_string(dispatchd::book_entry_count()) + " but " +
                         std::to_string(total) + " stored");
    return faults;
}

// Keys and other texts in walk order, "key/other" each.
inline std::vector<std::string> walk()
{
    std::vector<std::string> out;
    dispatchd::book_walk([&](dispatchd::book_entry& e) { out.push_back(e.key + "/" + e.other); });
    return out;
}

} // namespace book_test
