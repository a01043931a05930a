// Multipart uploads (the address book's CSV import): the boundary of a
// Content-Type, taken from the input's first line, and the parts of the body
// after it. Every part lies within the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command_path.h"
#include "http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    if (line_end == std::string_view::npos)
        return 0;
    const std::string_view content_type = input.substr(0, line_end);
    const std::string_view body = input.substr(line_end + 1);
    const std::string boundary = webgate::multipart_boundary(content_type);
    if (boundary.size() > 70 || boundary.size() > content_type.size())
        __builtin_trap();
    const auto parts = webgate::multipart_parts(body, boundary);
    if (!parts)
        return 0;
    std::size_t total = 0;
    for (const auto& part : *parts) {
        total += part.content.size();
        if (part.name.size() > body.size() || part.filename.size() > body.size())
            __builtin_trap();
        webgate::looks_like_csv(part.content);
    }
    if (total > body.size())
        __builtin_trap();
    return 0;
}
