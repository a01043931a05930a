// Every file and socket path of the delivery client, defined once.
#pragma once

namespace courier {

// Our request socket, and the socket of the inbox service our reports go to.
inline constexpr const char* kCourierSocket = "/var/run/UNIXSOCKETHTTP";
inline constexpr const char* kVaultdSocket = "/var/run/TEMP_UNIXSOCKETHTTP";

// The body the inbox service hands over for a post, and where single
// records are kept while a retry interval is set.
inline constexpr const char* kPostBodyFile = "/var/run/inbox_sms_post_1";

// Record files of other senders must live here.
inline constexpr const char* kRunDirectory = "/var/run";

// Server settings: the general file, and the one of modem slot 1.
inline constexpr const char* kHttpServerConf = "/var/config/http_server_conf";
inline constexpr const char* kHttpServerConf1 = "/var/config/http_server_conf_1";

} // namespace courier
