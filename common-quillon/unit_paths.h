// The endpoints and files that more than one program of the unit uses: each
// is named once here, so two programs can never disagree about where they
// meet. Paths that only one program uses stay in that program's own header.
#pragma once

#include <cstdint>

namespace quillon {

// dispatchd's administration port: pages, the send form and the send
// interface send their framed commands here.
inline constexpr std::uint16_t kAdminPort = 20205;

// The unit's configuration service: the pages' "get" queries and settings,
// dispatchd's signal-strength command.
inline constexpr std::uint16_t kConfigServicePort = 32000;

// modemd -> dispatchd: "P_JB", "SMSG" records, "SMSGapi" results.
inline constexpr const char* kDispatchdModemSocket = "/var/run/UNIXSOCKET";

// dispatchd -> vaultd: received messages and the non-polling switch.
inline constexpr const char* kInboxSmsSocket = "/var/run/INBOXSQL_SMS";

// courier's request socket (vaultd's batches, dispatchd's timer), and
// vaultd's socket for courier's requests while non-polling delivery is on.
inline constexpr const char* kCourierSocket = "/var/run/UNIXSOCKETHTTP";
inline constexpr const char* kCourierRequestSocket = "/var/run/TEMP_UNIXSOCKETHTTP";

// The batch body that vaultd hands to courier for one post.
inline constexpr const char* kPostBodyFile = "/var/run/inbox_sms_post_1";

// Delivery server settings: the general file, and the one of modem slot 1.
inline constexpr const char* kHttpServerConf = "/var/config/http_server_conf";
inline constexpr const char* kHttpServerConf1 = "/var/config/http_server_conf_1";

// modemd's command port (modem number 1), and the privileged port that
// dispatchd sends every command and job notification from: modemd takes
// datagrams from that source only, which no unprivileged process can bind.
inline constexpr std::uint16_t kModemdCommandPort = 40403;
inline constexpr std::uint16_t kModemdCommandSourcePort = 403;

// The account the web front's programs run as. Request files it writes are
// taken by dispatchd beside root's own.
inline constexpr const char* kWebFrontUser = "www-data";

// Per-modem settings, by modem index.
inline constexpr const char* kModemSettingsFormat = "/var/config/mdm%d_initstrings";

// Send-interface results: the status records (dispatchd writes, the status
// log page reads), the message ids other units gave distributed messages,
// and the send interface's settings with `last-done`.
inline constexpr const char* kApiStatusFile = "/var/config/api_stat.st";
inline constexpr const char* kSlaveMessageIdFile = "/var/config/api_slavemsgid_stat.st";
inline constexpr const char* kApiConf = "/var/config/api.conf";

} // namespace quillon
