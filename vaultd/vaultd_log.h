// Debug lines of the inbox service, to the system log at level debug under
// the identity "recvapi": "debug: <unit>.c: <routine>: <text>". Each source
// file defines VAULTD_UNIT before using them. Diagnostics only.
//
// SQL errors also go to standard error as "<unit>: <line>: <routine>: SQL
// error: <message>".
#pragma once

#include <cstdio>
#include <syslog.h>

#include "activity_log.h"

#define VAULTD_DEBUG(fmt, ...) \
    syslog(LOG_DEBUG, "debug: %s: %s: " fmt, VAULTD_UNIT, __func__ __VA_OPT__(, ) __VA_ARGS__)

#define VAULTD_PRINT_SQL_ERROR(routine, message) \
    std::fprintf(stderr, "%s: %d: %s: SQL error: %s\n", VAULTD_UNIT, __LINE__, routine, message)

#define VAULTD_PRINT(fmt, ...) \
    std::fprintf(stderr, "%s: %d: %s: " fmt, VAULTD_UNIT, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace vaultd {

// Opens the system log as "recvapi", facility user.
inline void open_vaultd_log() { quillon::open_program_log("recvapi", LOG_USER); }

} // namespace vaultd
