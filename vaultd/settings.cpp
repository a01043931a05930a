// Reading the delivery and modem settings of the inbox service, through the
// common key=value reader.
#include "settings.h"

#include <cctype>
#include <cstdio>

#include "cm/cli_common_api.h"
#include "parsing.h"
#include "paths.h"

namespace vaultd {

namespace {
// read_setting adds one for the terminating NUL, so its buffer is 100 bytes.
constexpr std::size_t kMaxSettingValue = 99;
}

bool read_setting(const std::string& path, const std::string& key, std::string& value)
{
    char text[kMaxSettingValue + 1];
    if (quillon::cli_get_value(path.c_str(), key.c_str(), text, sizeof text) != 1)
        return false;
    // Written only on success, so on false the caller's value stays as it was.
    value = text;
    return true;
}

std::string modem_settings_path(int zero_based_modem)
{
    char path[64];
    std::snprintf(path, sizeof path, kModemSettingsFormat, zero_based_modem);
    return path;
}

bool parse_whole_integer(const std::string& text, long long& value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // At most 18 digits, leading zeros included: the largest, 999999999999999999, still fits a
    // long long. "42x", "-" and the empty text fail here, before value is touched.
    if (i == digits || i != text.size() || i - digits > 18)
        return false;
    value = quillon::leading_number(text);
    return true;
}

} // namespace vaultd
