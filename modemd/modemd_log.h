// Diagnostics of the modem process: lines on the error stream prefixed with
// the source unit, line, routine and the device path, and debug entries in
// the system log. Neither is an interface; the activity lines are (those go
// through the common library's writers).
#pragma once

#include <cstdio>
#include <syslog.h>

namespace modemd {

// The device path this process drives, for the diagnostics.
const char* tty_name();

} // namespace modemd

// QUILLON_UNIT names the source unit ("utilities.c") in each file.
#define MODEMD_DIAG(fmt, ...)                                                                        \
    std::fprintf(stderr, "%s: %d: %s: tty[%s]: " fmt "\n", QUILLON_UNIT, __LINE__, __func__,         \
                 ::modemd::tty_name() __VA_OPT__(, ) __VA_ARGS__)

#define MODEMD_DEBUG(fmt, ...) \
    syslog(LOG_DEBUG, "debug: %s: %s: " fmt, QUILLON_UNIT, __func__ __VA_OPT__(, ) __VA_ARGS__)
