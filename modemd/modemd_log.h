// Diagnostics of the modem process: lines on the error stream prefixed with
// the source file, line, routine and the device path, and debug entries in
// the system log. Neither is an interface; the activity lines are (those go
// through the common library's writers). The debug entries are the common
// debug logger's; the error-stream lines add the device.
#pragma once

#include <cstdio>
#include <string>

#include "debug.h"

namespace modemd {

// The device path this process drives, for the diagnostics: a label, set
// once at start-up, never state anything acts on.
const char* tty_name();
void set_tty_name(const std::string& device);

} // namespace modemd

#define MODEMD_SOURCE ::quillon::source_file_name(__FILE__)

#define MODEMD_DIAG(fmt, ...)                                                                        \
    std::fprintf(stderr, "%s: %d: %s: tty[%s]: " fmt "\n", MODEMD_SOURCE, __LINE__, __func__,        \
                 ::modemd::tty_name() __VA_OPT__(, ) __VA_ARGS__)

#define MODEMD_DEBUG(fmt, ...) QUILLON_SYSLOG_DEBUG(fmt __VA_OPT__(, ) __VA_ARGS__)
