// Filed-log readers. The log daemon works through its lines in order, so a
// marker line that has reached system.log proves that every line logged
// before it has been filed too.
#include "logs.h"

#include <atomic>
#include <fstream>
#include <syslog.h>
#include <unistd.h>

namespace unit_test {

std::string modem_log_path(int modem_index, std::string_view kind)
{
    return "/var/log/modem" + std::to_string(modem_index) + "_" + std::string(kind) + ".log";
}

std::string_view without_log_time(std::string_view line)
{
    // "YYYY-MM-DD HH:MM:SS "
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < kShape.size())
        return line;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = line[i];
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i])
            return line;
    }
    return line.substr(kShape.size());
}

std::string without_log_times(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        out += without_log_time(line);
        text.remove_prefix(line.size());
    }
    return out;
}

std::vector<std::string> read_log_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.emplace_back(without_log_time(line));
    return lines;
}

namespace {

template <typename Match>
std::optional<std::string> wait_for_line(const std::string& path, Match match, double timeout)
{
    std::optional<std::string> found;
    wait_until(
        [&] {
            for (const std::string& line : read_log_lines(path)) {
                if (match(line)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

} // namespace

std::optional<std::string> wait_for_log_line(const std::string& path, std::string_view text, double timeout)
{
    return wait_for_line(path, [&](const std::string& line) { return line.find(text) != std::string::npos; },
                         timeout);
}

std::optional<std::string> wait_for_log_match(const std::string& path, const std::regex& pattern, double timeout)
{
    return wait_for_line(path, [&](const std::string& line) { return std::regex_search(line, pattern); }, timeout);
}

bool flush_system_log(double timeout)
{
    static std::atomic<unsigned> counter{0};
    const std::string marker =
        "unit-log-flush " + std::to_string(getpid()) + " " + std::to_string(++counter);
    // The marker goes out under its own identity; closelog() afterwards puts
    // back the default, which is what a program that never called openlog()
    // expects. A test that opened its own identity opens it again.
    openlog("unit-log-flush", 0, LOG_USER);
    syslog(LOG_INFO, "%s", marker.c_str());
    closelog();
    return wait_for_log_line(kSystemLog, marker, timeout).has_value();
}

} // namespace unit_test
