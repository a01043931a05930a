// Text routines shared by every program: splitting separator-terminated
// records, replacing characters, looking keys up in key/value files, sizing
// files and preparing text for SQL literals.
//
// Records are split in place: every field is followed by its separator (the
// last one too), text after the last separator is not a field, and two
// separators in a row make an empty field. `next_field` keeps one
// continuation position for the whole process; `next_field_r` takes it from
// the caller.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The next separator-terminated field of `text` (or, with `text` null, of the
// text being split), cut in place; null when no terminated field is left.
char* next_field(char* text, const char* separator);

// As next_field over the caller's continuation position `*position`.
// Null without a position holder.
char* next_field_r(char* text, const char* separator, char** position);

// The lines of `text`, split at each line feed (which is not kept); a last
// line without one counts, an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

// The non-empty runs of `text` between any of the bytes of `separators`
// ("  a b " with " " gives "a" and "b").
std::vector<std::string> split_words(std::string_view text, std::string_view separators);

// Replaces every `oldc` of `text` by `newc`, in place; returns `text`
// (null for no text). A terminator as `oldc` leaves the text unchanged.
char* lame_imitation_tr(char* text, char oldc, char newc);

// Looks `key` up in a key/value file ("key=value" or "key value" lines) and
// copies at most size - 1 characters of its first non-empty value into `out`.
// 0 found; -1 bad argument; -2 file cannot be opened; -3 key not found.
int get_config_value(const char* path, const char* key, char* out, int size);

// Cuts `text` at its last line feed, if any; returns `text`.
char* strip_newline(char* text);

// The size the file system reports for `path`; 0 when it cannot be examined.
long long get_file_size(const char* path);

// `text` with every single quote doubled, for an SQL literal; none for no
// text, an empty text or a text longer than 5120 characters.
std::optional<std::string> sql_double_quotes(const char* text);
inline constexpr std::size_t sql_quote_limit = 5120;

// How leading_number treats white space and a number too large.
enum class NumberRule {
    // White space as isspace knows it; a magnitude past LLONG_MAX reads as
    // LLONG_MAX (so "-99999999999999999999" is -LLONG_MAX). Settings, replies
    // and page fields are read this way.
    wide,
    // Only space, tab, line feed and carriage return lead; a magnitude past
    // INT_MAX reads as INT_MAX + 1 (2147483648, or -2147483648 with a minus).
    // The fields of a send request and its file name are read this way, so
    // that an out-of-range value stays out of range as a 32-bit number.
    int32,
};

// The leading decimal integer of `text` as atoi reads it: white space, an
// optional sign, then digits up to the first other character; 0 when there
// are none. A number too large saturates as `rule` says instead of
// overflowing.
long long leading_number(std::string_view text, NumberRule rule = NumberRule::wide);

// Writes `count` bytes of `buffer` to the error stream, 16 a line, as hex and
// as characters.
void hex_dump(const void* buffer, std::size_t count);

} // namespace quillon
