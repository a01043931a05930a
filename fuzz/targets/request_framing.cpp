// The framing of requests on the administration port: the length datagram
// and the pairing of datagrams by sender. The input is a stream of datagrams,
// each a sender byte, a length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "request_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dispatchd::parse_length_datagram({reinterpret_cast<const char*>(data), size});

    dispatchd::RequestFramer framer;
    dispatchd::RequestFramer::Request request;
    double now = 0;
    std::size_t at = 0;
    while (at + 2 <= size) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = data[at];
        const std::size_t length = data[at + 1];
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        framer.feed(from, {reinterpret_cast<const char*>(data + at), taken}, now, request);
        if (request.text.size() > dispatchd::kMaxRequestLength)
            __builtin_trap();
        if (framer.held() > dispatchd::RequestFramer::kMaxPending)
            __builtin_trap();
        at += taken;
        now += 0.5;
    }
    return 0;
}
