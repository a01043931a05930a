// Lines of an address-book CSV import, split by a column map taken from the
// input's first bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    dispatchd::CsvColumns columns{};
    for (int i = 0; i < 4; ++i)
        columns[i] = data[i] % 12 == 0 ? -1 : data[i] % 12;
    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        dispatchd::csv_split_line(rest.substr(0, end), columns);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
