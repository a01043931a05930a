// Reading the delivery and modem settings of the inbox service.
#include "settings.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>

#include "paths.h"

namespace vaultd {

namespace {
constexpr size_t kMaxSettingValue = 99;
}

bool read_setting(const std::string& path, const std::string& key, std::string& value)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        value = line.substr(key.size() + 1, kMaxSettingValue);
        return true;
    }
    return false;
}

std::string modem_settings_path(int zero_based_modem)
{
    char path[64];
    std::snprintf(path, sizeof path, kModemSettingsFormat, zero_based_modem);
    return path;
}

long long leading_number(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (n > (LLONG_MAX - 9) / 10)
            break; // far beyond any count or index; stop growing
        n = n * 10 + (text[i] - '0');
    }
    return negative ? -n : n;
}

bool parse_whole_integer(const std::string& text, long long& value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == digits || i != text.size() || i - digits > 18)
        return false;
    value = leading_number(text);
    return true;
}

} // namespace vaultd
