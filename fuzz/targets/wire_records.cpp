// The records that cross a process boundary, as their one decoder reads
// them: pid-table records, job-file headers, vaultd's datagram headers,
// "SMSG" records by both splitting rules, job notices and modem commands.
// A fixed-size record decodes only at its size and comes back byte for
// byte; what decodes from a text record is never longer than the record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto record = quillon::decode_pid_record(input)) {
        if (size != quillon::kPidRecordSize || record->device.size() > quillon::kPidRecordDeviceSize)
            __builtin_trap();
        quillon::encode_pid_record(*record);
    }
    if (const auto header = quillon::decode_job_header(input))
        if (size != quillon::kJobHeaderSize || quillon::encode_job_header(*header) != input)
            __builtin_trap();
    if (const auto header = quillon::decode_inbox_header(input))
        if (size != quillon::kInboxHeaderSize || quillon::encode_inbox_header(*header) != input)
            __builtin_trap();

    // Job notices and modem commands are read from any text modemd is sent.
    const quillon::JobNotice notice = quillon::decode_job_notice(input);
    if (notice.path.size() > size)
        __builtin_trap();
    const quillon::ModemCommand command = quillon::decode_modem_command(input);
    if (command.text.size() > size || command.number < 0 || command.number > 50)
        __builtin_trap();
    if (command.kind != quillon::ModemCommandKind::job && command.kind != quillon::ModemCommandKind::ignored &&
        quillon::encode_modem_command(command).size() != quillon::kModemCommandSize)
        __builtin_trap();

    if (const auto result = quillon::decode_api_result_record(input))
        quillon::encode_api_result(result->message_id, result->status);

    for (const auto rule : {quillon::SmsgSplit::terminated_fields, quillon::SmsgSplit::any_separator_byte}) {
        const auto fields = quillon::decode_smsg_record(input, rule);
        if (!fields)
            continue;
        const std::size_t total = fields->sender.size() + fields->date.size() + fields->time.size() +
                                  fields->text.size() + fields->encoding.size();
        if (total > size)
            __builtin_trap();
        quillon::encode_smsg_record(*fields);
    }
    return 0;
}
