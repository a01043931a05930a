// What the web server hands a web-front program for one request (the CGI
// variables and the body), read into plain values: the page arguments of the
// query string, form fields, cookies and the parts of an upload. Every reader
// refuses what it cannot take whole instead of guessing.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webgate {

inline constexpr std::size_t kMaxPageArguments = 10;
inline constexpr std::size_t kMaxArgumentLength = 200;

// Percent-decodes `text` ("+" as a space when `plus_is_space`); nothing for a
// broken escape or an encoded NUL byte.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// The page arguments of a query string: split at "&", each part decoded, in
// order ("7&[null]&11&5" gives 7, "[null]", 11, 5). Nothing when an argument
// is broken, holds a control character or "/", is longer than
// kMaxArgumentLength, or when there are more than kMaxPageArguments.
std::optional<std::vector<std::string>> page_arguments(std::string_view query);

// The fields of an "application/x-www-form-urlencoded" body; nothing when a
// field is broken. A repeated name keeps its first value.
std::optional<std::map<std::string, std::string>> form_fields(std::string_view body);

// The value of cookie `name` in a Cookie header; empty when absent.
std::string cookie_value(std::string_view header, std::string_view name);

// One part of a "multipart/form-data" body.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content;
};

// The boundary of a multipart Content-Type; empty when there is none.
std::string multipart_boundary(std::string_view content_type);

// The parts of a multipart body; nothing when the body is not well formed.
std::optional<std::vector<FormPart>> multipart_parts(std::string_view body, std::string_view boundary);

} // namespace webgate
