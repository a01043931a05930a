// The "SMSG" record of a received SMS as dispatchd reads it, and the record
// it builds from it for incoming processing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "smsg_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto record = dispatchd::split_smsg_record({reinterpret_cast<const char*>(data), size});
    dispatchd::processor_record(record);
    return 0;
}
