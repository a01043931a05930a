// Bringing the modem into the state the rest of the modem process relies on
// and keeping track of its health: reset and the fixed initialisation list,
// the modem's own init strings, the SIM and readiness reports, the signal
// strength with its three LEDs, the send and receive rates, and the
// per-modem statistics file that the web pages read. Changes the session's
// status (readiness, encodings) and counters; owns what the statistics
// handler reads (SIM state, signal strength, rates), the timer's ticks and
// the signal-strength query command.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include "modem_session.h"

namespace modemd {

// The fixed initialisation list, in the order it is sent.
inline constexpr const char* init_commands[] = {
    "ATE0",      "AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1",
    "AT+WUSS=1", "AT+CSMS=1", "AT+WIND=9", "AT+CNMI=2,2,0,0,0",
};
inline constexpr int init_command_count = 8;

inline constexpr const char* default_reset_command = "AT+CFUN=0";
inline constexpr const char* reregister_reset_command = "AT+CFUN=1";
inline constexpr const char* default_signal_query = "AT+CSQ";
inline constexpr std::size_t signal_query_limit = 49;
inline constexpr std::size_t sig_val_limit = 99;
inline constexpr std::size_t sim_status_limit = 29;

inline constexpr const char* led_device = "/dev/ledman";
inline constexpr unsigned long led_on_request = 2;
inline constexpr unsigned long led_off_request = 3;
inline constexpr int led_pins[3] = {7, 8, 9};
inline constexpr int led_lower_limits[3] = {6, 14, 23};
inline constexpr int led_upper_limit = 50;

// Interval timer: first tick after 180 seconds, then every 120.
inline constexpr double timer_first_seconds = 180;
inline constexpr double timer_interval_seconds = 120;

// What the statistics file shows. The statistics handler (SIGUSR1) reads
// these, and a handler cannot be handed the session: so they are the only
// values of the modem process kept outside it, here beside the handler that
// reads them and is installed by this unit. The loop writes them; a handler
// may only see whole values, hence sig_atomic_t and SignalSafeText.
extern volatile sig_atomic_t smsCount;
extern volatile sig_atomic_t send_rate;
extern volatile sig_atomic_t recv_rate;

// Texts that the statistics handler reads while the loop may be changing
// them: set() fills the slot the handler is not looking at, then flips.
template <std::size_t Limit>
class SignalSafeText {
public:
    void set(const char* text);
    const char* get() const { return slots_[current_]; }

private:
    char slots_[2][Limit + 1] = {};
    volatile sig_atomic_t current_ = 0;
};

extern SignalSafeText<sig_val_limit> sigVal;
extern SignalSafeText<sim_status_limit> sim_status;

// The signal-strength query command ("AT+CSQ" until changed).
const std::string& signal_query_command();
// Takes a new query command; false (and the old one kept) when it is empty,
// longer than 49 characters or has no "+".
bool set_signal_query_command(const std::string& command);

// The `modem_ready` byte of this modem in shared memory (attached by the
// process at start-up; nothing is written before that).
void attach_modem_ready_byte(volatile char* byte);
void set_modem_ready(char value);
char modem_ready_value();

void resetmodem(ModemSession& session, const char* command);
int init_modem(ModemSession& session);
int issue_init_commands(ModemSession& session);
void issue_user_init_strings(ModemSession& session);
void update_sim_status(ModemSession& session, const char* text);
void update_signal_strength(ModemSession& session);
int toggle_gpio_pins(int strength);
// Which of the pins 7, 8, 9 a strength lights.
bool led_lit(int pin_slot, int strength);

void start_sig_strength_Timer();
// SIGALRM: only counts the tick; the loop does the work in
// service_timer_ticks.
void signal_strength_timer_handler(int signal);
// The work of every tick counted since the last call: queue the signal
// strength request, ask for the stored messages every tenth tick, update
// the rates.
void service_timer_ticks(ModemSession& session);
// SIGUSR1: writes the statistics file with async-signal-safe calls only.
void write_stats_file(int signal);
// Installs write_stats_file for SIGUSR1 (after prepare_stats_file).
void install_stats_handler();
void read_stats_file(int index);
// Fixes the statistics file's paths for the handler (before it is installed).
void prepare_stats_file(int index);
void send_timesettings_loopback(ModemSession& session);

// The path of the modem's init-strings file.
std::string initstrings_path(int index);

} // namespace modemd
