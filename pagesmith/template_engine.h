// The template engine: copies a page template to standard output line by
// line, keeps or drops the model blocks, and replaces each "~" tag with
// what it stands for: a configuration query's answer, or a page tag's
// generated HTML through the tag table.
#pragma once

#include <string_view>

#include "tag_table.h"

namespace pagesmith {

// Lines are handled 254 characters at a time; a longer line in pieces.
inline constexpr std::size_t kTemplatePiece = 254;
// A tag with the page argument string appended is cut to this many bytes.
inline constexpr std::size_t kTagLimit = 1023;
// Only so many words of a page tag are used.
inline constexpr std::size_t kMaxTagWords = 10;

// The page of the template at `path` (null: "Source File is NULL" on the
// error stream). A template that cannot be opened gives "Unable to open : "
// and the path.
void process_template(const char* path);

// One line (or piece) with its tags replaced.
void expand_line(std::string_view line);

// One tag's text (without its "~"s): "get " and "webscript " tags get the
// page argument string appended and are answered; any other is dropped.
void process_tag(std::string_view tag);

// The words of a page tag's text: cut at its first line feed, split at
// spaces, at most ten.
TagWords split_tag_words(std::string_view text);

// Runs the generator of the first table entry that names word 1.
void dispatch_tag(const TagWords& words);

} // namespace pagesmith
