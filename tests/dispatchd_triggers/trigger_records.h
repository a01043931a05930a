// The records of the trigger list files as the tests write and expect them.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace trigger_test {

// A record as the list files hold it: the byte count, then "^|^" and every
// field followed by "^|^".
inline std::string rec(std::initializer_list<std::string> fields)
{
    std::string body = "^|^";
    for (const auto& f : fields)
        body += f + "^|^";
    return std::to_string(body.size()) + body;
}

// Code units of an ASCII text, as the lists store encoded texts.
inline std::string units(const std::string& text)
{
    std::string out;
    char hex[8];
    for (unsigned char c : text) {
        std::snprintf(hex, sizeof hex, "%04x", c);
        out += hex;
    }
    return out;
}

} // namespace trigger_test
