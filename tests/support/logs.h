// Reading the logs that the unit's log daemon files under /var/log, and
// waiting for a line to be filed (the daemon writes each line within
// milliseconds, but after the program's syslog() call has returned).
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "waiting.h"

namespace unit_test {

// "/var/log/modem<index>_<kind>.log", kind "sent", "recv", "fail" or "live".
std::string modem_log_path(int modem_index, std::string_view kind);

inline constexpr const char* kSystemLog = "/var/log/system.log";
inline constexpr const char* kRecvApiLiveLog = "/var/log/recv_api_live.log";
inline constexpr const char* kRecvApiFailLog = "/var/log/recv_api_fail.log";

// The log daemon files each activity line after the date and time it was
// filed ("2024-03-07 09:05:41 "); the line as the program logged it follows.
// `line` without that time (unchanged when it has none).
std::string_view without_log_time(std::string_view line);

// A stretch of a log file with the filing time taken off every line that
// has one (the lines of one multi-line entry after its first have none).
std::string without_log_times(std::string_view text);

// The file's lines without their line feeds and without the filing time;
// none when it does not exist.
std::vector<std::string> read_log_lines(const std::string& path);

// Waits until the file holds a line containing `text` (or matching
// `pattern`), and gives that line; none after the time-out.
std::optional<std::string> wait_for_log_line(const std::string& path, std::string_view text,
                                             double timeout = kWaitSeconds);
std::optional<std::string> wait_for_log_match(const std::string& path, const std::regex& pattern,
                                              double timeout = kWaitSeconds);

// Returns once every line logged so far by any program has been filed, so a
// test can tell that a line did not reach some log. False after the time-out.
bool flush_system_log(double timeout = kWaitSeconds);

} // namespace unit_test
