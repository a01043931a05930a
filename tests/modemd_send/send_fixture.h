// Sending in the modem process against the modem simulator, the test
// playing dispatchd (the common part is ModemdHarness): it writes job files
// as dispatchd writes them (big-endian header, text, 50-byte recipient
// records) and sends their notifications to the modem process's port.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "modemd_harness.h"
#include "modemsim_client.h"
#include "unit_test_support.h"

namespace send_test {

inline constexpr const char* device = unit_test::modem_device;
inline constexpr const char* pid_table = unit_test::modemd_pid_table;
inline constexpr const char* unfinished_jobs = "/var/run/unfinished_jobs";
inline constexpr const char* position_file = "/var/run/ftell_pos_of_jobs_file";
inline constexpr std::uint16_t command_port = unit_test::modemd_command_port;

// A job file byte for byte: recipient count, encoding and text length as
// 32-bit big-endian integers, the text, one zero-filled 50-byte record per
// recipient. `count` < 0 writes the true count.
inline std::string job_bytes(int encoding, const std::string& text, const std::vector<std::string>& numbers,
                             int count = -1)
{
    unit_test::BigEndianWriter writer;
    writer.i32(count < 0 ? static_cast<std::int32_t>(numbers.size()) : count)
        .i32(encoding)
        .i32(static_cast<std::int32_t>(text.size()))
        .bytes(text);
    for (const std::string& number : numbers)
        writer.text(number, 50);
    return writer.data();
}

// "+1555000" followed by the index in four digits.
inline std::string number_for(int index)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "+1555000%04d", index);
    return buffer;
}

inline std::vector<std::string> numbers(int count, int first = 1)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(number_for(first + i));
    return out;
}

class ModemdSend : public unit_test::ModemdHarness {
protected:
    ModemdSend() : ModemdHarness(MODEMSIM_PROGRAM) {}

    // Starts both and waits for the first "P_JB"; the start-up's signal
    // strength query has been answered then too, so the line is quiet.
    void start_ready(const std::vector<std::string>& simulator_options = {})
    {
        start_simulator(simulator_options);
        start_modemd();
        ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
        ASSERT_TRUE(wait_for_command("AT+CSQ")) << modemd_output();
        ASSERT_TRUE(unit_test::wait_for_udp_port(command_port));
        taken_ = dispatchd_messages_.size();
    }

    void write_job(const std::string& path, const std::string& bytes) { ASSERT_TRUE(quillon::write_file(path, bytes)); }

    // dispatchd's notification: the path in a zero-filled 100-byte
    // datagram, or "api " and the path as it stands.
    void notify(const std::string& path, bool api = false)
    {
        std::string datagram = api ? "api " + path : path;
        if (!api)
            datagram.resize(100, '\0');
        ASSERT_TRUE(unit_test::send_modemd_command(datagram));
    }

    void set_hp_job_waiting(bool waiting) { quillon::put_be16(hp_, waiting ? 1 : 0); }

    std::vector<modemsim::NetworkMessage> sent() const { return sim_.sent(); }

    bool wait_for_sent(std::size_t count, double timeout = 30)
    {
        return unit_test::wait_until([&] { return sim_.sent().size() >= count; }, timeout);
    }

    // The job's end is told (P_JB) just before its file and its line go.
    bool wait_gone(const std::string& path) const
    {
        return unit_test::wait_until([&] { return !quillon::file_exists(path); });
    }
    bool wait_no_unfinished_jobs() const
    {
        return unit_test::wait_until([&] { return file(unfinished_jobs).empty(); });
    }

    std::string file(const std::string& path) const
    {
        std::string content;
        quillon::read_file(path, content);
        return content;
    }

    std::vector<std::string> log_lines(const char* kind) const
    {
        return unit_test::read_log_lines(unit_test::modem_log_path(0, kind));
    }

    // The activity lines of one log that contain `text`, once every line
    // logged so far has been filed.
    std::vector<std::string> log_lines_with(const char* kind, const std::string& text) const
    {
        unit_test::flush_system_log();
        std::vector<std::string> out;
        for (const std::string& line : log_lines(kind))
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }
};

} // namespace send_test
