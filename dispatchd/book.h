// The address book: up to 20,000 entries of name, number and description,
// held in memory as a compressed character tree keyed by name (key mode 0,
// letters folded to lower case) or by number (key mode 1, exact bytes).
//
// This unit owns the tree, the entry count, the key mode and the page state
// of the list commands. Its operations say what they came to as a
// BookResult, which the command layer words (book_commands.h); lists are
// appended to a text that the caller writes out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dispatchd {

inline constexpr int kBookMaxEntries = 20000;
inline constexpr std::size_t kBookMaxText = 49;        // name and number
inline constexpr std::size_t kBookMaxDescription = 199;

// One entry. `key` is the name in key mode 0 and the number in mode 1,
// `other` the remaining one. Groups refer to entries by address, so an entry
// never moves while it is stored.
struct book_entry {
    std::string key;
    std::string other;
    std::string description;
};

// One node of the tree: a key fragment, the entries whose key ends exactly
// here (ascending by other text, byte order), the next sibling and the first
// child. `subtree` counts the entries of this node and all its descendants
// (not its siblings), so that a page deep in the book is reached without
// visiting every entry before it.
struct trie_node {
    std::string fragment;
    std::vector<std::unique_ptr<book_entry>> entries;
    std::unique_ptr<trie_node> sibling;
    std::unique_ptr<trie_node> child;
    std::size_t subtree = 0;
};

// The name and number of an entry whatever the key mode.
const std::string& entry_name(const book_entry& e);
const std::string& entry_number(const book_entry& e);

int book_key_mode();
void book_set_key_mode(int mode); // only on an empty book (load and sort)
int book_entry_count();

// Folds one byte the way the key mode compares (the C locale's lower case
// in mode 0, unchanged in mode 1).
unsigned char book_fold(unsigned char c);

// Leading characters of `text` equal to `fragment` under the key mode.
std::size_t common_prefix_length(std::string_view text, std::string_view fragment);

// True when the texts may be stored: within the limits, and free of the
// separators and line breaks that would corrupt the book file, the
// response file and the trigger lists that quote names and numbers.
bool book_texts_acceptable(std::string_view key, std::string_view other, std::string_view description);

// What an operation on the book came to.
enum class BookResult {
    success,
    full,              // 20,000 entries stored already
    unstorable,        // an empty key, or texts over the limits or with separators
    duplicate,         // an entry of that key and other text exists
    key_not_found,     // no entry is stored under the key
    element_not_found, // no entry of that name and number to delete
};

struct BookInsert {
    BookResult result;
    trie_node* node = nullptr; // the node that holds the new entry, on success
};

// Inserts an entry: success (with the node that holds it), full, unstorable
// or duplicate.
BookInsert book_insert(std::string_view key, std::string_view other, std::string_view description);

// As book_insert, but counted as one of the entries already stored: an edit
// replaces an entry, so it works even when the book is full.
BookInsert book_insert_for_edit(std::string_view key, std::string_view other, std::string_view description);

// The node whose full key equals `key` and that holds entries, or none
// (the command layer's key_not_found).
trie_node* book_find_key(std::string_view key);

// The entry of `node` whose other text is exactly `other`, or none.
book_entry* book_find_entry(trie_node* node, std::string_view other);

// Looks up name and number whatever the key mode; none when absent.
book_entry* book_lookup(std::string_view name, std::string_view number);

// Removes the entry of that name and number from every group and from the
// book: success or element_not_found.
BookResult book_delete(std::string_view name, std::string_view number);

// Removes every entry stored under `key`; the results of book_delete.
BookResult book_delete_key(std::string_view key);

// Releases every entry (the groups must have been released first).
void book_clear();

// Visits every entry in walk order (ascending key under the key mode).
void book_walk(const std::function<void(book_entry&)>& visit);

// The length-prefixed entry record of the response file: the count, then
// "^|^" name "^|^" number "^|^" description "^|^".
void append_entry_record(std::string& out, const book_entry& e);
// A length-prefixed trailer "^|^MAX_ELEMENTS=<n>".
void append_max_elements_trailer(std::string& out, long n);

// Appends the records of the entries at positions start to start+9 (a start
// below 1 is taken as 1); returns the running index after the walk.
int book_list_page(std::string& out, int start);

// One page of the entries whose key starts with `prefix` (ignoring letter
// case). 0 when no first-level fragment shares the prefix's first character;
// otherwise nonzero. A first page (start 0 or 1) counts every match and caches
// the total; later pages reuse it.
int book_search_page(std::string& out, std::string_view prefix, int start);
int book_search_total();

// Lines "name^|^number^|^description^|^\n" of every entry whose number
// (respectively name) is exactly the text; returns how many.
int book_find_number(std::string& out, std::string_view number);
int book_find_name(std::string& out, std::string_view name);

// The first-level chain, for tests that check the shape of the tree.
const trie_node* book_first_level();

} // namespace dispatchd
