// The serial line to the modem and the AT command exchange over it: opening
// and configuring the line, writing commands, reading and collecting
// answers, recognising final result codes, the event check that hands
// unsolicited reports, wherever they turn up, to the session's handler, and
// the watchdog that resets a modem that stays not ready. The line itself and
// its claim are the session's (modem_session.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modem_session.h"

namespace modemd {

// Every response buffer holds this many bytes, at most one less filled.
inline constexpr int response_size = 2048;

inline constexpr std::size_t port_name_limit = 51;

// The unit's wall clock in system seconds (scaled like every pause), so
// that the watchdog notices a clock step as the appliance does.
double wall_clock_seconds();

// The line-speed code for a rate in bit/s; 0 and unknown rates give 115200.
unsigned speed_code_for(int baud_rate);

// Opens and configures the line; its descriptor, or -1.
int getserialfd(const SerialPortSettings& settings);
// The line's own reads and writes: they act on nothing they read.
int write_command(int fd, const char* command);
int read_tty(int fd, char* buffer, int size);
int read_from_modem(int fd, char* buffer, int size, int timeout);
int wait_for_response(ModemSession& session, char* buffer, int size, const char* pattern, int timeout);
// Hands `text` to the session's handler when one of the modem's own lines
// in it is an unsolicited report ("+CMT:", "+CMTI:", "+WIND:", "+CDS:").
void check_response_for_events(ModemSession& session, const char* text);
// Claims the line for the command (a claim around it stays); when the
// claim took a free line and the stored messages are due, lists them after.
void issue_command_to_modem(ModemSession& session, const char* command);
int issue_command_and_wait_for_OK(ModemSession& session, const char* command);
int issue_command_and_return_OK_response(ModemSession& session, const char* command, char* buffer, int size);
void check_allow_send_timeout(ModemSession& session);

// The lines of a received text on which the modem can put a report: every
// line of its output except the text of a message. The line after a
// "+CMT:", "+CMGR:" or "+CMGL:" header is the message's text, and a text may
// itself hold line ends: it runs for the length the header announces when a
// line end follows there, in an "AT+CMGR" answer up to the empty line before
// the final OK, and otherwise to the end of that next line. Each line is
// given without its line end and points into `text`, so a report that goes
// on over more lines can be read from it. Empty lines are left out.
std::vector<std::string_view> report_lines(const char* text);
std::vector<std::string_view> report_lines(std::string_view text);

// Where the text of a message that starts at `start` of `all`, behind its
// header line `header`, ends by the length the header announces: only when
// `follows` stands right behind those bytes, else npos (no length field, or
// one the bytes do not bear out, as with a text in hexadecimal digits,
// which is longer than its count).
std::size_t announced_text_end(std::string_view all, std::size_t start, std::string_view header,
                               std::string_view follows);

// The start (within `text`) of the first report line that begins with
// `prefix`, or null.
const char* find_report(const char* text, const char* prefix);

// The final result code among the modem's own lines of a collected text:
// 1 "OK" (behind the first line beginning with `after`, when given), -1
// "ERROR", "+CMS ERROR:" or "+CME ERROR:" anywhere, 0 none yet. Nothing
// counts behind a message header whose text has not yet arrived for the
// length it announces.
int final_result(const char* text, const char* after);

// A response that has reached its final result: 1 success, -1 failure
// (error code, or the buffer filled to size - 2), 0 not yet.
int classify_response(const char* text, std::size_t length, int size, const char* pattern);

// Activity "livelog" entries for what went to and came from the modem.
void log_sent(const char* text);
void log_received(const char* text);

} // namespace modemd
