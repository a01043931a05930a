// The modem session: everything the modem process knows about its modem in
// one object, owned by the process loop and passed to every routine that
// talks to the modem or acts on what it says. It holds the serial line
// (descriptor, device path, settings) and the claim on it, the modem's
// status (may it send, may reports be taken for messages, the encodings,
// the storage being read) and the counters of the timer's interval.
//
// What the statistics handler (SIGUSR1) reads is not here: a handler cannot
// be handed an object, so those values live in modem_status.h.
#pragma once

#include <functional>
#include <string>

namespace modemd {

inline constexpr int location_sim = 0;
inline constexpr int location_modem = 1;

struct SerialPortSettings {
    std::string port_name; // at most 51 characters
    int baud_rate = 0;     // 0 selects 115200
    int data_bits = 0;     // 5, 6, 7; anything else 8
    int stop_bits = 0;     // 2 for two, anything else one
    std::string flow_control; // "NONE" turns RTS/CTS off
    std::string parity;       // "ODD", "EVEN", anything else none
};

struct SerialLine {
    int fd = -1;
    std::string device; // the path the process was started with
    SerialPortSettings settings;
};

struct ModemStatus {
    // Sending is allowed from the readiness report until a SIM report.
    bool allow_send = false;
    // Off while a send dialogue is past its command and before its text:
    // nothing the modem says then is taken for a delivered message.
    bool cmt_allowed = true;
    // The stored messages are to be listed when the line is next free.
    bool check_stored_pending = false;
    // Start of the watchdog's interval, in the unit's wall-clock seconds.
    double last_disable_time = 0;
    // The modem's default encoding (from its init strings), the encoding of
    // the job or message in hand, and whether a job (1) or a pending message
    // with no job open (2) has switched the modem away from its default.
    int default_encoding = 0;
    int enctype_current = 0;
    int encoding_switch = 0;
    // 0 SIM ("SM"), 1 the modem's memory ("ME"); 1 until start-up selects the SIM.
    int reading_location = location_modem;
    bool cmgl_in_progress = false;
    // Digit limit for numbers (0 = no limit).
    int max_digits = 0;
    // The priority of the job in hand, and whether it was set aside for a
    // priority-3 job.
    int job_priority = 0;
    bool preemption_flag = false;
};

// Counted since the last timer tick; the tick turns them into the rates.
struct ModemCounters {
    int sent_count = 0;
    int recv_count = 0;
    int fail_count = 0;
    int tick_counter = 2;
};

class LineClaim;

class ModemSession {
public:
    // What the serial line hands on: a text that holds at least one
    // unsolicited report on the modem's own lines.
    using UnsolicitedHandler = std::function<void(const char* text)>;

    SerialLine line;
    int modem_index = 0;
    ModemStatus status;
    ModemCounters counters;

    // Whether an exchange holds the line (only a LineClaim changes it).
    bool line_busy() const { return line_busy_; }

    void set_unsolicited_handler(UnsolicitedHandler handler) { unsolicited_ = std::move(handler); }
    // Hands `text` to the installed handler (none installed: nothing happens).
    void hand_unsolicited(const char* text) const
    {
        if (unsolicited_)
            unsolicited_(text);
    }

private:
    friend class LineClaim;
    bool line_busy_ = false;
    UnsolicitedHandler unsolicited_;
};

// Claims the line for an exchange and gives it back on every way out. A
// claim made while another one holds the line (a read of a stored message
// between two attempts of a send) leaves it held when it ends.
class LineClaim {
public:
    explicit LineClaim(ModemSession& session) : session_(session), was_busy_(session.line_busy_)
    {
        session_.line_busy_ = true;
    }
    ~LineClaim() { session_.line_busy_ = was_busy_; }
    LineClaim(const LineClaim&) = delete;
    LineClaim& operator=(const LineClaim&) = delete;

    // The claim took a free line (no exchange around it).
    bool took_free_line() const { return !was_busy_; }

private:
    ModemSession& session_;
    bool was_busy_;
};

} // namespace modemd
