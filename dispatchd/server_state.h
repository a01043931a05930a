// The process-wide state of the server core that several units share: the
// modem table, the digit limit, the endpoints, and the
// messages sent from them to modemd, vaultd, the outbox store and the
// load-balancing peer.
//
// main creates everything here at start-up and releases it on the way out;
// the other units only read the state and send through these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "paths.h"
#include "sockets.h"
#include "wire.h"

namespace dispatchd {

struct ServerState {
    int modem_count = 1;
    bool modem_enabled[kMaxModems] = {};
    // The digit limit read from "/var/config/international_dialing".
    int max_digits = 0;
    // Set once the clock has been set by a time-settings message; until then
    // the date and time of the last received SMS are kept.
    bool clock_set = false;
    std::string last_sms_date;
    std::string last_sms_time;
};

ServerState& server_state();

struct Endpoints {
    quillon::UnixDatagram outbox;  // sql_sockfd, bound at "/var/run/SQL_SMSTEMP"
    quillon::UnixDatagram inbox;   // inboxsql_sockfd, bound at "/var/run/INBOXSQL_SMSTEMP"
    quillon::UdpDatagram lb_handler; // 20207
    quillon::UdpDatagram lb_peer;    // sender to 20208
    quillon::UdpDatagram admin;      // 20205
    quillon::UnixDatagram modem;   // readfd, "/var/run/UNIXSOCKET"
    quillon::UdpDatagram modemd_cmd; // sender to 40403, bound to the privileged source port
};

Endpoints& endpoints();

// Binds `modemd_cmd` to 127.0.0.1 and the privileged port that modemd takes
// commands from (unit_paths.h); false when it cannot be bound.
bool open_modemd_command_sender();

// A job notice (wire.h) to modemd on port 40403; `modem_index` only for a
// trigger broadcast. The bytes sent, or -1.
ssize_t send_job_notice(quillon::JobNoticeKind kind, std::string_view path, int modem_index = 0);
// The bytes as they are in one datagram to port 40403.
ssize_t send_modemd_datagram(std::string_view bytes);

// Control header to vaultd (wire.h). Type 1 is followed by the "SMSG"
// record with its terminator (sent by the inbox spool).
using quillon::kInboxDeliverySwitchType;
using quillon::kInboxRecordType;
bool send_control_to_vaultd(std::uint32_t type, std::uint32_t value);

// "add <path>" (with its terminator) to the outbox store; the bytes sent or -1.
ssize_t send_to_outbox_store(std::string_view text);

// A report to the load-balancing peer on port 20208.
ssize_t send_to_lb_peer(std::string_view text);

// A helper program the loop started (msntp, courier, api_stats_cleanup):
// reaped by pid between two waits so that it leaves no zombie, while an
// ended modemd is left for the restart check. `on_end`, when given, is told
// the pid and wait status once the helper has been reaped.
using HelperEndHandler = void (*)(pid_t pid, int status);
void watch_helper_child(pid_t pid, HelperEndHandler on_end = nullptr);
void reap_helper_children();
// For a reaper of all children (the restart check): a helper it reaped.
void helper_child_reaped(pid_t pid, int status);

// Stops the one-second time-server timer (the clock was set by message).
void cancel_time_sync_timer();

} // namespace dispatchd
