// Reading the lists that dispatchd leaves in "/var/run/RESPONSE_FILE":
// length-prefixed entry records closed by a "MAX_ELEMENTS=" trailer (address
// book pages, group members), and the plain lines of the group list.
//
// The file is outside input for the page: a record whose count is not a
// number, lies about the bytes that follow or does not begin with "^|^" ends
// the list there, and what came before it is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "unit_paths.h"

namespace pagesmith {

using quillon::kResponseFile;

struct BookRecord {
    std::string name;
    std::string number;
    std::string description;
};

struct BookList {
    std::vector<BookRecord> entries; // in file order
    int total = 0;                   // from the trailer; 0 without one
};

struct GroupList {
    std::vector<std::string> names;
    int total = 0; // from the "MAX_ELEMENTS=" line; 0 without one
};

BookList parse_book_records(std::string_view bytes);
GroupList parse_group_lines(std::string_view bytes);

// The response file's content; false when it cannot be read.
bool read_response_file(std::string& content);

// The record at `position` (1-based) of the list in the response file, the
// way the entry pages find the entry the list page linked to: position
// n modulo 10 of the page, 10 for a remainder of 0. False for an n below 1,
// and when the file cannot be read or holds no such entry.
bool response_entry_at(int n, BookRecord& record);

} // namespace pagesmith
