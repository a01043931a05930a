// The debug logger: one line, formatted once, to the error stream or the
// system log.
#include "debug.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace quillon {

void debug_line(DebugSink sink, const char* file, int line, const char* routine, const char* format, ...)
{
    // A debug line longer than this is cut; it is a diagnosis, not a record.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (sink == DebugSink::system_log)
        syslog(LOG_DEBUG, "debug: %s: %d: %s: %s", file, line, routine, text);
    else
        std::fprintf(stderr, "debug: %s: %d: %s: %s\n", file, line, routine, text);
}

} // namespace quillon
