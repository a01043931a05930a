// Page arguments: the argument string for a template path and its arguments,
// one a line of the input (the first line the path).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::size_t total = 0;
    while (!input.empty()) {
        const auto end = input.find('\n');
        arguments.emplace_back(input.substr(0, end));
        total += arguments.back().size();
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    bool append = false;
    const std::string text = pagesmith::build_argument_string(arguments, &append);
    // Either nothing, or the arguments it took, each after a space, then a
    // space: never more than what it was given.
    if (!text.empty() && (text.front() != ' ' || text.back() != ' '))
        __builtin_trap();
    if (text.size() > total + 2 * arguments.size() + 1)
        __builtin_trap();
    if (text.empty() && append)
        __builtin_trap();
    return 0;
}
