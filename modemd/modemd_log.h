// Diagnostics of the modem process: lines on the error stream prefixed with
// the source file, line, routine and the device path, and debug entries in
// the system log. Neither is an interface; the activity lines are (those go
// through the common library's writers). A thin layer, so that it can be
// pointed at a common debug logger without touching its callers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <syslog.h>

namespace modemd {

// The device path this process drives, for the diagnostics: a label, set
// once at start-up, never state anything acts on.
const char* tty_name();
void set_tty_name(const std::string& device);

// The file name of a source path (what __FILE__ gives), without its folders.
constexpr const char* source_file_name(const char* path)
{
    const std::string_view all(path);
    const std::size_t slash = all.rfind('/');
    return slash == std::string_view::npos ? path : path + slash + 1;
}

} // namespace modemd

#define MODEMD_SOURCE ::modemd::source_file_name(__FILE__)

#define MODEMD_DIAG(fmt, ...)                                                                        \
    std::fprintf(stderr, "%s: %d: %s: tty[%s]: " fmt "\n", MODEMD_SOURCE, __LINE__, __func__,        \
                 ::modemd::tty_name() __VA_OPT__(, ) __VA_ARGS__)

#define MODEMD_DEBUG(fmt, ...) \
    syslog(LOG_DEBUG, "debug: %s: %s: " fmt, MODEMD_SOURCE, __func__ __VA_OPT__(, ) __VA_ARGS__)
