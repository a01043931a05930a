// Reads the request line of "send-sms" and the attributes at the end of a
// request's or a job's file name; it keeps no state.
#include "request_name.h"

#include <vector>

#include "send_request.h"

namespace dispatchd {

std::optional<SendRequestLine> parse_send_request_line(std::string_view request)
{
    constexpr std::string_view word = "send-sms";
    if (!request.starts_with(word))
        return std::nullopt;
    std::string_view rest = request.substr(word.size());
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // The line ends the request; a requester may have sent its line feed.
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    SendRequestLine line;
    if (rest.starts_with("api ")) {
        line.api = true;
        rest.remove_prefix(4);
    }
    if (rest.empty())
        return std::nullopt;
    line.path = std::string(rest);
    return line;
}

NameAttributes read_name_attributes(std::string_view path, bool with_message_id)
{
    std::vector<std::string_view> parts;
    for (std::size_t at; (at = path.find('-')) != std::string_view::npos;) {
        parts.push_back(path.substr(0, at));
        path.remove_prefix(at + 1);
    }
    parts.push_back(path);
    // The numbers are the parts after the first; the name ends in them.
    std::vector<long long> numbers;
    for (std::size_t i = 1; i < parts.size(); ++i)
        numbers.push_back(request_number(parts[i]));

    NameAttributes a;
    const std::size_t wanted = with_message_id ? 3 : 2;
    const std::size_t have = std::min(numbers.size(), wanted);
    // Taken from the last numbers, in the order the name writes them; a name
    // with fewer keeps the defaults for the missing last ones.
    const std::size_t first = numbers.size() - have;
    std::size_t k = first;
    if (with_message_id && k < numbers.size())
        a.message_id = static_cast<std::uint32_t>(numbers[k++]);
    if (k < numbers.size())
        a.modem_index = static_cast<int>(numbers[k++]);
    if (k < numbers.size())
        a.priority = static_cast<int>(numbers[k++]);
    if (a.priority < 1 || a.priority > 3)
        a.priority = 2;
    if (a.modem_index < 0 || a.modem_index > 7)
        a.modem_index = 0;
    return a;
}

} // namespace dispatchd
