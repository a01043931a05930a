// Every file and socket path of the inbox service, defined once.
#pragma once

#include "unit_paths.h"

namespace vaultd {

// Sockets: what we bind, and the fixed paths our replies go to.
using quillon::kInboxSmsSocket;
inline constexpr const char* kHtmlSocket = quillon::kInboxPageSocket;
inline constexpr const char* kHtmlReplySocket = quillon::kInboxPageReplySocket;
using quillon::kRecvApiSocket;
using quillon::kRecvApiReplySocket;
// Ours while non-polling delivery is on: courier's requests arrive here, and
// our notices leave from here for courier's own socket.
using quillon::kCourierRequestSocket;
using quillon::kCourierSocket;

// The inbox and what surrounds it.
inline constexpr const char* kVarDir = "/var";
inline constexpr const char* kInboxDir = "/var/Inbox";
inline constexpr const char* kInboxDb = quillon::kInboxDatabase;
// A reader of a database file (a backup, a diagnosis, a test) gets this much
// of the system's time before one of our writes counts as failed.
inline constexpr double kBusySeconds = 5;
inline constexpr const char* kInboxTempDb = "/var/Inbox/Inbox_temp.db";
inline constexpr const char* kInboxArchive = "/var/Inbox.tar.gz";
inline constexpr const char* kFlashPartition = "/dev/mtd5";
inline constexpr const char* kLegacyInbox = quillon::kLegacyInboxFile;
using quillon::kInboxCountFile;
inline constexpr const char* kDisplayFileTemplate = "/var/tmp/inbox_display_XXXXXX";

// Non-polling delivery.
inline constexpr const char* kUndeliveredDb = "/var/Inbox/Undelivered.db";
using quillon::kPostBodyFile;
inline constexpr const char* kUQueryFile = "/var/run/undelivered_sms_uquery_1";

// Settings.
using quillon::kHttpServerConf;
using quillon::kHttpServerConf1;
using quillon::kModemSettingsFormat;

} // namespace vaultd
