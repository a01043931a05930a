// courier's inputs: record texts of "post-sms-modem" batches, delivery server
// addresses, and the server's HTTP answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http_post.h"
#include "message_body.h"

// The first byte selects the variants and the rest goes to each parser and encoder in turn;
// nothing checks the results, so a fault shows only as a crash or sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Bit 0 gives the kind, bit 1 the protocol: 0x02 makes kind 1 and protocol 2.
    const int kind = 1 + data[0] % 2;
    const int protocol = 1 + (data[0] >> 1) % 2;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    courier::reset_current_record();
    courier::fill_structure(text, kind, protocol);
    courier::escape_for_http(text);
    courier::percent_encode(text, courier::percent_encode_start(text, protocol == 1));
    courier::UrlParts parts;
    courier::split_url(std::string(text), parts);
    courier::parse_http_status(std::string(text));
    courier::first_response_line(std::string(text));
    return 0;
}
