// The modem simulator's control client, for tests and for modemsim-ctl:
// one command datagram to the simulator's control socket, one reply back.
// Typed helpers wrap the commands a test of the modem driver needs, and
// Simulator starts and stops a simulator process of the test's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace modemsim {

inline constexpr const char* default_control_path = "/var/run/modemsim.ctl";
inline constexpr const char* default_device_path = "/dev/ttyS0";

// A message the network received, as the simulator read it back.
struct NetworkMessage {
    int seq = 0;
    std::string number;
    int toda = 0;
    std::string text;     // the bytes typed between the prompt and Ctrl-Z
    std::string charset;  // "+CSCS" in force
    int fo = 0, vp = 0, pid = 0, dcs = 0;
    int mr = 0;
};

// An SMS for the simulator to deliver or store.
struct SmsToModem {
    std::string from = "+15550001111";
    std::string alpha;
    std::string date;      // "yy/MM/dd,hh:mm:ss+zz"; empty: now
    int dcs = 0;
    int fo = -1;           // -1: the simulator's default (4)
    int length = -1;       // -1: what the text needs
    std::string text;      // bytes as the modem sends them (dcs 8: UCS-2 octets, see `ucs2_hex`)
    std::string ucs2_hex;  // dcs 8 given as hexadecimal digits, four a character
    long cut = -1;         // deliver only: cut the report after this many bytes
    double resume = -1;    // ... and send the rest after this many seconds (never if < 0)
};

class Client {
public:
    explicit Client(std::string control_path = default_control_path) : path_(std::move(control_path)) {}

    // Sends one command; the reply, or nothing when none came within
    // `timeout` real seconds.
    std::optional<std::string> request(std::string_view command, double timeout = 5.0) const;
    // True when the reply begins with "OK".
    bool ok(std::string_view command) const;
    // Waits (real seconds) until the simulator answers "ping".
    bool wait_until_up(double timeout = 10.0) const;

    bool deliver(const SmsToModem& sms) const;
    // The storage index, or 0. `memory` empty: the received-message storage.
    int store(const SmsToModem& sms, const std::string& memory = {}, bool notify = true) const;
    bool wind(int n) const { return ok("wind " + std::to_string(n)); }
    bool reset() const { return ok("reset"); }
    bool signal(int rssi, int ber = 0) const;
    // answer: "ERROR", "silence", "+CMS ERROR: 512", ...
    bool fail(int count, const std::string& answer, const std::string& command_prefix = {}, bool at_prompt = false) const;
    bool cut_next(long bytes, double resume = -1) const;
    bool raw(std::string_view bytes) const;
    bool set(const std::string& key, const std::string& value) const { return ok("set " + key + " " + value); }

    std::vector<NetworkMessage> sent() const;
    std::vector<std::string> command_log() const;
    bool clear_sent() const { return ok("sent clear"); }
    bool clear_log() const { return ok("log clear"); }
    // "key=value" lines of "status" as a lookup; empty when not found.
    std::string status_value(const std::string& key) const;

    const std::string& path() const { return path_; }

private:
    std::vector<std::string> paged(const std::string& command) const;
    std::string path_;
};

// A simulator process started by a test: its own line and control socket.
class Simulator {
public:
    Simulator() = default;
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator() { stop(); }

    // Starts `program` with --device and --control plus `extra` options and
    // waits until it answers. False when it did not come up.
    bool start(const std::string& program, const std::string& device, const std::string& control,
               const std::vector<std::string>& extra = {});
    // SIGTERM and reap.
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The escapes of the control protocol ("\r", "\xHH", ...), both ways.
std::string escape_for_control(std::string_view bytes);
std::string unescape_from_control(std::string_view text);

} // namespace modemsim
