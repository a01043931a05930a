// Reading and rewriting the unit's key=value settings files
// ("/var/config/api.conf", "/var/config/mdm0_initstrings", ...). A rewrite
// goes to a temporary file beside the target that is then renamed over it,
// so a reader never sees a half-written file.
#pragma once

#include <cstddef>

namespace quillon {

// Lines are handled 255 characters at a time; a longer line counts as
// several lines.
inline constexpr int cli_line_size = 255;

// Sets `key` to `value`: every line beginning "key=" is replaced by
// "key=value", or the line is appended; a missing file is created with just
// that line. A value is kept to its first line. 1 written; 0 when the file
// could not be written.
int cli_set_value(const char* path, const char* key, const char* value);

// Copies the value of the first line beginning "key=" (without its line
// feed) into `out`, which holds at least `size` bytes; 1 found, 0 file
// missing or key not found. The three-argument form expects 255 bytes.
int cli_get_value(const char* path, const char* key, char* out, std::size_t size);
int cli_get_value(const char* path, const char* key, char* out);

// The network address (address AND mask) as dotted text, in a static area
// that the next call overwrites; "0.0.0.0" when either text is not an IPv4
// address.
const char* cli_network_address(const char* address, const char* mask);

} // namespace quillon
