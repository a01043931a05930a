// The address book's files: saving the book and groups on request, loading
// them at start-up, re-keying the book by name or by number, and writing the
// CSV export.
//
// This unit owns no state of its own beyond the files; it reads and rebuilds
// the book (book.h) and the groups (groups.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paths.h"

namespace dispatchd {

// Start-up prepares the book file and the marker (paths.h); the rest is ours.
inline constexpr const char* kBookFile = kAddressBookFile;
inline constexpr const char* kBookSortedFile = "/var/AddressBook/Address_Book1";
inline constexpr const char* kTempBookFile = "/var/AddressBook/Temp_Address_Book";
inline constexpr const char* kTempBookSortedFile = "/var/AddressBook/Temp_Address_Book1";
inline constexpr const char* kSortBootupFile = "/var/AddressBook/sort_bootup";
inline constexpr const char* kSortStatusFile = "/var/AddressBook/sort_status";
inline constexpr const char* kGroupsFile = "/var/AddressBook/groups";
inline constexpr const char* kTempGroupsFile = "/var/AddressBook/temp_groups";
inline constexpr const char* kInitAddressBookFile = kInitAddressBookMarker;

// "save-address-book": false when the book file cannot be written (the
// book in memory is unchanged either way).
bool book_save();

// "sort-address-book" with its list word: false when the book already has
// that key mode, the word is neither "0" nor "1", or a file cannot be
// written (the book is then left as it was).
bool book_sort(std::string_view list_word);

// Start-up: the key mode from "sort_bootup" (also written to
// "sort_status"), the groups, the entries and their memberships; then the
// files read and the start-up marker are removed.
void book_load();

// Writes the CSV export to `path`; false when it cannot be written.
bool book_export_csv(const std::string& path);

// The records of the book file as they would be written, key first
// (`other_first` for a sort), sorted in byte order; and their parser, which
// rebuilds the book and memberships from such text. For tests and the
// benchmark as well as the operations above.
std::string book_file_text(bool other_first);
void book_load_records(std::string_view text);

// Sorts records (each ended by "^|^" and a line feed; a description may hold
// line feeds) in byte order, keeping every record whole. For a file whose
// records are single lines this is the order of the system `sort`.
std::vector<std::string_view> split_book_records(std::string_view text);
std::string sort_book_records(std::string_view text);

} // namespace dispatchd
