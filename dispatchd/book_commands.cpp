// The address-book and group commands: each takes the fields that Parse_Cgi
// parsed, acts on the book and the groups, writes the response file for the
// lists and gives the reply text.
#include "book_commands.h"

#include "book.h"
#include "book_files.h"
#include "groups.h"
#include "paths.h"
#include "response_file.h"
#include "trigger_lists.h"

namespace dispatchd {

namespace {

std::string commit(const ResponseFileWriter& writer) { return writer.commit() ? kResponseFile : "ERROR"; }

std::string_view key_of(const NamePair& p) { return book_key_mode() == 0 ? p.name : p.number; }
std::string_view other_of(const NamePair& p) { return book_key_mode() == 0 ? p.number : p.name; }

} // namespace

std::string book_cmd_list_page(int start)
{
    std::string out;
    book_list_page(out, start);
    ResponseFileWriter writer;
    writer.add(out);
    writer.add_trailer(book_entry_count());
    return commit(writer);
}

std::string book_cmd_search_page(const std::string& prefix, int start)
{
    std::string out;
    if (book_search_page(out, prefix, start) == 0)
        return "ERROR";
    if (start <= 1 && book_search_total() == 0)
        return "ERROR:Search is Unsuccesful.";
    ResponseFileWriter writer;
    writer.add(out);
    writer.add_trailer(book_search_total());
    return commit(writer);
}

std::string book_cmd_total_entries() { return std::to_string(book_entry_count()); }

std::string book_cmd_find_number(const std::string& number)
{
    std::string out;
    if (book_find_number(out, number) == 0)
        return "ERROR";
    ResponseFileWriter writer;
    writer.add(out);
    return commit(writer);
}

std::string groups_cmd_total() { return std::to_string(group_count()); }

std::string groups_cmd_list_page(std::optional<int> start)
{
    std::string out;
    groups_list_page(out, start.value_or(1));
    out += "MAX_ELEMENTS=" + std::to_string(group_count()) + "\n";
    ResponseFileWriter writer;
    writer.add(out);
    return commit(writer);
}

std::string group_cmd_members_page(const std::string& group, int start)
{
    group_record* g = group_find(group);
    if (!g)
        return "SUCCESS";
    std::string out;
    group_members_page(out, *g, start);
    ResponseFileWriter writer;
    writer.add(out);
    writer.add_trailer(static_cast<long>(g->members.size()));
    return commit(writer);
}

std::string book_cmd_add(const std::string& name, const std::string& number, const std::string& description,
                         const std::vector<std::string>& groups)
{
    if (book_entry_count() > kBookMaxEntries - 1) {
        reply_text().set("Exceeded MAX Limit");
        return "ERROR:Maximum of 20,000 entries in Address Book has reached";
    }
    bool by_name = book_key_mode() == 0;
    const std::string& key = by_name ? name : number;
    const std::string& other = by_name ? number : name;
    trie_node* node = book_insert(key, other, description);
    if (!node)
        return reply_text().str();
    book_entry* entry = book_find_entry(node, other);
    if (!entry)
        return "ERROR";
    for (const std::string& g : groups)
        group_add_member_by_name(g, entry);
    return reply_text().str();
}

std::string groups_cmd_create(const std::string& group, bool all_entries, const std::vector<NamePair>& members)
{
    group_record* g = group_create(group);
    if (!g)
        return reply_text().str();
    // A group made without members was made all the same: say so, rather
    // than the untouched "Invalid String to Parse" of the command's start.
    reply_text().set("SUCCESS");
    if (all_entries) {
        group_append_all(g);
        return "SUCCESS";
    }
    for (const NamePair& p : members) {
        trie_node* node = book_find_key(key_of(p));
        if (!node)
            continue;
        if (book_entry* e = book_find_entry(node, other_of(p)))
            group_add_member(g, e);
    }
    return reply_text().str();
}

std::string group_cmd_add_members(const std::string& group, const std::vector<NamePair>& members)
{
    group_record* g = group_find(group);
    if (!g)
        return reply_text().str();
    for (const NamePair& p : members) {
        trie_node* node = book_find_key(key_of(p));
        if (!node)
            continue;
        book_entry* e = book_find_entry(node, other_of(p));
        if (!e)
            return "ERROR";
        group_add_member(g, e);
    }
    return reply_text().str();
}

std::string book_cmd_delete(const std::vector<NamePair>& entries)
{
    for (const NamePair& p : entries) {
        if (!book_delete(p.name, p.number))
            return reply_text().str();
        triggers_replace_sender(p.name, p.number, {}, {});
    }
    return "SUCCESS";
}

std::string group_cmd_remove_members(const std::string& group, const std::vector<NamePair>& members)
{
    group_record* g = group_find(group);
    if (!g)
        return reply_text().str();
    for (const NamePair& p : members) {
        trie_node* node = book_find_key(key_of(p));
        if (!node)
            continue;
        if (book_entry* e = book_find_entry(node, other_of(p)))
            group_remove_member(g, e);
    }
    return "SUCCESS";
}

std::string groups_cmd_delete(const std::vector<std::string>& groups)
{
    for (const std::string& name : groups) {
        group_delete(name, false);
        lists_replace_group(name, {});
    }
    return "SUCCESS";
}

std::string book_cmd_edit(const std::string& old_name, const std::string& old_number, const std::string& new_name,
                          const std::string& new_number, const std::string& description)
{
    book_entry* old_entry = book_lookup(old_name, old_number);
    if (old_name == new_name && old_number == new_number) {
        if (!old_entry || !book_texts_acceptable(old_entry->key, old_entry->other, description))
            return "ERROR:Edit Failed";
        old_entry->description = description;
        return "SUCCESS";
    }
    if (!old_entry)
        return "ERROR:Edit Failed";
    bool by_name = book_key_mode() == 0;
    const std::string& key = by_name ? new_name : new_number;
    const std::string& other = by_name ? new_number : new_name;
    if (book_entry* clash = book_lookup(new_name, new_number)) {
        // Keyed by name, a change of letter case only finds the entry itself:
        // it keeps its place in the tree and in every group, so it is changed
        // where it stands instead of refusing the edit.
        if (clash != old_entry || !book_texts_acceptable(key, other, description))
            return "ERROR:Edit Failed";
        old_entry->key = key;
        old_entry->description = description;
        triggers_replace_sender(old_name, old_number, new_name, new_number);
        return "SUCCESS";
    }
    trie_node* node = book_insert_for_edit(key, other, description);
    if (!node)
        return "ERROR:Edit Failed"; // the old entry stays as it was
    book_entry* new_entry = book_find_entry(node, other);
    group_remove_entry_everywhere(old_entry, new_entry);
    book_delete(old_name, old_number);
    triggers_replace_sender(old_name, old_number, new_name, new_number);
    return "SUCCESS";
}

std::string groups_cmd_rename(const std::string& old_name, const std::string& new_name)
{
    return group_rename(old_name, new_name);
}

std::string book_cmd_save() { return book_save(); }

std::string book_cmd_sort(const std::string& list_word) { return book_sort(list_word); }

void book_load_at_startup() { book_load(); }

} // namespace dispatchd
