// What the SMS administration pages share: the tag's arguments, the page's
// user, the unit's state that decides what a page offers (waiting send jobs,
// the address book's key mode), and writing HTML to standard output.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tag_table.h"

namespace pagesmith {

// The page argument that stands for "no search text".
inline constexpr std::string_view kNoSearch = "[null]";

// Word `index` of the tag, or empty when the tag has fewer words.
std::string tag_word(const TagWords& words, std::size_t index);

// An argument's "*^*" (how a space travels in a page argument) back to spaces.
std::string decode_spaces(std::string_view text);

// The leading decimal number of word `index` as atoi reads it (0 when the
// word is missing or starts with no digit), kept within int.
int tag_number(const TagWords& words, std::size_t index);

// A start position of a list page: at least 1 and small enough that the
// positions of its page stay within int.
int list_start(int start);

// Page count of a list of `total` items shown `per_page` at a time.
int page_count(long total, int per_page = 10);

// The id every link of the page carries: the request's session id (the one
// the web front handed over, else the last log-in's).
int page_user_id();

// The logged-in user's name: the user of the request's session record, else
// "username" of "/var/run/tmp_ses_file" (empty when neither).
std::string page_user_name();

// True when the first line of "/var/run/job_stats_file" counts waiting send jobs.
bool send_jobs_pending();

// The address book's key mode as the pages show it: 1 keyed by number, 0 by
// name (also when "/var/AddressBook/sort_status" is missing or says neither).
int book_key_mode();

// Writes to standard output.
void emit(std::string_view text);

// The opening of a list table with its column headings.
void print_table_head(std::initializer_list<std::string_view> columns);
// A line of text said to the user in place of a list.
void print_message(std::string_view text);
// A push button; `onclick` is written into the attribute as given.
std::string html_button(std::string_view name, std::string_view value, std::string_view onclick);

} // namespace pagesmith
