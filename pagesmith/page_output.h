// The small output functions that many page tags share: table rows and cells,
// escaped files and texts, and the page navigation of the list pages. All of
// them write to standard output.
#pragma once

#include <string>
#include <string_view>

namespace pagesmith {

// "<tr bgcolor=...>" alternating by row: odd rows grey, even rows white.
void print_row_start(int row);
// "<td id='td<row><column>' class=\"normal\"> text</td>"; text printed as given.
void print_cell(int row, int column, std::string_view text);
// "<td class=\"normal\">text</td>"; text printed as given.
void print_plain_cell(std::string_view text);
// The file inside <PRE>, HTML-escaped; nothing when it cannot be opened.
void print_file_escaped(const std::string& path);
// The file's first line without its line feed.
void print_first_line(const std::string& path);

// The five characters " & ' < > as character entities; everything else as is.
std::string html_escape(std::string_view text);
// A text made safe inside a JavaScript string literal of either quote kind,
// placed in an HTML page: quotes, backslashes, "<", ">", "&" and line breaks
// are written as \xNN or \uNNNN escapes.
std::string js_escape(std::string_view text);

// Page navigation of the list pages. pages: page count; search: the search
// text ("[null]" for none); path: the page ("/smsPhone.html", ...); start:
// the current start (1-based); total: the number of entries; user: the
// user id; extra: the inbox's extra argument (the modem number), which its
// links give before the start.
void page_links(int pages, std::string_view search, std::string_view path, int start, int total,
                std::string_view user);
void page_links_inbox(int pages, std::string_view path, int start, int total, std::string_view user,
                      std::string_view extra);
void page_links_short(int pages, std::string_view path, int start, int total, std::string_view user);
void page_links_five(int pages, std::string_view path, int start, int total, std::string_view user);

} // namespace pagesmith
