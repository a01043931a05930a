// The dispatchd side of a modem process test: segments, pid table and
// socket set up as dispatchd leaves them before it starts a modem process.
#include "modemd_harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "files.h"

namespace unit_test {

// Sets up what the modem process expects to find, runs it against the simulator, and gathers what
// both sides say. SetUp makes the segments, pid table and socket, so a test starts the programs
// only after it. Messages are read from the socket only when a test asks; they pile up in one
// vector, and a cursor, `taken_`, marks how far the waits have got. The command and statistics
// readers poll fresh data instead of keeping any state.
void ModemdHarness::SetUp()
{
    UnitFixture::SetUp();
    // One 16-bit priority flag per modem index, one readiness byte.
    hp_id_ = shmget(12, 18, IPC_CREAT | 0777);
    ASSERT_GE(hp_id_, 0);
    hp_ = static_cast<unsigned char*>(shmat(hp_id_, nullptr, 0));
    std::memset(hp_, 0, 18);
    ready_id_ = shmget(99, 1, IPC_CREAT | 0666);
    ASSERT_GE(ready_id_, 0);
    ready_ = static_cast<volatile char*>(shmat(ready_id_, nullptr, 0));
    *ready_ = '0';
    ASSERT_TRUE(quillon::write_file(modemd_pid_table, std::string(152, '\0')));
    listen_as_dispatchd();
}

void ModemdHarness::TearDown()
{
    // Both programs end before the segments are detached and marked for removal, so neither loses
    // them while it still runs.
    modemd_.stop();
    simulator_.stop();
    if (ready_ != nullptr)
        shmdt(const_cast<char*>(ready_));
    if (hp_ != nullptr)
        shmdt(hp_);
    shmctl(hp_id_, IPC_RMID, nullptr);
    shmctl(ready_id_, IPC_RMID, nullptr);
}

void ModemdHarness::listen_as_dispatchd()
{
    dispatchd_ = std::make_unique<UnixListener>(dispatchd_socket);
    ASSERT_TRUE(dispatchd_->valid());
}

void ModemdHarness::start_simulator(const std::vector<std::string>& options)
{
    ASSERT_TRUE(simulator_.start(simulator_program_, modem_device, modemsim_control, options));
}

void ModemdHarness::start_modemd(const std::string& path)
{
    ASSERT_TRUE(modemd_.start({"/bin/modemd", path}, modemd_output_path));
}

const std::vector<std::string>& ModemdHarness::dispatchd_messages()
{
    // Takes in whatever is queued, until one short receive brings nothing. The cursor stays put,
    // so looking at the messages never uses them up for a later wait.
    while (auto message = dispatchd_->receive(0.01))
        dispatchd_messages_.push_back(*message);
    return dispatchd_messages_;
}

bool ModemdHarness::wait_for_dispatchd(const std::string& text, double timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        for (std::size_t i = taken_; i < dispatchd_messages_.size(); ++i) {
            if (dispatchd_messages_[i] == text) {
                // Messages before the match are passed over for good: with A, B, C stored, waiting
                // for B sets `taken_` to 2, and a later wait for A needs a new A.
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

std::vector<std::string> ModemdHarness::dispatchd_messages_after_wait()
{
    dispatchd_messages();
    return {dispatchd_messages_.begin() + static_cast<long>(taken_), dispatchd_messages_.end()};
}

bool ModemdHarness::wait_for_command(const std::string& line, std::size_t from, double timeout) const
{
    return wait_until(
        [&] {
            const auto log = commands();
            // The log is fetched anew on each poll. Clamping `from` keeps the iterator in range:
            // position 5 in a log of 3 lines searches nothing until the log grows.
            return std::find(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(), line) !=
                   log.end();
        },
        timeout);
}

std::size_t ModemdHarness::count_commands(const std::string& line, std::size_t from) const
{
    const auto log = commands();
    return static_cast<std::size_t>(
        std::count(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(), line));
}

std::string ModemdHarness::statistics(const std::string& expect_in_it)
{
    std::string content;
    wait_until([&] {
        // The old file goes first, so one that appears was written after this removal. Each round
        // asks again until the expected text shows up; on time-out the caller gets the last
        // content read.
        quillon::remove_file("/var/run/sms_stats_modem0");
        kill(modemd_.pid(), SIGUSR1);
        wait_for_path("/var/run/sms_stats_modem0", 1);
        quillon::read_file("/var/run/sms_stats_modem0", content);
        return expect_in_it.empty() || content.find(expect_in_it) != std::string::npos;
    });
    return content;
}

std::string ModemdHarness::modemd_output() const
{
    std::string out;
    quillon::read_file(modemd_output_path, out);
    // Keeps the tail, where the latest output is: of 10000 bytes, the last 6000 are returned.
    return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

} // namespace unit_test
