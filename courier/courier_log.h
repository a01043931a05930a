// What the delivery client writes to the system log: debug lines at level
// debug and its own info lines under the identity "recvapi", the
// receive-interface activity lines through the common writer, and the
// two-entry failure lines. Every logged copy of a request or a body goes
// through masked_copy first, so the server password never reaches a log.
#pragma once

#include <string>
#include <string_view>
#include <syslog.h>

#include "debug.h"

// Debug lines go to the system log through the common debug logger.
#define COURIER_DEBUG(fmt, ...) QUILLON_SYSLOG_DEBUG(fmt __VA_OPT__(, ) __VA_ARGS__)

namespace courier {

// Where a receive-interface line goes.
enum RecvLog { kLiveLog = 0, kBothLogs = 1, kFailLog = 2 };

// Opens the system log as "recvapi", facility user.
void open_courier_log();

// A receive-interface activity line: `text` followed by `second`.
void recv_log(std::string_view text, std::string_view second, RecvLog target);
inline void recv_log(std::string_view text, RecvLog target) { recv_log(text, {}, target); }

// A failure line: first the context entry ("faillog: " and the collected
// kind-2 text while a retry interval is set, else the current record), then
// the line itself, both at level info.
void write_failure_line(const std::string& line);

// One info line under "recvapi" (the "livelog: ..." and "faillog: ..." lines).
void write_info_line(const std::string& line);

// How a logged text carries credentials.
enum class CredentialForm {
    http,        // "username=...&password=...&XMLDATA=..." bodies and requests
    tcp_body,    // line bodies: user name line, then password line
    tcp_request, // the TCP request: its header, a blank line, then a line body
};

// The text with the password shown as "********": the value of every
// "password=" field, the password line of a line body when authentication is
// on, and every occurrence of the configured password.
std::string masked_copy(std::string_view text, CredentialForm form);

inline constexpr const char* kPasswordMask = "********";

} // namespace courier
