// Activity-log writers: one system-log line per event, at level
// informational, with the fixed identities and layouts that the unit's log
// daemon files into the per-modem logs ("modem" -> modem0_*.log,
// "modemd<n>-modem" -> modem<n>_*.log) and the receive-interface logs
// ("boa" -> recv_api_*.log and send_http_api_live.log), by identity and by the first word of the line.
//
// Everything goes through one sink (openlog/syslog/closelog by default), so
// the exact lines can be checked without a log daemon.
#pragma once

namespace quillon {

// The seam to the system log. All three are called with the same meaning as
// openlog(identity, 0, facility), syslog(priority, "%s", line) and closelog().
struct LogSink {
    void (*open)(const char* identity, int facility);
    void (*write)(int priority, const char* line);
    void (*close)();
};

// Installs `sink` (kept by pointer; it must outlive its use); null puts the
// system log back.
void set_log_sink(const LogSink* sink);

// Opens the program's own identity for its activity lines ("modem" with
// LOCAL0 in the modem process and the server). The one-line identity switches
// below return to it.
void open_program_log(const char* identity, int facility);

// "<kind>: [<status>] : <subject> : [MSG] : <message>", for example kind
// "faillog", status "FAILED TO", subject "TRIGGER". With
// `cut_modem_answer` (the modem process) a "RECV FROM" message is first cut
// at its first carriage return, line feed and "OK", the modem's final answer.
void write_activity_line(const char* subject, const char* status, const char* kind, const char* message,
                         bool cut_modem_answer = false);

// write_activity_line under the identity of the modem with index
// `modem_index`: "modem" for modem 0 (the program's identity), otherwise
// "modemd<index>-modem", opened for the one line and closed again, after which
// the program's own identity is reopened.
void write_modem_activity_line(int modem_index, const char* subject, const char* status, const char* kind,
                               const char* message);

// "livelog: [<subject>] : <text>".
void write_live_line(const char* text, const char* subject);

// Receive-interface log line under the identity "boa" (LOCAL0): `text` joined
// with `second` (may be null). Target 0 live log only, 1 live then fail log,
// 2 or more fail log only. Lines longer than 800 characters are also written
// in numbered chunks of 800. Afterwards the identity "recvapi" (USER) is
// reopened.
void write_recv_api_line(const char* text, const char* second, int target);

inline constexpr int recv_api_chunk = 800;

// Send-interface log line "sendhttplivelog: <text>" under the identity "boa"
// (LOCAL0), filed into "/var/log/send_http_api_live.log"; afterwards the
// program's own identity is reopened.
void write_send_api_line(const char* text);

} // namespace quillon
