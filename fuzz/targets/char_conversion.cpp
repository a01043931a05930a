// The character conversions between ISO 8859-1 and the modem's PC character
// set, and the hexadecimal pairs of Unicode texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "char_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<char> out(size + 1, 0);
    modemd::Iso2Pcc(text, size, out.data());
    modemd::Pcc2Iso(text, size, out.data());
    const std::string terminated(text, size);
    modemd::hex_to_int(terminated.c_str());
    return 0;
}
