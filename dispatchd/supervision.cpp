// Supervision of the modem process: starting it, restarting it when it
// ends, lending the modem for dial-out and taking it back.
#include "supervision.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "parsing.h"
#include "paths.h"
#include "process.h"
#include "server_state.h"
#include "shared_memory.h"
#include "unique_fd.h"

#include "debug.h"

namespace dispatchd {

namespace {

// How long a modem process stopped for dial-out may take to end after the
// first 2 seconds before it is killed outright.
constexpr double kStopGraceSeconds = 10.0;

// The modem process this dispatchd started and still runs, and its line.
struct ModemProcess {
    pid_t pid = 0;
    std::string device = kModemDevice;
};

ModemProcess& modem_process()
{
    static ModemProcess process;
    return process;
}

bool is_modem_device(const std::string& device)
{
    const auto devices = modem_devices(server_state().modem_count);
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

quillon::UniqueFd open_pid_table(int flags)
{
    int fd;
    do {
        fd = ::open(kPidTable, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return quillon::UniqueFd(fd);
}

PidRecord read_record(int fd)
{
    char bytes[kPidRecordSize] = {};
    ssize_t n;
    do {
        n = ::pread(fd, bytes, sizeof bytes, 0);
    } while (n < 0 && errno == EINTR);
    return unpack_pid_record(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
}

bool write_record(int fd, const PidRecord& record)
{
    const std::string bytes = pack_pid_record(record);
    ssize_t n;
    do {
        n = ::pwrite(fd, bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

// A modem process that ended without saying so (killed, or stopped before
// it had attached the segment) would leave its modem marked ready.
void mark_modem_not_ready(int modem_index)
{
    set_modem_ready(modem_index, '0');
}

// Waits for the modem process to end; true once it is reaped.
bool reap_modem_process(pid_t pid, double seconds)
{
    const double start = quillon::monotonic_seconds();
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (quillon::monotonic_seconds() - start >= seconds)
            return false;
        quillon::pause_seconds(0.1);
    }
}

// Stops the modem process for dial-out: SIGTERM, 2 seconds, then a wait for
// its end. One that will not end is killed, so that the line is free and
// the server is not held up for ever.
void stop_modem_process(pid_t pid)
{
    QUILLON_DEBUG("stopping modemd pid:%d", static_cast<int>(pid));
    ::kill(pid, SIGTERM);
    quillon::pause_seconds(2);
    if (!reap_modem_process(pid, kStopGraceSeconds)) {
        QUILLON_DEBUG("modemd pid:%d did not end on SIGTERM; killing it", static_cast<int>(pid));
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    modem_process().pid = 0;
    mark_modem_not_ready(0);
}

} // namespace

std::vector<std::string> modem_devices(int modem_count)
{
    std::vector<std::string> devices;
    if (modem_count <= 1) {
        devices.emplace_back(kModemDevice);
        return devices;
    }
    for (int i = 0; i < modem_count && i < kMaxModems; ++i)
        devices.push_back(std::string("/dev/ttyMU1") + static_cast<char>('a' + i));
    return devices;
}

bool write_device_list(int modem_count)
{
    quillon::remove_file(kDeviceList);
    std::string list;
    for (const auto& device : modem_devices(modem_count))
        list += device + "\n";
    return quillon::write_file(kDeviceList, list);
}

bool read_modem_enabled(int modem_index)
{
    char path[64];
    std::snprintf(path, sizeof path, kModemSettingsPattern, modem_index);
    char value[64] = {};
    if (quillon::get_config_value(path, "status", value, sizeof value) != 0)
        return false;
    return std::strcmp(value, "enable") == 0;
}

std::string pack_pid_record(const PidRecord& record) { return quillon::encode_pid_record(record); }

PidRecord unpack_pid_record(const std::string& bytes)
{
    std::string full = bytes.substr(0, kPidRecordSize);
    full.resize(kPidRecordSize, '\0');
    return *quillon::decode_pid_record(full);
}

bool read_pid_record(PidRecord& record)
{
    const auto fd = open_pid_table(O_RDONLY);
    if (!fd)
        return false;
    record = read_record(fd.get());
    return true;
}

bool write_pid_record(const PidRecord& record)
{
    const auto fd = open_pid_table(O_WRONLY);
    return fd && write_record(fd.get(), record);
}

pid_t spawn_modemd_for_modem(const std::string& device)
{
    QUILLON_DEBUG("dev_name:[%s]", device.c_str());
    const pid_t pid = quillon::start_program({kModemProgram, device});
    if (pid > 0) {
        modem_process().pid = pid;
        modem_process().device = device;
    }
    return pid;
}

pid_t modemd_child()
{
    return modem_process().pid;
}

void check_modemd()
{
    auto& modem = modem_process();
    pid_t ended = 0;
    int status = 0;
    for (pid_t pid; (pid = quillon::reap_child(&status)) > 0;) {
        if (pid == modem.pid) {
            ended = pid;
            modem.pid = 0;
            QUILLON_DEBUG("modemd pid:%d ended (status 0x%x)", static_cast<int>(pid), status);
        } else {
            helper_child_reaped(pid, status);
        }
    }
    if (ended == 0)
        return;
    mark_modem_not_ready(0);

    const auto table = open_pid_table(O_RDWR);
    if (!table)
        return;
    PidRecord record = read_record(table.get());
    // The pages must not take a reused process id for the modem process.
    if (record.pid != 0 && record.pid == static_cast<std::uint16_t>(ended)) {
        record.pid = 0;
        write_record(table.get(), record);
    }
    if (record.dialout == 0 && server_state().modem_enabled[0])
        spawn_modemd_for_modem(modem.device);
}

bool dialout_request(const std::string& device)
{
    const auto table = open_pid_table(O_RDWR);
    if (!table)
        return false;
    if (!is_modem_device(device)) {
        QUILLON_DEBUG("dial-out request for [%s], which is no modem of this unit", device.c_str());
        return true;
    }
    PidRecord record = read_record(table.get());
    const std::uint16_t listed = record.pid;
    record.pid = 0;
    record.dialout = 1;
    write_record(table.get(), record);

    // Only the process this dispatchd started is stopped: the table is a
    // plain file, and a number in it is no proof of whose process it is.
    const pid_t running = modem_process().pid;
    if (listed != 0 && listed != static_cast<std::uint16_t>(running))
        QUILLON_DEBUG("pid table names pid:%u, not modemd pid:%d; it is not signalled", listed,
                      static_cast<int>(running));
    if (running != 0)
        stop_modem_process(running);
    return true;
}

bool dialout_release(const std::string& device)
{
    const auto table = open_pid_table(O_RDWR);
    if (!table)
        return false;
    if (!is_modem_device(device)) {
        QUILLON_DEBUG("dial-out release for [%s], which is no modem of this unit", device.c_str());
        return true;
    }
    // A modem that was never lent keeps its process; a second one on the
    // same line would fight it for the modem.
    if (modem_process().pid != 0) {
        QUILLON_DEBUG("dial-out release while modemd pid:%d runs; nothing to give back",
                      static_cast<int>(modem_process().pid));
        return true;
    }
    PidRecord record;
    record.device = device;
    write_record(table.get(), record);
    if (server_state().modem_enabled[0])
        spawn_modemd_for_modem(device);
    return true;
}

} // namespace dispatchd
