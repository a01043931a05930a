// Debug lines of the inbox service, to the system log at level debug under
// the identity "recvapi", through the common debug logger (debug.h).
// Diagnostics only.
//
// SQL errors also go to standard error as "<file>: <line>: <routine>: SQL
// error: <message>", <file> being the source file that reports them.
#pragma once

#include <cstdio>
#include <syslog.h>

#include "activity_log.h"
#include "debug.h"

#define VAULTD_DEBUG(fmt, ...) QUILLON_SYSLOG_DEBUG(fmt __VA_OPT__(, ) __VA_ARGS__)

#define VAULTD_PRINT_SQL_ERROR(routine, message) \
    std::fprintf(stderr, "%s: %d: %s: SQL error: %s\n", ::quillon::source_file_name(__FILE__), __LINE__, routine, message)

#define VAULTD_PRINT(fmt, ...)                                                                                    \
    std::fprintf(stderr, "%s: %d: %s: " fmt, ::quillon::source_file_name(__FILE__), __LINE__,                   \
                 __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace vaultd {

// Opens the system log as "recvapi", facility user.
inline void open_vaultd_log() { quillon::open_program_log("recvapi", LOG_USER); }

} // namespace vaultd
