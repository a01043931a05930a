// The send interface's status records: records and slave message id entries
// decoded from the input, and the status log pages' report built over a
// store made from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

#include "api_status_record.h"
#include "files.h"
#include "system_pages.h"
#include "unit_paths.h"

namespace {

void decode_records(std::string_view input)
{
    for (std::size_t at = 0; at + quillon::kApiStatusRecordSize <= input.size(); at += quillon::kApiStatusRecordSize) {
        const auto record = quillon::decode_api_status_record(input.substr(at, quillon::kApiStatusRecordSize));
        if (!record)
            __builtin_trap();
        // A decoded record is within its fields' widths, so it keeps its
        // value through writing and reading.
        const auto again = quillon::decode_api_status_record(quillon::encode_api_status_record(*record));
        if (!again || again->message_id != record->message_id || again->status != record->status ||
            again->time != record->time || again->entry_count != record->entry_count)
            __builtin_trap();
    }
    for (std::size_t at = 0; at + quillon::kSlaveMessageIdEntrySize <= input.size();
         at += quillon::kSlaveMessageIdEntrySize) {
        const auto entry = quillon::decode_slave_message_id(input.substr(at, quillon::kSlaveMessageIdEntrySize));
        if (!entry || quillon::encode_slave_message_id(*entry) != input.substr(at, quillon::kSlaveMessageIdEntrySize))
            __builtin_trap();
    }
    if (quillon::decode_api_status_record(input.substr(0, quillon::kApiStatusRecordSize - 1)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    decode_records(input);

    static const std::string report = "/tmp/fuzz_api_status." + std::to_string(getpid());
    quillon::write_file(quillon::kApiStatusFile, std::string(input));
    pagesmith::build_api_status_report(false, report);
    pagesmith::build_api_status_report(true, report);
    return 0;
}
