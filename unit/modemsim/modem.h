// The simulated GSM modem: a text-mode AT command interpreter with the state
// of a real one (echo, result-code form, message format, indications, message
// parameters, character set, storages), the "+CMGS" text dialogue, direct and
// stored delivery of incoming messages, and the readiness reports after a
// restart. It knows nothing of descriptors: bytes from the line go in through
// receive(), bytes for the line come out of take_output(), and its pauses are
// timers that the owner runs. Everything a test may want to inject or read
// back (error answers, silence, cut reports, the network's record of sent
// messages, the log of command lines) is an operation of this class.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message_store.h"

namespace modemsim {

// The settings a real modem keeps in its profile ("AT&W" saves them, a
// restart and "ATZ" bring them back, "AT&F" gives the factory ones).
struct Profile {
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    int cmee = 0;
    int cmgf = 0;
    int csdh = 0;
    int csms = 0;
    int cnmi[5] = {0, 1, 0, 0, 0};
    int csmp[4] = {17, 167, 0, 0};
    std::string cscs = "PCCP437";
    std::string cpms[3] = {"SM", "SM", "SM"};
    int wuss = 0;
};

// Behaviour of the simulator itself; durations are in system seconds (the
// owner's clock honours the unit's time scale).
struct Settings {
    double boot_delay = 1;      // after a restart, the modem hears nothing
    double ready_delay = 10;    // after a restart, "+WIND: 4" (with a SIM)
    double send_delay = 1;      // from Ctrl-Z to the network's answer
    double ack_timeout = 60;    // unacknowledged "+CMT:" goes to storage
    double loopback_delay = 3;  // a message to the modem's own number comes back
    std::string own_number;     // empty: no loop-back
    std::string smsc = "+12065550100";
    bool empty_read_ok = false; // "AT+CMGR" of an empty place: OK, else +CMS ERROR: 321
    int rssi = 20;
    int ber = 0;
    std::vector<std::string> rejected; // command-line prefixes answered "ERROR"
    // Modems differ here: some restart on "AT+CFUN=1", most only answer it
    // when they already work at full functionality.
    bool cfun_restarts = true;
    // Extended commands the simulator does not model: taken as done (user
    // init strings), or refused as most modems refuse what they do not know.
    bool unknown_ok = true;
};

// What the network received through "AT+CMGS".
struct SentMessage {
    int seq = 0;
    std::string number;
    int toda = 129;
    std::string text;           // the bytes typed between the prompt and Ctrl-Z
    std::string charset;        // "+CSCS" in force
    int fo = 0, vp = 0, pid = 0, dcs = 0; // "+CSMP" in force
    int mr = 0;
    // PDU mode ("AT+CMGF=0"): the PDU as typed, and what it says. The text
    // is then UTF-8 (default alphabet, UCS-2) or the octets (eight-bit data).
    std::string pdu;
    bool status_report = false;
    int concat_ref = -1, concat_total = 0, concat_seq = 0;
};

// An answer given in place of the modem's own to the next command lines.
struct Injection {
    int count = 1;
    bool silence = false;
    std::string answer;         // the final line, for example "+CMS ERROR: 512"
    std::string command_prefix; // empty: any command line
    bool at_prompt = false;     // "AT+CMGS": instead of the prompt (else after the text)
};

class Modem {
public:
    using Clock = std::function<double()>;

    explicit Modem(Clock clock);

    Settings& settings() { return settings_; }
    // The profile in force now, and the saved one that restarts bring back.
    Profile& profile() { return profile_; }
    Profile& saved_profile() { return saved_; }
    Storage& storage(const std::string& name);

    // --- the line ---
    void receive(std::string_view bytes);
    // The line was opened or flushed by its user (the modem sees its DTR
    // toggle): a half-typed command line or message text is abandoned.
    void line_reset();
    std::string take_output();
    bool has_output() const { return !output_.empty(); }
    // System seconds until the next timer is due; negative when none is set.
    double next_timer_in() const;
    void run_timers();

    // --- the network and the test ---
    // Hands an incoming message to the modem as the network would. `cut`
    // bytes of the report are sent, the rest after `resume` seconds (never
    // when negative); cut < 0 sends it whole. Returns how it went:
    // "delivered", "stored SM 3", "queued" (not ready, or an earlier
    // "+CMT:" waits for its acknowledgement) or "lost storage full".
    std::string deliver(const Incoming& message, long cut = -1, double resume = -1);
    // Puts a message straight into a storage ("SM"/"ME"; empty: the storage
    // for received messages) and notifies it with "+CMTI:" unless told not
    // to. The index, or 0 when the storage is full or unknown.
    int store(const Incoming& message, const std::string& memory, const std::string& stat, bool notify);
    // "+WIND: n" with the SIM state it stands for (0 removed, 1 inserted but
    // not ready, 4 ready); other numbers are only reported.
    void report_wind(int n);
    // A restart as after "AT+CFUN": silent for boot_delay, then the saved
    // profile, then "+WIND: 4" after ready_delay when a SIM is present.
    void restart();
    void inject(const Injection& injection) { injections_.push_back(injection); }
    void clear_injections() { injections_.clear(); }
    // The next output (a response or a report) is cut after `bytes`.
    void arm_cut(long bytes, double resume);
    void send_raw(std::string_view bytes);

    const std::vector<SentMessage>& sent() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    const std::vector<std::string>& command_log() const { return log_; }
    void clear_log() { log_.clear(); }
    std::string status() const;

private:
    // The text of a report as this modem writes it, and its length field.
    struct RenderedText {
        std::string text;
        int length = 0;
    };
    RenderedText render_text(const Incoming& message) const;
    std::string timestamp_now() const;

    enum class State { command, text_entry, network_wait };

    struct Element {
        std::string name;     // "+CMGS", "E", "&W", ...
        char op = 0;          // 0 action/basic, '?' read, 't' test ("=?"), '=' set
        std::string args;
    };
    struct Result {
        enum Kind { ok, error, final_text, prompt, restart };
        Result(Kind k = ok, std::string info_text = {}, std::string final_line = {})
            : kind(k), info(std::move(info_text)), final(std::move(final_line)) {}
        Kind kind;
        std::string info;     // information text, lines joined by "\r\n"
        std::string final;    // final_text: the final line
    };
    struct Timer {
        double due;
        uint64_t id;
        std::function<void()> run;
    };
    struct Delivery {
        Incoming message;
        long cut = -1;
        double resume = -1;
    };

    void process_input();
    void execute_line(const std::string& line);
    bool parse_elements(std::string_view body, std::vector<Element>& out) const;
    Result execute(const Element& element);
    Result execute_basic(const Element& element);
    Result execute_extended(const Element& element);

    Result cmd_cmgs(const Element& e);
    Result cmd_cmgr(const Element& e);
    Result cmd_cmgl(const Element& e);
    Result cmd_cmgd(const Element& e);
    Result cmd_cpms(const Element& e);
    Result cmd_cnmi(const Element& e);
    Result cmd_csmp(const Element& e);
    Result cmd_cscs(const Element& e);
    Result cmd_cnma(const Element& e);
    Result cmd_cfun(const Element& e);
    Result sms_gate() const;

    Result cms(int code) const;
    Result cme(int code) const;
    std::string format_info(const std::string& info) const;
    std::string format_final(const Result& result) const;
    std::string format_unsolicited(const std::string& text) const;

    void emit(std::string chunk, bool echo = false, long cut = -1, double resume = -1);
    void emit_report(std::string chunk, long cut = -1, double resume = -1);
    void flush_held_reports();
    bool link_reserved() const { return state_ != State::command; }

    void submit_text();
    void finish_send();
    void deliver_next();
    void route(const Delivery& delivery);
    void ack_expired(uint64_t delivery_id);
    std::string cmt_report(const Incoming& message) const;
    // PDU mode: the message as an SMS-DELIVER in hexadecimal, with its length.
    std::string deliver_pdu(const Incoming& message, int& length) const;
    void finish_pdu_send();
    std::string accept_sent(SentMessage sent, Incoming back);
    void report_status(const SentMessage& sent);
    std::string header_fields(const Incoming& message, int length) const;

    uint64_t schedule(double delay, std::function<void()> run);

    Clock clock_;
    Settings settings_;
    Profile profile_;
    Profile saved_;
    Storage sm_{30}; // the SIM
    Storage me_{99}; // the modem's own memory

    State state_ = State::command;
    std::string input_;
    std::string line_;
    bool line_overflow_ = false;
    bool last_was_cr_ = false;
    bool booting_ = false;
    bool sim_present_ = true;
    bool ready_ = true;
    int wind_mask_ = 9;          // kept across restarts, as the modem keeps it itself
    uint64_t epoch_ = 0;         // restarts cancel the timers of the life before

    // "+CMGS" dialogue
    std::string cmgs_number_;
    int cmgs_toda_ = 129;
    std::string cmgs_text_;
    bool cmgs_overflow_ = false;
    std::optional<Injection> cmgs_injection_; // the network's answer to this text, when injected
    int next_mr_ = 1;
    int cmgs_pdu_length_ = -1;   // PDU mode: the length "AT+CMGS" announced; -1 in text mode
    int next_concat_ref_ = 1;    // references of the concatenated messages the network delivers

    // incoming messages
    std::deque<Delivery> network_queue_;
    bool ack_pending_ = false;
    uint64_t ack_id_ = 0;
    Delivery ack_delivery_;
    std::vector<std::string> held_reports_;
    int lost_ = 0;
    std::string last_route_;

    // test hooks
    std::vector<Injection> injections_;
    long cut_armed_ = -1;
    double cut_resume_ = -1;

    std::string output_;
    std::vector<Timer> timers_;
    uint64_t next_timer_id_ = 1;

    std::vector<SentMessage> sent_;
    std::vector<std::string> log_;
    int restarts_ = 0;
    int cancelled_ = 0;
};

} // namespace modemsim
