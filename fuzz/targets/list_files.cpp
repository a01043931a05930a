// The book, groups and trigger list files as they are read back: records,
// their fields, list items, the book's sort, and the conversion of encoded
// trigger texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "book_files.h"
#include "groups.h"
#include "trigger_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int digit = data[0] % 8;
    const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const auto& record : dispatchd::parse_list_records(content))
        for (const auto& field : dispatchd::record_fields(record))
            dispatchd::list_items(field);
    dispatchd::split_book_records(content);
    dispatchd::sort_book_records(content);
    dispatchd::groups_load_text(content);
    dispatchd::encoding_digit(content);
    dispatchd::convert_trigger_text(digit, content);
    return 0;
}
