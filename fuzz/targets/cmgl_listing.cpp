// What the modem answers to "AT+CMGL": the listing reader that finds the
// storage indexes of the listed messages, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "receive_stored_sms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    std::size_t previous = 0;
    bool first = true;
    for (const modemd::ListedMessage& entry : modemd::read_CMGL_listing(listing)) {
        // Every entry is a header line of the listing, in the listing's order.
        if (entry.offset >= size || !listing.substr(entry.offset).starts_with("+CMGL:"))
            __builtin_trap();
        if (!first && entry.offset <= previous)
            __builtin_trap();
        if (entry.index < 0)
            __builtin_trap();
        previous = entry.offset;
        first = false;
    }
    return 0;
}
