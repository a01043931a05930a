// The modem process against the modem simulator, with the test playing
// dispatchd: it creates the shared memory and the pid table, listens on
// dispatchd's socket for "P_JB" and "SMSGapi", writes job files as dispatchd
// writes them (big-endian header, text, 50-byte recipient records) and sends
// their notifications to the modem process's port.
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
#include "modemsim_client.h"
#include "unit_test_support.h"

namespace send_test {

inline constexpr const char* device = "/dev/ttyS0";
inline constexpr const char* control = "/var/run/modemsim.ctl";
inline constexpr const char* dispatchd_socket = "/var/run/UNIXSOCKET";
inline constexpr const char* pid_table = "/var/run/modemd_pid_file";
inline constexpr const char* unfinished_jobs = "/var/run/unfinished_jobs";
inline constexpr const char* position_file = "/var/run/ftell_pos_of_jobs_file";
inline constexpr std::uint16_t command_port = 40403;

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

class ModemdSend : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        hp_id_ = shmget(12, 18, IPC_CREAT | 0777);
        ASSERT_GE(hp_id_, 0);
        hp_ = static_cast<unsigned char*>(shmat(hp_id_, nullptr, 0));
        std::memset(hp_, 0, 18);
        ready_id_ = shmget(99, 1, IPC_CREAT | 0666);
        ASSERT_GE(ready_id_, 0);
        ready_ = static_cast<volatile char*>(shmat(ready_id_, nullptr, 0));
        *ready_ = '0';
        ASSERT_TRUE(quillon::write_file(pid_table, std::string(152, '\0')));
        dispatchd_ = std::make_unique<unit_test::UnixListener>(dispatchd_socket);
        ASSERT_TRUE(dispatchd_->valid());
    }

    void TearDown() override
    {
        modemd_.stop();
        simulator_.stop();
        shmdt(const_cast<char*>(ready_));
        shmdt(hp_);
        shmctl(hp_id_, IPC_RMID, nullptr);
        shmctl(ready_id_, IPC_RMID, nullptr);
    }

    void start_simulator(const std::vector<std::string>& options = {})
    {
        ASSERT_TRUE(simulator_.start(MODEMSIM_PROGRAM, device, control, options));
    }

    void start_modemd() { ASSERT_TRUE(modemd_.start({"/bin/modemd", device}, "/var/run/unit/modemd.out")); }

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

    // Every message dispatchd received so far, in order.
    const std::vector<std::string>& dispatchd_messages()
    {
        while (auto message = dispatchd_->receive(0.01))
            dispatchd_messages_.push_back(*message);
        return dispatchd_messages_;
    }

    // Waits until a message equal to `text` arrives after the last one
    // waited for; the waiting goes on from there next time.
    bool wait_for_dispatchd(const std::string& text, double timeout = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        for (;;) {
            for (std::size_t i = taken_; i < dispatchd_messages_.size(); ++i) {
                if (dispatchd_messages_[i] == text) {
                    taken_ = i + 1;
                    return true;
                }
            }
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            if (auto message = dispatchd_->receive(std::min(left, 0.5)))
                dispatchd_messages_.push_back(*message);
        }
    }

    // The messages dispatchd received after the last one waited for.
    std::vector<std::string> dispatchd_messages_after_wait()
    {
        dispatchd_messages();
        return {dispatchd_messages_.begin() + static_cast<long>(taken_), dispatchd_messages_.end()};
    }

    void write_job(const std::string& path, const std::string& bytes) { ASSERT_TRUE(quillon::write_file(path, bytes)); }

    // dispatchd's notification: the path in a zero-filled 100-byte
    // datagram, or "api " and the path as it stands.
    void notify(const std::string& path, bool api = false)
    {
        std::string datagram = api ? "api " + path : path;
        if (!api)
            datagram.resize(100, '\0');
        ASSERT_TRUE(unit_test::udp_send(command_port, datagram));
    }

    void set_hp_job_waiting(bool waiting) { quillon::put_be16(hp_, waiting ? 1 : 0); }

    std::vector<modemsim::NetworkMessage> sent() const { return sim_.sent(); }

    bool wait_for_sent(std::size_t count, double timeout = 30)
    {
        return unit_test::wait_until([&] { return sim_.sent().size() >= count; }, timeout);
    }

    std::vector<std::string> commands() const { return sim_.command_log(); }

    bool wait_for_command(const std::string& line, std::size_t from = 0, double timeout = 20)
    {
        return unit_test::wait_until(
            [&] {
                const auto log = commands();
                return std::find(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(), line) !=
                       log.end();
            },
            timeout);
    }

    std::size_t count_commands(const std::string& line, std::size_t from = 0) const
    {
        const auto log = commands();
        return static_cast<std::size_t>(
            std::count(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(), line));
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

    // The statistics file as the pages read it: SIGUSR1, then the file.
    std::string statistics(const std::string& expect_in_it = {})
    {
        std::string content;
        unit_test::wait_until([&] {
            quillon::remove_file("/var/run/sms_stats_modem0");
            kill(modemd_.pid(), SIGUSR1);
            unit_test::wait_for_path("/var/run/sms_stats_modem0", 1);
            quillon::read_file("/var/run/sms_stats_modem0", content);
            return expect_in_it.empty() || content.find(expect_in_it) != std::string::npos;
        });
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

    std::string modemd_output() const
    {
        std::string out;
        quillon::read_file("/var/run/unit/modemd.out", out);
        return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
    }

    modemsim::Simulator simulator_;
    modemsim::Client sim_{control};
    unit_test::Program modemd_;
    std::unique_ptr<unit_test::UnixListener> dispatchd_;
    std::vector<std::string> dispatchd_messages_;
    std::size_t taken_ = 0;
    int hp_id_ = -1;
    int ready_id_ = -1;
    unsigned char* hp_ = nullptr;
    volatile char* ready_ = nullptr;
};

} // namespace send_test
