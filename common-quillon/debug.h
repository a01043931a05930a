// The one debug logger of every program: "debug: <file>: <line>: <routine>:
// <text>", where <file> is the source file's own name without its
// directories, so a line leads straight to the code that wrote it.
//
// QUILLON_DEBUG writes to the error stream (dispatchd, pagesmith);
// QUILLON_SYSLOG_DEBUG to the system log at level debug under the identity
// the program opened (vaultd, courier, modemd). Diagnostics only: no program
// or test relies on their wording. The activity lines are something else and
// go through activity_log.h.
#pragma once

namespace quillon {

enum class DebugSink { error_stream, system_log };

// The file name part of a path ("dispatchd/job_file.cpp" gives "job_file.cpp").
constexpr const char* source_file_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

[[gnu::format(printf, 5, 6)]] void debug_line(DebugSink sink, const char* file, int line, const char* routine,
                                              const char* format, ...);

} // namespace quillon

#define QUILLON_DEBUG(fmt, ...)                                                                                   \
    ::quillon::debug_line(::quillon::DebugSink::error_stream, ::quillon::source_file_name(__FILE__), __LINE__,    \
                          __func__, fmt __VA_OPT__(, ) __VA_ARGS__)

#define QUILLON_SYSLOG_DEBUG(fmt, ...)                                                                            \
    ::quillon::debug_line(::quillon::DebugSink::system_log, ::quillon::source_file_name(__FILE__), __LINE__,      \
                          __func__, fmt __VA_OPT__(, ) __VA_ARGS__)
