// Send requests: the request line, the attributes in a request file's name,
// the text form and its packed form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "send_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    dispatchd::parse_send_request_line(input);
    dispatchd::read_name_attributes(input, true);
    dispatchd::read_name_attributes(input, false);
    if (const auto request = dispatchd::parse_text_request(input)) {
        const std::string packed = dispatchd::pack_request(*request);
        if (packed.size() < request->text.size())
            __builtin_trap();
    }
    return 0;
}
