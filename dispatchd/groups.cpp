// The group list and its members, the group pages and the groups file.
//
// Members live in a vector of entry addresses. While a group's members are
// known to be in member order, an add finds its place by binary search, so
// filling a large group one command at a time stays cheap; after appends
// that break the order it scans, exactly as the ordered list it stands for.
#include "groups.h"

#include <algorithm>
#include <cstdio>

#include "case_folding.h"
#include "trigger_lists.h"

#include "debug.h"
#include "files.h"

namespace dispatchd {

namespace {

std::vector<std::unique_ptr<group_record>> g_groups;

bool same_member(const book_entry& a, const book_entry& b)
{
    return compare_ignoring_case(a.key, b.key) == 0 && a.other == b.other;
}

group_record* find_by_name(std::string_view name)
{
    for (auto& g : g_groups)
        if (group_names_equal(g->name, name))
            return g.get();
    return nullptr;
}

GroupCreate create_group(std::string_view name, std::vector<book_entry*> members, bool members_sorted,
                         bool room_for_rename)
{
    int limit = room_for_rename ? kMaxGroups + 1 : kMaxGroups;
    if (static_cast<int>(g_groups.size()) >= limit)
        return {GroupResult::full};
    if (!group_name_acceptable(name))
        return {GroupResult::unstorable};
    if (find_by_name(name))
        return {GroupResult::name_taken};
    auto group = std::make_unique<group_record>();
    group->name.assign(name);
    group->members = std::move(members);
    group->sorted = members_sorted;
    auto at = std::find_if(g_groups.begin(), g_groups.end(),
                           [&](const auto& g) { return compare_ignoring_case(g->name, name) > 0; });
    return {GroupResult::success, g_groups.insert(at, std::move(group))->get()};
}

GroupResult add_member(group_record* group, book_entry* entry)
{
    if (!entry)
        return GroupResult::key_not_found;
    if (!group)
        return GroupResult::group_missing;
    auto& m = group->members;
    auto less = [](const book_entry* a, const book_entry* b) { return member_less(*a, *b); };
    if (group->sorted) {
        auto at = std::lower_bound(m.begin(), m.end(), entry, less);
        if (at != m.end() && same_member(**at, *entry))
            return GroupResult::already_member;
        m.insert(at, entry);
    } else {
        for (const book_entry* e : m)
            if (same_member(*e, *entry))
                return GroupResult::already_member;
        auto at = std::find_if(m.begin(), m.end(), [&](const book_entry* e) { return member_less(*entry, *e); });
        m.insert(at, entry);
    }
    return GroupResult::success;
}

} // namespace

int group_count() { return static_cast<int>(g_groups.size()); }
const std::vector<std::unique_ptr<group_record>>& groups_all() { return g_groups; }

bool member_less(const book_entry& a, const book_entry& b)
{
    int c = compare_ignoring_case(a.key, b.key);
    if (c != 0)
        return c < 0;
    return a.other < b.other;
}

bool group_name_acceptable(std::string_view name)
{
    if (name.empty() || name.size() > kMaxGroupName)
        return false;
    if (name.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return false;
    if (name.find("^|^") != std::string_view::npos || name.find("]|[") != std::string_view::npos)
        return false;
    if (name.size() >= 2 && (name.substr(name.size() - 2) == "^|" || name.substr(name.size() - 2) == "]|"))
        return false;
    return true;
}

bool group_names_equal(std::string_view a, std::string_view b)
{
    return !a.empty() && equal_ignoring_case(a, b);
}

GroupCreate group_create(std::string_view name, std::vector<book_entry*> members, bool members_sorted)
{
    return create_group(name, std::move(members), members_sorted, false);
}

group_record* group_find(std::string_view name) { return find_by_name(name); }

GroupResult group_delete(std::string_view name, bool keep_members)
{
    if (g_groups.empty())
        return GroupResult::no_groups;
    auto at = std::find_if(g_groups.begin(), g_groups.end(), [&](const auto& g) { return group_names_equal(g->name, name); });
    if (at == g_groups.end())
        return GroupResult::delete_not_found;
    // The member links are plain addresses: with or without a new owner,
    // releasing the record never touches the entries.
    (void)keep_members;
    g_groups.erase(at);
    std::fprintf(stderr, "SUCCESS\n");
    return GroupResult::success;
}

GroupResult group_rename(std::string_view old_name, std::string_view new_name)
{
    group_record* old_group = find_by_name(old_name);
    if (!old_group)
        return GroupResult::rename_not_found;
    std::string old_copy = old_group->name;
    // The old group leaves the list right after, so a rename of one of 50
    // groups has its room.
    GroupCreate renamed = create_group(new_name, old_group->members, old_group->sorted, true);
    if (!renamed.group)
        return renamed.result;
    group_delete(old_copy, true);
    lists_replace_group(old_copy, renamed.group->name);
    return GroupResult::success;
}

GroupResult group_add_member(group_record* group, book_entry* entry) { return add_member(group, entry); }

GroupResult group_add_member_by_name(std::string_view group_name, book_entry* entry)
{
    return add_member(find_by_name(group_name), entry);
}

GroupResult group_add_key(std::string_view group_name, std::string_view key)
{
    trie_node* node = book_find_key(key);
    if (!node)
        return GroupResult::key_not_found;
    return group_add_member_by_name(group_name, node->entries.front().get());
}

void group_append_member(group_record* group, book_entry* entry)
{
    if (!group || !entry)
        return;
    if (group->sorted && !group->members.empty() && member_less(*entry, *group->members.back()))
        group->sorted = false;
    group->members.push_back(entry);
}

void group_append_all(group_record* group)
{
    if (!group)
        return;
    group->members.reserve(group->members.size() + static_cast<std::size_t>(book_entry_count()));
    book_walk([&](book_entry& e) { group_append_member(group, &e); });
}

GroupResult group_remove_member(group_record* group, const book_entry* entry)
{
    if (!group)
        return GroupResult::group_missing;
    if (entry) {
        auto& m = group->members;
        auto at = std::find_if(m.begin(), m.end(), [&](const book_entry* e) { return same_member(*e, *entry); });
        if (at != m.end()) {
            m.erase(at);
            return GroupResult::success;
        }
    }
    return GroupResult::not_a_member;
}

void group_remove_entry_everywhere(const book_entry* entry, book_entry* replacement)
{
    // By address, not by comparing texts: two entries that differ only in the
    // case of their other text (possible when keyed by number) must never be
    // mistaken for each other, or a released entry would stay a member.
    for (auto& g : g_groups) {
        auto& m = g->members;
        auto at = std::find(m.begin(), m.end(), entry);
        if (at == m.end())
            continue;
        m.erase(at);
        if (replacement)
            add_member(g.get(), replacement);
    }
}

void groups_list_page(std::string& out, int start)
{
    // The start is whatever number the command carried: the page's end is
    // reckoned wide, so that a start near the largest int cannot overflow it.
    const long long limit = static_cast<long long>(start / 10) * 10 + 10;
    int position = 1;
    for (const auto& g : g_groups) {
        if (position > limit)
            break;
        if (position >= start) {
            out += g->name;
            out += '\n';
        }
        ++position;
    }
}

void group_members_page(std::string& out, const group_record& group, int start)
{
    std::fprintf(stderr, "Display Individual to file\n");
    if (start < 1)
        start = 1;
    auto first = static_cast<std::size_t>(start - 1);
    for (std::size_t i = first; i < group.members.size() && i < first + 10; ++i)
        append_entry_record(out, *group.members[i]);
}

std::string groups_file_text()
{
    std::string text;
    for (const auto& g : g_groups) {
        text += g->name;
        text += '\n';
    }
    return text;
}

bool groups_save(const std::string& path) { return quillon::replace_file(path, groups_file_text()); }

void groups_load_text(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // A name that cannot be one of ours (too long, separators) still
        // takes its position, so that the memberships of the book file keep
        // pointing at the right groups: it is cut and cleaned, not dropped.
        std::string name(line.substr(0, kMaxGroupName));
        for (char& c : name)
            if (c == '\0')
                c = ' ';
        if (!group_name_acceptable(name))
            QUILLON_DEBUG("group name %s - %zu kept as read", name.c_str(), name.size());
        if (static_cast<int>(g_groups.size()) >= kMaxGroups)
            break;
        auto group = std::make_unique<group_record>();
        group->name = std::move(name);
        g_groups.push_back(std::move(group));
    }
}

void groups_load(const std::string& path)
{
    std::string text;
    if (quillon::read_file(path, text))
        groups_load_text(text);
}

group_record* group_at_position(int position)
{
    if (position < 1 || position > static_cast<int>(g_groups.size()))
        return nullptr;
    return g_groups[static_cast<std::size_t>(position - 1)].get();
}

void groups_clear() { g_groups.clear(); }

void groups_sort_members()
{
    for (auto& g : g_groups) {
        if (g->sorted)
            continue;
        std::stable_sort(g->members.begin(), g->members.end(),
                         [](const book_entry* a, const book_entry* b) { return member_less(*a, *b); });
        g->sorted = true;
    }
}

} // namespace dispatchd
