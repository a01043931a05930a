// The modem process from start to exit: start-up in its fixed order, the
// single loop over the serial line and the command port, the commands and
// job notifications dispatchd sends, the messages back to dispatchd, the
// shared memory and pid table the process takes part in, and its signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>

#include "unit_paths.h"
#include "wire.h"

#include "modem_session.h"

namespace modemd {

inline constexpr const char* dispatchd_socket_path = quillon::kDispatchdModemSocket;
inline constexpr std::uint16_t command_port = quillon::kModemdCommandPort;
inline constexpr const char* pid_table_path = quillon::kPidTable;
inline constexpr const char* reregister_path = "/var/run/reregister_now";
inline constexpr std::size_t command_datagram_limit = 5120;
inline constexpr int modem_ready_key = quillon::kModemReadyKey;
inline constexpr int hp_jobexist_key = quillon::kHighPriorityJobKey;
inline constexpr std::size_t hp_jobexist_size = quillon::kHighPriorityJobSize;

// The whole program: never returns except with 1 when it cannot start.
int modemd_main(int argc, char** argv);

int start_unix_domain(const char* path);
int opencommfd();
// Sends `text` (without its terminator) to dispatchd: 0, or -1.
int sendmessagetodispatchd(std::string_view text);

// What the loop does with the unsolicited reports the serial line finds:
// delivered messages are handed on, storage notifications queued, SIM and
// readiness reports change the status, status reports are logged.
void handle_unsolicited(ModemSession& session, const char* text);
// Sets handle_unsolicited as the session's handler.
void install_unsolicited_handler(ModemSession& session);

// Only dispatchd may command the modem process: a datagram counts when it
// comes from 127.0.0.1 and the privileged port that dispatchd sends from,
// which no unprivileged process can bind.
bool command_sender_allowed(const sockaddr_in& from);

// Reads one datagram from the command port and acts on it (when its sender
// is allowed; others are logged, a few lines a minute).
void put_in_send_queue(ModemSession& session);
// Acts on the text of one command datagram.
void handle_command(ModemSession& session, const std::string& text);

// "P_JB", or the job set aside for a priority-3 job back on the queue.
void request_next_job(ModemSession& session);
// request_next_job once in the life of the process: the first readiness.
void request_first_job(ModemSession& session);
bool pjb_already_sent();
// The hp_jobexist flag of this modem: a priority-3 job waits.
bool hp_job_waiting(const ModemSession& session);

// The pid table record: device path (16 bytes, zero-filled), process id and
// dial-out flag as 16-bit big-endian values.
std::string pid_record(const std::string& device, unsigned pid);
void write_pid_file(const ModemSession& session);

void sig_term(int signal);
void sig_segv(int signal);

} // namespace modemd
