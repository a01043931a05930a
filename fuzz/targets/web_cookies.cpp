// Cookie headers: the session and token cookies, and a cookie name taken
// from the input's first line. A value always comes from within the header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http_request.h"
#include "web_request.h"

namespace {

void check(std::string_view header, std::string_view name)
{
    const std::string value = webgate::cookie_value(header, name);
    if (!value.empty() && header.find(value) == std::string_view::npos)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, webgate::kSessionCookie);
    check(input, webgate::kTokenCookie);
    const auto line_end = input.find('\n');
    if (line_end != std::string_view::npos)
        check(input.substr(line_end + 1), input.substr(0, line_end));
    return 0;
}
