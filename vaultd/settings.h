// Reading the delivery and modem settings of the inbox service.
//
// Our key=value files are read strictly: a line belongs to a key only when it
// starts with the key immediately followed by "=", and the value is the rest
// of the line, at most 99 characters.
#pragma once

#include <string>

namespace vaultd {

// True when the key was found; `value` then holds its value.
bool read_setting(const std::string& path, const std::string& key, std::string& value);

// The settings file of a modem, by its zero-based index.
std::string modem_settings_path(int zero_based_modem);

// True when `text` is a whole decimal integer (optional sign, at least one digit).
bool parse_whole_integer(const std::string& text, long long& value);

} // namespace vaultd
