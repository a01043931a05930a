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

// vaultd's polling channel and the reply path of its one client, the
// receive interface.
inline constexpr const char* kRecvApiSocket = "/var/run/SQL_RECVAPI";
inline constexpr const char* kRecvApiReplySocket = "/var/run/SQL_RECVAPI_TEMP";

// Per-modem settings, by modem index.
inline constexpr const char* kModemSettingsFormat = "/var/config/mdm%d_initstrings";

// Send-interface results: the status records (the send interface creates
// them, dispatchd writes, the status log page reads), the message ids other units gave distributed messages,
// and the send interface's settings with `last-done`.
inline constexpr const char* kApiStatusFile = "/var/config/api_stat.st";
inline constexpr const char* kSlaveMessageIdFile = "/var/config/api_slavemsgid_stat.st";
inline constexpr const char* kApiConf = "/var/config/api.conf";

// Files and sockets more programs than one read or write.

// dispatchd writes the modem devices, one a line; the demo reads them.
inline constexpr const char* kModemDeviceList = "/var/run/wirelessmodems";

// The international-dialing digit limit: dispatchd writes it, modemd and the pages read it.
inline constexpr const char* kInternationalDialingConf = "/var/config/international_dialing";

// dispatchd's job database (the demo looks into it).
inline constexpr const char* kJobDatabase = "/var/Jobs/PendingJobs.db";

// The SMS statistics: dispatchd writes, the statistics page reads.
inline constexpr const char* kSmsStatsFile = "/var/config/sms_stats_file";

// The trigger statistics: dispatchd writes, the statistics page reads.
inline constexpr const char* kTriggerStatsFile = "/var/run/trig_stat";

// The job counters: dispatchd writes, the pages and the demo read.
inline constexpr const char* kJobStatsFile = "/var/run/job_stats_file";

// dispatchd's response file of the list commands, read by the pages and the demo.
inline constexpr const char* kResponseFile = "/var/run/RESPONSE_FILE";

// The trigger lists: dispatchd keeps them, the trigger pages read them.
inline constexpr const char* kTriggerBroadcastList = "/var/config/trigger_broadcast";
inline constexpr const char* kTriggerCtrlList = "/var/config/trigger_ctrl";
inline constexpr const char* kPreconfList = "/var/config/preconf_sms";
inline constexpr const char* kAuthenticateList = "/var/config/authenticate_list";

// The address book's CSV upload, its column map and the export: the web front writes and fetches them, dispatchd imports and exports.
inline constexpr const char* kCsvUpload = "/var/run/AddressBook.csv";
inline constexpr const char* kCsvFormatFile = "/var/run/csv_frmt.dat";
inline constexpr const char* kCsvExportFile = "/var/run/QN_Address_Book.csv";

// The web server's time-out, and its saved value during a long CSV exchange.
inline constexpr const char* kHttpTimeoutFile = "/var/config/httptimeout";
inline constexpr const char* kSavedHttpTimeoutFile = "/var/config/tmp_httptimeout";

// modemd's unfinished jobs and its position in the current one (the demo reads them).
inline constexpr const char* kUnfinishedJobsFile = "/var/run/unfinished_jobs";
inline constexpr const char* kJobPositionFile = "/var/run/ftell_pos_of_jobs_file";

// vaultd's socket for the inbox page, and the page's reply socket.
inline constexpr const char* kInboxPageSocket = "/var/run/INBOXSQL_HTML_CM";
inline constexpr const char* kInboxPageReplySocket = "/var/run/INBOXSQL_HTML_CM_TEMP";

// The outbox store: dispatchd announces sent-message records on its first
// socket; the sent-message page asks on the second and hears back on the
// third.
inline constexpr const char* kOutboxStoreSocket = "/var/run/SQL_SMS";
inline constexpr const char* kOutboxPageSocket = "/var/run/SQL_HTML_CM";
inline constexpr const char* kOutboxPageReplySocket = "/var/run/SQL_HTML_CM_TEMP";

// vaultd's inbox, its old flat file, and the per-modem count the statistics page shows.
inline constexpr const char* kInboxDatabase = "/var/Inbox/Inbox.db";
inline constexpr const char* kLegacyInboxFile = "/var/Inbox/smsinbox.dat";
inline constexpr const char* kInboxCountFile = "/var/run/inbox_count";

// The outbox store's count of sent messages, shown by the statistics page.
inline constexpr const char* kOutboxCountFile = "/var/run/outbox_count";

// The web front's last log-in (user name and id), read by the pages.
inline constexpr const char* kSessionUserFile = "/var/run/tmp_ses_file";
inline constexpr const char* kSessionUserIdFile = "/var/run/user_id";

// The SMS users' accounts: the web front checks them, the user pages edit them.
inline constexpr const char* kSmsUserFile = "/var/config/user-sms";

// Settings the administration pages show (pagesmith) and save (the web
// front's settings writer): the SMS user names, load balancing, the modem's
// dial-out service (its inetd entry, authentication and access ports), and
// the unit's interfaces.
inline constexpr const char* kSmsUserNamesFile = "/var/config/sms-users";
inline constexpr const char* kLoadBalanceConf = "/var/config/lb_conf";
inline constexpr const char* kInetdConf = "/var/config/inetd.conf";
inline constexpr const char* kDialoutService = "telnet-dialout";
inline constexpr const char* kDialoutAuthFile = "/var/config/admin_dialout_auth";
inline constexpr const char* kAccessPortsFile = "/var/config/admin_access_ports";
inline constexpr const char* kInterfacesFile = "/var/config/interfaces";

} // namespace quillon
