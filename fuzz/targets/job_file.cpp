// A job file's head as modemd reads it (header, text, where the records
// start) and the check of a saved position, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "job_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const long file_size = static_cast<long>(size);
    // As modemd reads it: the header first, then as much as the head takes.
    const std::size_t length = modemd::job_head_length(bytes.substr(0, 12), file_size);
    const modemd::JobHead head = modemd::read_job_head(bytes.substr(0, length), file_size);
    if (head.error == modemd::JobHeadError::none) {
        if (head.records_start > file_size || head.text.size() > static_cast<std::size_t>(head.text_length))
            __builtin_trap();
        if (head.text.find('\0') != std::string_view::npos || head.encoding < 0 || head.encoding > 2)
            __builtin_trap();
        // The first record is a record boundary; the whole file read gives the same head.
        if (!modemd::saved_position_fits(head.records_start, head.records_start, file_size))
            __builtin_trap();
        const modemd::JobHead whole = modemd::read_job_head(bytes, file_size);
        if (whole.error != head.error || whole.text != head.text || whole.records_start != head.records_start)
            __builtin_trap();
    }
    return 0;
}
