// Splitting a received "SMSG" record and building the processor record.
#include "smsg_record.h"

#include "wire.h"

namespace dispatchd {

SmsgRecord split_smsg_record(std::string_view record)
{
    // This rule never refuses a record.
    const auto fields = *quillon::decode_smsg_record(record, quillon::SmsgSplit::any_separator_byte);
    SmsgRecord out;
    out.modem_index = fields.modem_index;
    out.sender = fields.sender.substr(0, kSmsgSenderLimit);
    out.date = fields.date;
    out.time = fields.time;
    out.text = fields.text.substr(0, kSmsgTextLimit);
    out.encoding = fields.encoding.empty() ? '\0' : fields.encoding[0];
    return out;
}

std::string processor_record(const SmsgRecord& record)
{
    std::string out(52, '\0');
    out[0] = static_cast<char>(record.modem_index);
    out[1] = record.encoding;
    record.sender.copy(out.data() + 2, kSmsgSenderLimit);
    out += record.text.substr(0, kSmsgTextLimit);
    out.push_back('\0');
    return out;
}

} // namespace dispatchd
