// The files, sockets and ports of the server core that more than one of its
// units uses, defined once here; the working files of a single unit stand in
// that unit's header.
#pragma once

#include <cstdint>

#include "unit_paths.h"
#include "wire.h"

namespace dispatchd {

// Endpoints we bind.
inline constexpr const char* kModemSocket = quillon::kDispatchdModemSocket; // readfd
inline constexpr const char* kOutboxSenderSocket = "/var/run/SQL_SMSTEMP";    // sql_sockfd
inline constexpr const char* kInboxSenderSocket = "/var/run/INBOXSQL_SMSTEMP"; // inboxsql_sockfd
inline constexpr std::uint16_t kAdminPort = quillon::kAdminPort; // gui_handler_fd
inline constexpr std::uint16_t kLoadBalancePort = 20207; // lb_handler_fd

// Peers we send to.
inline constexpr std::uint16_t kLoadBalancePeerPort = 20208; // lb_fd
inline constexpr std::uint16_t kModemCommandPort = quillon::kModemdCommandPort; // modemd_cmd_fd, modem number 1
using quillon::kModemdCommandSourcePort; // what modemd_cmd_fd is bound to
inline constexpr std::uint16_t kConfigServicePort = quillon::kConfigServicePort;
using quillon::kOutboxStoreSocket;
inline constexpr const char* kInboxSocket = quillon::kInboxSmsSocket;
using quillon::kCourierSocket;

// Start-up and supervision.
inline constexpr const char* kInitAddressBookMarker = "/var/run/init_address_book";
inline constexpr const char* kDeviceList = quillon::kModemDeviceList;
using quillon::kPidTable;
inline constexpr const char* kModemProgram = "/bin/modemd";
inline constexpr const char* kModemDevice = "/dev/ttyS0";
inline constexpr const char* kTimeClient = "/bin/msntp";
inline constexpr const char* kModemSettingsPattern = quillon::kModemSettingsFormat;
inline constexpr const char* kInternationalDialing = quillon::kInternationalDialingConf;

// Storage prepared at start-up.
inline constexpr const char* kVarDir = "/var/";
inline constexpr const char* kAddressBookArchive = "AddressBook.tar";
inline constexpr const char* kAddressBookDir = "/var/AddressBook";
inline constexpr const char* kAddressBookFile = "/var/AddressBook/Address_Book";
inline constexpr const char* kJobsDir = "/var/Jobs/";
using quillon::kJobDatabase;
using quillon::kSmsStatsFile;
using quillon::kTriggerStatsFile;

// The administration protocol.
using quillon::kResponseFile;
using quillon::kTriggerBroadcastList;
using quillon::kTriggerCtrlList;
using quillon::kPreconfList;
using quillon::kAuthenticateList;

// The save request of SIGUSR1.
inline constexpr const char* kSaveTraceFile = "/var/run/save_flg_file";
inline constexpr const char* kSaveFlagFile = "/var/run/save_flag_file";

// CSV upload.
using quillon::kCsvUpload;
using quillon::kCsvFormatFile;

// System V shared memory.
using quillon::kHighPriorityJobKey;
using quillon::kHighPriorityJobSize;
using quillon::kModemReadyKey;

// Fixed sizes of the system.
inline constexpr int kMaxModems = 8;
using quillon::kPidTableSize;

} // namespace dispatchd
