// Whole administration commands through the dispatcher, with every store it
// acts on: the book, groups, trigger lists and settings. Runs inside a unit,
// where the stores' files live on the unit's own /var.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Parse_Cgi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dispatchd::dispatch_admin_command({reinterpret_cast<const char*>(data), size});
    return 0;
}
