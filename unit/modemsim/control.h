// The simulator's control protocol: one text command per datagram, one reply
// datagram. A reply starts with "OK" or "ERROR <reason>"; data follows on the
// next lines. Listings that may not fit one datagram are paged: "OK total=N
// start=S count=C" and the lines from S on; ask again from S+C for the rest.
// Bytes inside values use the escapes of text_codec.h.
#pragma once

#include <string>
#include <string_view>

#include "modem.h"

namespace modemsim {

// Largest reply the simulator sends in one datagram.
constexpr size_t max_control_reply = 60000;

std::string handle_control(Modem& modem, std::string_view request);

// The text of "help".
const char* control_help();

} // namespace modemsim
