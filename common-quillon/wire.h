// The records and constants that cross a process boundary and are read or
// written by more than one program: each is defined here once, with one
// encoder and one decoder used by both ends. A decoder of a fixed-size
// record refuses input with bytes missing or left over, so a reader never
// takes a truncated or foreign datagram for a record.
//
// Sockets, ports and settings files the programs share are named in
// unit_paths.h; the received-SMS receipt in inbox_handoff.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// ---- The pid table -------------------------------------------------------
// dispatchd creates it (152 zero bytes) and supervises through it, modemd
// writes its own record at start-up, the pages read a modem's process id
// from it. One 20-byte record per modem: the device path (16 bytes,
// terminated, zero-filled), the process id (16-bit big-endian, 0 when none
// runs) and the dial-out flag (16-bit big-endian, 1 while the modem is lent).
inline constexpr const char* kPidTable = "/var/run/modemd_pid_file";
inline constexpr std::size_t kPidTableSize = 152;
inline constexpr std::size_t kPidRecordSize = 20;
inline constexpr std::size_t kPidRecordDeviceSize = 16;
inline constexpr std::size_t kPidRecordPidOffset = 16;

struct PidRecord {
    std::string device; // at most 15 characters are kept
    std::uint16_t pid = 0;
    std::uint16_t dialout = 0;
};

// Always 20 bytes; a longer device path is cut so its field stays terminated.
std::string encode_pid_record(const PidRecord& record);
// Exactly 20 bytes, or nothing. The device ends at its first zero byte or
// after 16 characters.
std::optional<PidRecord> decode_pid_record(std::string_view bytes);

// ---- System V shared memory ---------------------------------------------
// `modem_ready`: one "0"/"1" byte per modem; dispatchd creates it, modemd
// sets its byte, the pages read it.
inline constexpr int kModemReadyKey = 99;
// `hp_jobexist`: one 16-bit big-endian flag per modem index, 1 while a
// priority-3 job waits; dispatchd writes, modemd reads.
inline constexpr int kHighPriorityJobKey = 12;
inline constexpr std::size_t kHighPriorityJobSize = 18;

// ---- Job files -----------------------------------------------------------
// dispatchd writes one per send job, modemd walks it: a 12-byte header
// (recipient count, encoding type, text length: 32-bit big-endian each),
// the text, then one 50-byte record per recipient (the number, terminated
// and zero-filled).
inline constexpr std::size_t kJobHeaderSize = 12;
inline constexpr std::size_t kJobRecipientRecordSize = 50;

struct JobHeader {
    std::int32_t recipients = 0;
    std::int32_t encoding = 0;
    std::int32_t text_length = 0;
};

std::string encode_job_header(const JobHeader& header);
// Exactly 12 bytes, or nothing.
std::optional<JobHeader> decode_job_header(std::string_view bytes);

// ---- dispatchd -> vaultd ("/var/run/INBOXSQL_SMS") -----------------------
// Every datagram starts with an 8-byte header: type and value, 32-bit
// big-endian. Type 1 announces a received "SMSG" record (value: its length
// with the terminator), which follows as the next datagram; type 4 switches
// non-polling delivery off (value 0) or on.
inline constexpr std::uint32_t kInboxRecordType = 1;
inline constexpr std::uint32_t kInboxDeliverySwitchType = 4;
inline constexpr std::size_t kInboxHeaderSize = 8;

struct InboxHeader {
    std::uint32_t type = 0;
    std::uint32_t value = 0;
};

std::string encode_inbox_header(const InboxHeader& header);
// Exactly 8 bytes, or nothing.
std::optional<InboxHeader> decode_inbox_header(std::string_view bytes);

} // namespace quillon

namespace quillon {

// ---- "SMSG" records (modemd -> dispatchd -> vaultd) -----------------------
// One received SMS as text: "SMSG" and one byte holding the modem index (no
// byte for modem 0), then sender, date, time, text and encoding type, each
// field followed by "^|^".
inline constexpr const char* kSmsgPrefix = "SMSG";
inline constexpr const char* kSmsgSeparator = "^|^";

struct SmsgFields {
    int modem_index = 0;
    std::string sender;
    std::string date;
    std::string time;
    std::string text;
    std::string encoding; // as written: "0", "1" or "2"
};

// The record modemd sends (without a terminator; no limit applied here).
std::string encode_smsg_record(const SmsgFields& fields);

// The two readers of the record have always split it differently, and each
// keeps its own rule, because what each stores or acts on depends on it:
// - `terminated_fields` (the inbox): a field is whatever stands before each
//   "^|^", empty fields included, so a text holding "^" or "|" is kept
//   whole; the record ends at its first zero byte; a record with fewer
//   than six terminated fields is refused.
// - `any_separator_byte` (incoming processing in dispatchd): every "^" and
//   every "|" ends a field, runs of them count as one and empty fields
//   disappear (a text holding "|" is cut there, an empty field shifts the
//   rest); missing fields stay empty and nothing is refused.
// Both read the modem index as the unsigned byte after the four letters of
// the first field.
enum class SmsgSplit { terminated_fields, any_separator_byte };
std::optional<SmsgFields> decode_smsg_record(std::string_view record, SmsgSplit rule);

} // namespace quillon

namespace quillon {

// ---- dispatchd -> modemd: job notices and modem commands (UDP 40403) ------
// A job notice names a job file for modemd's send queue. modemd keeps its
// text as it came (the send queue and the unfinished-jobs file hold it) and
// reads it when the job's turn comes, so the text is also a stored format.
//  - a job: the path, zero-filled to 100 bytes;
//  - a send-interface job: "api " and the path, with its terminator;
//  - a broadcast rebuilt from the job queue: "ISABROADCASTTRIGGER <modem
//    index> <path>" or "api <path>", zero-filled to 120 bytes.
inline constexpr std::size_t kJobNoticeSize = 100;
inline constexpr std::size_t kBroadcastNoticeSize = 120;
// The longest notice text modemd takes ("api " included): every job path
// dispatchd makes fits.
inline constexpr std::size_t kJobNoticeTextLimit = 99;
inline constexpr std::string_view kApiJobPrefix = "api ";
inline constexpr std::string_view kBroadcastJobPrefix = "ISABROADCASTTRIGGER";

enum class JobNoticeKind { job, api_job, trigger_broadcast, api_broadcast };
std::string encode_job_notice(JobNoticeKind kind, std::string_view path, int modem_index = 0);

struct JobNotice {
    bool api = false;  // a send-interface job: its result goes back as "SMSGapi"
    std::string path;  // empty when the text names none
};
// The job a notice's text names (the text as modemd keeps it, without the
// zero fill).
JobNotice decode_job_notice(std::string_view text);

// A modem command: "cmd " and a command word, in a zero-filled 100-byte
// datagram to the command port of the modem's number. modemd takes a word
// found anywhere in the text; any other text is a job notice.
inline constexpr std::size_t kModemCommandSize = 100;
enum class ModemCommandKind { signal_strength, reset_modem, international_dialing, job, ignored };
struct ModemCommand {
    ModemCommandKind kind = ModemCommandKind::ignored;
    std::string text; // the signal-strength query (an AT command), or the job notice
    int number = 0;   // the digit limit of international dialing, 0 to 50
};
std::string encode_modem_command(const ModemCommand& command);
ModemCommand decode_modem_command(std::string_view text);

// The first `size` - 1 bytes of `text` at most, zero-filled to `size`: the
// fixed-size datagrams of job notices, modem commands and peer reports.
std::string zero_filled(std::string_view text, std::size_t size);

// ---- modemd -> dispatchd ("/var/run/UNIXSOCKET") --------------------------
// "P_JB": the modem is idle and asks for its next job.
inline constexpr std::string_view kNextJobRequest = "P_JB";
// A send-interface job's result: "SMSG", then the record that incoming
// processing takes, "api <message id> <status>" (status -1: none yet).
inline constexpr std::string_view kApiResultPrefix = "SMSGapi";
struct ApiResult {
    std::uint32_t message_id = 0;
    int status = 0;
};
std::string encode_api_result(std::uint32_t message_id, int status);
// The record after "SMSG"; none when it is not "api " and two numbers.
std::optional<ApiResult> decode_api_result_record(std::string_view record);

} // namespace quillon
