// The text form of a send request file, as the web send form and the send
// interface write it before they send "send-sms" and its path to dispatchd:
// user, encoding, the text with its length, and the number, name and group
// sections with their lengths, joined by ")|(".
#pragma once

#include <string>

namespace unit_test {

// The request with the true lengths of the text and of each list.
inline std::string text_form(const std::string& user, int encoding, const std::string& text,
                             const std::string& numbers, const std::string& names, const std::string& groups)
{
    return user + ")|(" + std::to_string(encoding) + ")|(" + std::to_string(text.size()) + ")|(" + text +
           ")|(NUMBER:" + std::to_string(numbers.size()) + ":" + numbers + ")|(NAME:" +
           std::to_string(names.size()) + ":" + names + ")|(GROUP:" + std::to_string(groups.size()) + ":" + groups;
}

} // namespace unit_test
