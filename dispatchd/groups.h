// Groups: at most 50 named sets of address-book entries, kept in a list in
// case-insensitive order of name (or in file order after a load), each with
// its members ordered by the entry's key (ignoring case) then other text.
//
// This unit owns the group list. A member refers to the book entry itself;
// the book removes an entry from every group before it releases it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "book.h"

namespace dispatchd {

inline constexpr int kMaxGroups = 50;
inline constexpr std::size_t kMaxGroupName = 49;

struct group_record {
    std::string name;
    std::vector<book_entry*> members;
    // Whether `members` is known to be in member order; appends by "[null]"
    // and by a load may break it, and then lookups fall back to a scan.
    bool sorted = true;
};

int group_count();
const std::vector<std::unique_ptr<group_record>>& groups_all();

// Member order: key ignoring case, then other text exactly.
bool member_less(const book_entry& a, const book_entry& b);

// True for a name that may be stored: not empty, within the limit, without
// line breaks (the groups file is one name a line) and without the
// separators of the commands and trigger lists.
bool group_name_acceptable(std::string_view name);

// Same length and equal ignoring letter case; an empty name matches nothing.
bool group_names_equal(std::string_view a, std::string_view b);

// What an operation on the groups came to.
enum class GroupResult {
    success,
    full,              // 50 groups already
    unstorable,        // a name that cannot be stored
    name_taken,        // a group of that name (ignoring case) exists
    not_found,         // no group of that name to show or change
    no_groups,         // a delete with no group at all
    delete_not_found,  // a delete of a name that is no group
    rename_not_found,  // a rename of a name that is no group
    key_not_found,     // no book entry to add
    group_missing,     // no group to add the entry to or remove it from
    already_member,    // the entry is in the group already
    not_a_member,      // the entry to remove is not in the group
};

struct GroupCreate {
    GroupResult result;
    group_record* group = nullptr; // the new group, on success
};

// Creates a group in order of name with the given members: success, full,
// name_taken or unstorable.
GroupCreate group_create(std::string_view name, std::vector<book_entry*> members = {}, bool members_sorted = true);

// The group of that name, or none (the command layer's not_found).
group_record* group_find(std::string_view name);

// Success, no_groups or delete_not_found. With `keep_members` the members
// are left to the group that took them over (a rename).
GroupResult group_delete(std::string_view name, bool keep_members);

// Renames a group keeping its members and its place in the trigger lists;
// works with 50 groups. Success, rename_not_found, name_taken or unstorable.
GroupResult group_rename(std::string_view old_name, std::string_view new_name);

// Adds the entry in member order: success, key_not_found (no entry),
// group_missing (no group) or already_member.
GroupResult group_add_member(group_record* group, book_entry* entry);
// As group_add_member by group name.
GroupResult group_add_member_by_name(std::string_view group_name, book_entry* entry);
// Adds the first entry stored under `key`; key_not_found when there is none.
GroupResult group_add_key(std::string_view group_name, std::string_view key);

// Appends without order or duplicate checks.
void group_append_member(group_record* group, book_entry* entry);
// Appends every entry of the book in walk order.
void group_append_all(group_record* group);

// Success, not_a_member or group_missing.
GroupResult group_remove_member(group_record* group, const book_entry* entry);

// Takes the entry out of every group; with a replacement, puts that in its
// place (in member order) in each of those groups.
void group_remove_entry_everywhere(const book_entry* entry, book_entry* replacement);

// Names at positions start..(start/10)*10+10, one a line.
void groups_list_page(std::string& out, int start);
// Member records (name first) at positions start..start+9.
void group_members_page(std::string& out, const group_record& group, int start);

// Writes the names, one a line, in list order; false when it cannot be written.
bool groups_save(const std::string& path);
std::string groups_file_text();
// Appends every name of the file (or text) in its order, up to 50 groups.
void groups_load(const std::string& path);
void groups_load_text(std::string_view text);

// 1-based position in the list; none for 0 or beyond the last.
group_record* group_at_position(int position);

// Releases every group and member link.
void groups_clear();

// Restores member order after members were appended out of order (a load
// appends them in the book file's byte order).
void groups_sort_members();

} // namespace dispatchd
