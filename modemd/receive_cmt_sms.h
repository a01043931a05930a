// Messages the modem delivers directly ("+CMT:" reports with their full
// header), the "SMSG" record in which every received message goes to
// dispatchd, and the small routines with which the rest of the modem process
// reads whatever the modem has sent in between.
#pragma once

#include <cstddef>
#include <string>

#include "modem_session.h"

namespace modemd {

// A received text is at most this long; the record is built for it.
inline constexpr std::size_t received_text_limit = 280;
inline constexpr std::size_t address_limit = 50;
inline constexpr std::size_t smsg_record_limit = 650;

// The offset of `separator` within the current line of `text` (up to its
// first "\r\n", or its end), or -1 when the line does not hold it.
int field_length(const char* text, const char* separator);

// The encoding a data coding scheme stands for: 8 UCS-2 (2), 4 8-bit (1),
// 0 the default alphabet (0), anything else the modem's default encoding.
int encoding_for_dcs(const ModemSession& session, int dcs);

// The received text as the rest of the system keeps it: hexadecimal pairs
// decoded while the modem is in its "HEX" character set for a UCS-2 job,
// then, with `pc_convert`, the PC character set turned into ISO 8859-1; cut
// to the record's 280 characters.
std::string convert_received_text(const ModemSession& session, const std::string& raw, int encoding, bool pc_convert);

// "SMSG", the modem-index byte (none for modem 0), then address, date, time,
// text and encoding digit, every field ended by "^|^".
std::string smsg_record(const ModemSession& session, const std::string& address, const std::string& date,
                        const std::string& time, const std::string& text, int encoding);

// Writes the activity line and sends the record to dispatchd; true when it
// was sent (only then is the message the system's).
bool hand_on_received(const std::string& address, const std::string& text, const std::string& record);

// What a "+CMT:" report says, checked field by field.
enum class CmtOutcome {
    message,     // a complete message: hand it on and acknowledge it
    multimedia,  // an MMS notification: acknowledge and drop
    empty,       // length 0: acknowledge and drop
    parse_error, // not acknowledged; the modem delivers it again or stores it
    lost_header, // not acknowledged; the header setting must be sent again
};

struct CmtReport {
    CmtOutcome outcome = CmtOutcome::parse_error;
    std::string address, date, time;
    std::string text; // converted
    int encoding = 0;
    int msg_length = 0;
    int msg_bytelen = 0;
    // Bytes of the report from "+CMT:" on (header line, text and its line
    // end) when it could be read whole; 0 otherwise.
    std::size_t consumed = 0;
};

// Reads the report at the start of `text` without acting on it.
CmtReport read_CMT_report(const ModemSession& session, const char* text);

// Handles the report at the start of `text` (already logged by whoever read
// it from the line): hands the message on
// and acknowledges it ("AT+CNMA"), or re-sends the initialisation list when
// the header parameters were lost. Where the next report starts is found by
// report_lines, not by this.
void parse_CMT_message(ModemSession& session, const char* text);

// Parses every "+CMT:" report of a received text (while `cmt_allowed`),
// hands each message to dispatchd and acknowledges it. Only reports on the
// modem's own lines count (`report_lines`), never one inside a text.
void read_all_sms_from_buffer(ModemSession& session, const char* text);

// Reads and handles what the modem has sent meanwhile (after a second's
// pause), then the stored messages whose notifications are queued.
void receive_new_sms(ModemSession& session);

// Waits up to `seconds` for the modem to say something and handles it once.
void wait_for_any_CMT(ModemSession& session, int seconds);

} // namespace modemd
