// Running the delivery client in the unit for a test: its configuration,
// the inbox service's side of the conversation on
// "/var/run/TEMP_UNIXSOCKETHTTP", and the logs the unit's log daemon files.
#pragma once

#include "sockets.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace courier_test {

inline constexpr const char* kPostFile = "/var/run/inbox_sms_post_1";
inline constexpr const char* kLiveLog = "/var/log/recv_api_live.log";
inline constexpr const char* kFailLog = "/var/log/recv_api_fail.log";
inline constexpr const char* kSystemLog = "/var/log/system.log";
inline constexpr const char* kCourierOutput = "/var/tmp/courier.out";

// Real seconds for `system` seconds of the unit's (scaled) time.
double real_seconds(double system);

// Key/value lines for the two server configuration files.
using Settings = std::map<std::string, std::string>;

// Writes "/var/config/http_server_conf" and "_1" with exactly these lines.
void write_server_conf(const Settings& general, const Settings& slot1);

// What a log file holds beyond the size it had when the watch began, with
// the filing time of each activity line taken off.
class LogWatch {
public:
    explicit LogWatch(std::string path);
    std::string text() const;
    // Waits (real seconds) until the new text contains `needle`.
    bool wait_for(const std::string& needle, double timeout = 5) const;

private:
    std::string path_;
    off_t start_ = 0;
};

// The client as a child process with the inbox service's socket beside it.
class CourierProcess {
public:
    CourierProcess();
    ~CourierProcess();
    CourierProcess(const CourierProcess&) = delete;
    CourierProcess& operator=(const CourierProcess&) = delete;

    // Starts the program (COURIER_PROGRAM, default "/bin/courier").
    void start();

    // The next message to the inbox service, without its NUL, or nothing
    // within `timeout` system seconds.
    std::optional<std::string> next_message(double timeout);
    // Sends `request` and its NUL to the client, as the inbox service does.
    void send(const std::string& request);
    // Sends from an unbound socket, as the server core does.
    void send_unbound(const std::string& request);
    // Sends the bytes as they stand (no NUL added).
    void send_raw(const std::string& bytes);

    // Waits (system seconds) for the process to end; its exit status, or -1.
    int wait_exit(double timeout);
    bool running();
    void terminate();
    pid_t pid() const { return pid_; }

private:
    quillon::UnixDatagram vaultd_;
    pid_t pid_ = -1;
};

} // namespace courier_test
