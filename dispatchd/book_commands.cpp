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

// The path of the response file is given out only when the commit reports success; otherwise the
// reply is the bare word and names no file.
std::string commit(const ResponseFileWriter& writer) { return writer.commit() ? kResponseFile : "ERROR"; }

// A request always gives name and number, while the tree wants key and other text, so the key mode
// decides which is which. For the pair Ann and 555, mode 0 makes Ann the key and 555 the other
// text; mode 1 swaps them. The views point into the pair, which must outlive them.
std::string_view key_of(const NamePair& p) { return book_key_mode() == 0 ? p.name : p.number; }
std::string_view other_of(const NamePair& p) { return book_key_mode() == 0 ? p.number : p.name; }

// The entry a pair of a member list names, and the status its lookup leaves:
// a key that is found says "SUCCESS" even when no entry under it has the
// pair's other text.
struct MemberLookup {
    bool key_found;
    book_entry* entry;
    std::string_view status;
};

MemberLookup look_up_member(const NamePair& p)
{
    trie_node* node = book_find_key(key_of(p));
    // A node comes back only when it holds entries, so a null node alone settles that the key is
    // unknown.
    if (!node)
        return {false, nullptr, book_reply(BookResult::key_not_found)};
    // The entry may still be null here, so callers must test it apart from key_found.
    return {true, book_find_entry(node, other_of(p)), book_reply(BookResult::success)};
}

// Changes the group for every pair that names an entry; the status of the
// last lookup or change.
template <typename Change>
std::string_view change_members(const std::vector<NamePair>& members, std::string_view status, Change change)
{
    // An empty list hands back the status passed in. Otherwise each pair overwrites the one
    // before: a missing key followed by a successful change ends as success.
    for (const NamePair& p : members) {
        MemberLookup m = look_up_member(p);
        status = m.status;
        if (m.entry)
            status = group_reply(change(m.entry));
    }
    return status;
}

} // namespace

std::string_view book_reply(BookResult result)
{
    switch (result) {
    case BookResult::success:
        return kSuccess;
    case BookResult::full:
        return "Exceeded MAX Limit";
    case BookResult::unstorable:
        return kError;
    case BookResult::duplicate:
        return "ERROR:Duplicates exits already";
    case BookResult::key_not_found:
        return "ERROR:Key Not Found";
    case BookResult::element_not_found:
        return "ERROR:Element Not Found";
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return kError;
}

std::string_view group_reply(GroupResult result)
{
    switch (result) {
    case GroupResult::success:
        return kSuccess;
    case GroupResult::full:
        // A full list refuses a new group without a word of its own: the
        // command keeps the status it started with.
        return kInvalidString;
    case GroupResult::unstorable:
        return kError;
    case GroupResult::name_taken:
        return "ERROR:Group Already exists with the name";
    case GroupResult::not_found:
        return "ERROR:Search is Insucessfull";
    case GroupResult::no_groups:
        return "ERROR:No elements are there in group";
    case GroupResult::delete_not_found:
        return "ERROR:Element Not Found in the Group";
    case GroupResult::rename_not_found:
        return "ERROR:Group Doesnot Exist";
    case GroupResult::key_not_found:
        return book_reply(BookResult::key_not_found);
    case GroupResult::group_missing:
        return "ERROR:Group name doesnot exist";
    case GroupResult::already_member:
        return "ERROR:Contact is already in  the group";
    case GroupResult::not_a_member:
        return "ERROR:Key is not Present";
    }
    return kError;
}

std::string_view new_entry_group_reply(GroupResult result)
{
    // Only this one result is worded differently; the others share the wording of the group
    // commands.
    if (result == GroupResult::already_member)
        return "ERROR:Contact is already in the group";
    return group_reply(result);
}

std::string book_cmd_list_page(int start)
{
    std::string out;
    book_list_page(out, start);
    ResponseFileWriter writer;
    writer.add(out);
    // The trailer carries the count of the whole book, not of the page: with 25 entries, the first
    // page holds ten records and still reports 25.
    writer.add_trailer(book_entry_count());
    return commit(writer);
}

std::string book_cmd_search_page(const std::string& prefix, int start)
{
    std::string out;
    if (book_search_page(out, prefix, start) == 0)
        return "ERROR";
    // Only a first page counts the matches, so only there can a zero total be trusted to mean that
    // nothing matched. Later pages take the cached total for their trailer and therefore rely on a
    // first page of the same prefix having come before them.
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
    // No match leaves the response file unwritten, since the writer is created only afterwards.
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
    // Without a start field the list begins at the first group.
    groups_list_page(out, start.value_or(1));
    out += "MAX_ELEMENTS=" + std::to_string(group_count()) + "\n";
    ResponseFileWriter writer;
    writer.add(out);
    return commit(writer);
}

std::string group_cmd_members_page(const std::string& group, int start)
{
    group_record* g = group_find(group);
    // An unknown group is answered with the plain success word, and no response file is written
    // for it.
    if (!g)
        return std::string(kSuccess);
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
    // With 19,999 entries stored one more is let through; with 20,000 it is refused. Testing this
    // before the insert gives a full book this wording instead of the one for BookResult::full.
    if (book_entry_count() > kBookMaxEntries - 1)
        return "ERROR:Maximum of 20,000 entries in Address Book has reached";
    bool by_name = book_key_mode() == 0;
    const std::string& key = by_name ? name : number;
    const std::string& other = by_name ? number : name;
    BookInsert inserted = book_insert(key, other, description);
    if (!inserted.node)
        return std::string(book_reply(inserted.result));
    // One node holds all entries that share a key, such as two numbers under one name, so the new
    // one is picked out by its other text.
    book_entry* entry = book_find_entry(inserted.node, other);
    if (!entry)
        return std::string(kError);
    std::string_view status = book_reply(inserted.result);
    // The entry stays in the book whatever the groups answer. The reply is that of the last group
    // named, so a refusal there shows even if earlier groups took the entry.
    for (const std::string& g : groups)
        status = new_entry_group_reply(group_add_member_by_name(g, entry));
    return std::string(status);
}

std::string groups_cmd_create(const std::string& group, bool all_entries, const std::vector<NamePair>& members)
{
    GroupCreate created = group_create(group);
    if (!created.group)
        return std::string(group_reply(created.result));
    // The member list is not consulted in this case.
    if (all_entries) {
        group_append_all(created.group);
        return std::string(kSuccess);
    }
    // The status starts from the creation: a group made without members was
    // made all the same, so it says so rather than the untouched "Invalid
    // String to Parse" of the command's start.
    return std::string(change_members(members, group_reply(created.result),
                                      [&](book_entry* e) { return group_add_member(created.group, e); }));
}

std::string group_cmd_add_members(const std::string& group, const std::vector<NamePair>& members)
{
    group_record* g = group_find(group);
    if (!g)
        return std::string(group_reply(GroupResult::not_found));
    std::string_view status = kSuccess;
    for (const NamePair& p : members) {
        MemberLookup m = look_up_member(p);
        status = m.status;
        if (!m.key_found)
            continue;
        // Unlike a missing key, which is skipped, a known key without the pair's other text ends
        // the command. If the second of three pairs is such a one, the first stays added and the
        // third is never looked at.
        if (!m.entry)
            return std::string(kError);
        status = group_reply(group_add_member(g, m.entry));
    }
    return std::string(status);
}

std::string book_cmd_delete(const std::vector<NamePair>& entries)
{
    for (const NamePair& p : entries) {
        BookResult deleted = book_delete(p.name, p.number);
        // Pairs deleted before the failing one stay deleted, and those after it are not tried.
        if (deleted != BookResult::success)
            return std::string(book_reply(deleted));
        // The request's own texts are used because the entry no longer exists at this point.
        triggers_replace_sender(p.name, p.number, {}, {});
    }
    return std::string(kSuccess);
}

std::string group_cmd_remove_members(const std::string& group, const std::vector<NamePair>& members)
{
    group_record* g = group_find(group);
    if (!g)
        return std::string(group_reply(GroupResult::not_found));
    // The status of the single pairs is dropped: once the group is found, the reply is success.
    change_members(members, kSuccess, [&](const book_entry* e) { return group_remove_member(g, e); });
    return std::string(kSuccess);
}

std::string groups_cmd_delete(const std::vector<std::string>& groups)
{
    for (const std::string& name : groups) {
        // The result is not looked at, so the lists are updated even for a name that matched no
        // group.
        group_delete(name, false);
        lists_replace_group(name, {});
    }
    return "SUCCESS";
}

std::string book_cmd_edit(const std::string& old_name, const std::string& old_number, const std::string& new_name,
                          const std::string& new_number, const std::string& description)
{
    book_entry* old_entry = book_lookup(old_name, old_number);
    // With name and number unchanged only the description can differ. It is changed in place,
    // since inserting the same pair again would be refused as a duplicate, and the entry keeps its
    // address and so its groups.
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
        // The other text needs no update: the lookup matched it exactly. Going from Ann to ANN
        // with number 555 in mode 0 finds the same entry, as both names fold to ann.
        old_entry->key = key;
        old_entry->description = description;
        triggers_replace_sender(old_name, old_number, new_name, new_number);
        return "SUCCESS";
    }
    // The new entry goes in before the old one leaves, so a full book must briefly take one more;
    // book_insert would refuse it.
    BookInsert inserted = book_insert_for_edit(key, other, description);
    if (!inserted.node)
        return "ERROR:Edit Failed"; // the old entry stays as it was
    book_entry* new_entry = book_find_entry(inserted.node, other);
    // This must precede book_delete, which takes the old entry out of every group and destroys it,
    // leaving old_entry dangling.
    group_remove_entry_everywhere(old_entry, new_entry);
    book_delete(old_name, old_number);
    // Groups refer to entries by address, but trigger lists quote name and number as text and have
    // to be rewritten separately.
    triggers_replace_sender(old_name, old_number, new_name, new_number);
    return "SUCCESS";
}

std::string groups_cmd_rename(const std::string& old_name, const std::string& new_name)
{
    return std::string(group_reply(group_rename(old_name, new_name)));
}

// Success needs the book file written and, when there are groups, the groups file as well.
std::string book_cmd_save() { return std::string(book_save() ? kSuccess : kError); }

// Asking for the key mode already in force counts as a failure, as does re-keying that would merge
// entries.
std::string book_cmd_sort(const std::string& list_word) { return std::string(book_sort(list_word) ? kSuccess : kError); }

// Loading first clears the groups and the book, so no pointer to an entry or group may be kept
// across this call.
void book_load_at_startup() { book_load(); }

} // namespace dispatchd
