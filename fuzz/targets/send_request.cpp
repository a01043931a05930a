// Send requests: the request line, the attributes in a request file's name
// and the text form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "request_name.h"
#include "send_request_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    dispatchd::parse_send_request_line(input);
    dispatchd::read_name_attributes(input, true);
    dispatchd::read_name_attributes(input, false);
    if (const auto request = dispatchd::parse_text_request(input)) {
        // The text is never longer than a request can hold, the user always
        // fits its field.
        if (request->text.size() > dispatchd::kRequestReadLimit || request->user.size() >= dispatchd::kUserNameWidth)
            __builtin_trap();
    }
    return 0;
}
