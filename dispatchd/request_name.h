// The request line "send-sms [api] <path>" and the attributes that a
// request's or a job's file name carries after its "-" signs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dispatchd {

// "send-sms <path>" or "send-sms api <path>".
struct SendRequestLine {
    bool api = false;
    std::string path;
};
std::optional<SendRequestLine> parse_send_request_line(std::string_view request);

// The attributes carried after the "-" signs of a file name. Requests of the
// send interface and broadcast jobs end in message id, modem index and
// priority; other send requests end in modem index and priority. Missing
// numbers keep the defaults; a priority outside 1 to 3 counts as 2 and a
// modem index outside 0 to 7 as 0, so that no job waits under a queue that
// is never served.
struct NameAttributes {
    std::uint32_t message_id = 0;
    int modem_index = 0;
    int priority = 2;
};
NameAttributes read_name_attributes(std::string_view path, bool with_message_id);

} // namespace dispatchd
