// Splitting a received "SMSG" record and building the processor record.
#include "smsg_record.h"

#include <vector>

namespace dispatchd {

namespace {

std::vector<std::string_view> split_on_any(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(separators, at);
        if (at == std::string_view::npos)
            break;
        std::size_t end = text.find_first_of(separators, at);
        if (end == std::string_view::npos)
            end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end;
    }
    return fields;
}

} // namespace

SmsgRecord split_smsg_record(std::string_view record)
{
    SmsgRecord out;
    const auto fields = split_on_any(record, "^|");
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view{}; };
    // "SMSG" is followed by one byte holding the modem index, absent for 0.
    const auto head = field(0);
    if (head.size() > 4)
        out.modem_index = static_cast<unsigned char>(head[4]);
    out.sender = std::string(field(1).substr(0, kSmsgSenderLimit));
    out.date = std::string(field(2));
    out.time = std::string(field(3));
    out.text = std::string(field(4).substr(0, kSmsgTextLimit));
    const auto encoding = field(5);
    out.encoding = encoding.empty() ? '\0' : encoding[0];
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
