// Query strings of the web front: the page adapter's argument splitting and
// percent-decoding, held to the limits it promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    for (const bool plus : {false, true}) {
        // Decoding never grows a text, and never makes a NUL of an escape
        // (one the text holds as it is is passed on: the readers after it
        // refuse control bytes).
        if (const auto decoded = webgate::percent_decode(query, plus))
            if (decoded->size() > size ||
                (decoded->find('\0') != std::string::npos && query.find('\0') == std::string_view::npos))
                __builtin_trap();
    }
    if (const auto arguments = webgate::page_arguments(query)) {
        if (arguments->size() > webgate::kMaxPageArguments)
            __builtin_trap();
        std::size_t total = 0;
        for (const auto& argument : *arguments) {
            if (argument.size() > webgate::kMaxArgumentLength)
                __builtin_trap();
            for (const unsigned char c : argument)
                if (c < ' ' || c == 127 || c == '/')
                    __builtin_trap();
            total += argument.size();
        }
        if (total > size)
            __builtin_trap();
    }
    return 0;
}
