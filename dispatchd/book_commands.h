// The address-book and group commands of the administration protocol.
//
// Parse_Cgi parses every field and refuses fields over their limits; the
// functions here act on the address book and the groups and word what the
// stores' results came to. A command's reply is the wording of the last
// result it met: a list of members that ends with a missing key says
// "ERROR:Key Not Found" even after earlier ones were added.
//
// Defined in book_commands.cpp and csv.cpp over the book, the groups and
// their files; the parser's own tests put recording stand-ins in their
// place, which is why the parser reaches the stores only through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Parse_Cgi.h"
#include "book.h"
#include "groups.h"

namespace dispatchd {

// The reply text of each result of the book and of the groups.
std::string_view book_reply(BookResult result);
std::string_view group_reply(GroupResult result);
// The groups of a new entry ("add-sms phone_book") and of a received "add to
// group" action word an entry that is in a group already with one space
// fewer than the group commands do.
std::string_view new_entry_group_reply(GroupResult result);

// "get-sms phone_book start^|^": one page from the 1-based start, written to
// the response file (entry records and trailer). The path, or "ERROR".
std::string book_cmd_list_page(int start);
// "get-sms phone_book prefix^|^start^|^": one page of the entries whose key
// starts with the prefix. The path, "ERROR:Search is Unsuccesful." or "ERROR".
std::string book_cmd_search_page(const std::string& prefix, int start);
// "get-sms total-entries phone_book^|^": the entry count in decimal.
std::string book_cmd_total_entries();
// "get-sms phone_number number^|^": a line per entry with that number.
std::string book_cmd_find_number(const std::string& number);
// "get-sms total-entries groups^|^": the group count in decimal.
std::string groups_cmd_total();
// "get-sms groups [start^|^]": one page of group names; no start field
// gives none.
std::string groups_cmd_list_page(std::optional<int> start);
// "get-sms group name^|^start^|^": one page of members; "SUCCESS" for a
// group that does not exist.
std::string group_cmd_members_page(const std::string& group, int start);

// "add-sms phone_book name^|^number^|^description^|^[group^|^]...".
std::string book_cmd_add(const std::string& name, const std::string& number, const std::string& description,
                         const std::vector<std::string>& groups);
// "add-sms groups name^|^" then "[null]^|^" (every entry: all_entries set,
// members empty) or pairs of name and number.
std::string groups_cmd_create(const std::string& group, bool all_entries, const std::vector<NamePair>& members);
// "add-sms group name^|^" then pairs: existing entries into an existing group.
std::string group_cmd_add_members(const std::string& group, const std::vector<NamePair>& members);

// "del-sms phone_book" pairs, processed in order up to the first failure.
std::string book_cmd_delete(const std::vector<NamePair>& entries);
// "del-sms group name^|^" then pairs.
std::string group_cmd_remove_members(const std::string& group, const std::vector<NamePair>& members);
// "del-sms groups" names.
std::string groups_cmd_delete(const std::vector<std::string>& groups);

// "edit-sms phone_book" with all five fields (a missing one is "ERROR" in
// the parser).
std::string book_cmd_edit(const std::string& old_name, const std::string& old_number, const std::string& new_name,
                          const std::string& new_number, const std::string& description);
// "edit-sms groups old^|^new^|^".
std::string groups_cmd_rename(const std::string& old_name, const std::string& new_name);

// "save-address-book": writes the book and groups; "SUCCESS" or "ERROR".
std::string book_cmd_save();
// "sort-address-book 0^|^" or "1^|^": re-keys the book.
std::string book_cmd_sort(const std::string& list_word);

// Start-up: loads the groups and entries from their files.
void book_load_at_startup();

// "CSVFILE": imports "/var/run/AddressBook.csv" (the event loop then empties
// the upload and removes the column map).
void import_address_book_csv(const std::string& path);
// "CSVEXPORT": exports the book and gives the reply (the export file's
// path, or empty when none is sent). Sets `fatal` when the event loop must
// end ("/var/config/tmp_httptimeout" could not be written).
std::string export_address_book_csv(bool& fatal);

} // namespace dispatchd
