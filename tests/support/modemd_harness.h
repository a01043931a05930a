// The modem process against the modem simulator, with the test playing
// dispatchd: the shared memory segments and the zeroed pid table dispatchd
// creates, its socket for "P_JB" and the records, the simulator and the
// modem process started and stopped, and readers for the simulator's
// command log, the statistics file and the process's own output. Owns the
// segments, the socket and both programs for the length of one test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modemsim_client.h"
#include "unit_paths.h"
#include "unit_test_support.h"

namespace unit_test {

inline constexpr const char* modem_device = "/dev/ttyS0";
inline constexpr const char* modemsim_control = "/var/run/modemsim.ctl";
inline constexpr const char* dispatchd_socket = "/var/run/UNIXSOCKET";
inline constexpr const char* modemd_pid_table = "/var/run/modemd_pid_file";
inline constexpr const char* modemd_output_path = "/var/run/unit/modemd.out";
inline constexpr std::uint16_t modemd_command_port = quillon::kModemdCommandPort;

// A datagram to modemd's command port as dispatchd sends it: from the
// privileged source port that modemd takes commands from.
inline bool send_modemd_command(std::string_view datagram)
{
    return udp_send_from(quillon::kModemdCommandSourcePort, modemd_command_port, datagram);
}

class ModemdHarness : public UnitFixture {
protected:
    // `simulator_program` is the built simulator's path.
    explicit ModemdHarness(std::string simulator_program) : simulator_program_(std::move(simulator_program)) {}

    void SetUp() override;
    void TearDown() override;

    // dispatchd's socket, bound afresh (after `dispatchd_.reset()` played a
    // dispatchd that is away).
    void listen_as_dispatchd();

    void start_simulator(const std::vector<std::string>& options = {});
    void start_modemd(const std::string& path = modem_device);

    // Every message dispatchd received so far, in order.
    const std::vector<std::string>& dispatchd_messages();
    // Waits until a message equal to `text` arrives after the last one
    // waited for; the waiting goes on from there next time.
    bool wait_for_dispatchd(const std::string& text, double timeout = 20);
    // The messages dispatchd received after the last one waited for.
    std::vector<std::string> dispatchd_messages_after_wait();

    std::vector<std::string> commands() const { return sim_.command_log(); }
    // Waits until the command log holds `line` at or after position `from`.
    bool wait_for_command(const std::string& line, std::size_t from = 0, double timeout = 20) const;
    std::size_t count_commands(const std::string& line, std::size_t from = 0) const;

    // The statistics file as the pages read it: SIGUSR1, then the file.
    std::string statistics(const std::string& expect_in_it = {});
    // The end of the modem process's output, for failure messages.
    std::string modemd_output() const;

    std::string simulator_program_;
    modemsim::Simulator simulator_;
    modemsim::Client sim_{modemsim_control};
    Program modemd_;
    std::unique_ptr<UnixListener> dispatchd_;
    std::vector<std::string> dispatchd_messages_;
    std::size_t taken_ = 0;
    int hp_id_ = -1;
    int ready_id_ = -1;
    unsigned char* hp_ = nullptr;
    volatile char* ready_ = nullptr;
};

} // namespace unit_test
