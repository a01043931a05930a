// Modem initialisation, events and status. A reset does not make the modem
// ready by itself: the modem reports readiness ("+WIND: 4") after its
// restart, the initialisation waits for that report before its second
// command, and the report is what allows sending again. Signal handlers of
// this unit only count a tick or write the statistics file with
// async-signal-safe calls; everything else happens in the loop.

#include "modem_status.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "clock.h"
#include "modemd_log.h"
#include "parsing.h"
#include "process_loop.h"
#include "receive_cmt_sms.h"
#include "receive_stored_sms.h"
#include "send_queue.h"
#include "send_sms.h"
#include "signal_handlers.h"
#include "unit_paths.h"
#include "utilities.h"

namespace modemd {

volatile sig_atomic_t smsCount = 0;
volatile sig_atomic_t send_rate = 0;
volatile sig_atomic_t recv_rate = 0;

template <std::size_t Limit>
void SignalSafeText<Limit>::set(const char* text)
{
    const int next = current_ == 0 ? 1 : 0;
    char* slot = slots_[next];
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i < Limit; ++i)
        slot[i] = text[i];
    slot[i] = '\0';
    current_ = next;
}

template class SignalSafeText<sig_val_limit>;
template class SignalSafeText<sim_status_limit>;

SignalSafeText<sig_val_limit> sigVal;
SignalSafeText<sim_status_limit> sim_status;

namespace {

std::string query_command = default_signal_query;
volatile char* modem_ready_byte = nullptr;

// Signals arrive between statements; the loop takes the ticks from here.
volatile sig_atomic_t pending_ticks = 0;

// Statistics file paths, fixed before the SIGUSR1 handler is installed.
char stats_path[64] = {};
char stats_temp_path[80] = {};

// Initialisation triggered by a readiness report runs exchanges that can
// themselves bring another readiness report; that one is noted and served
// by the running initialisation instead of nesting a second one.
bool init_running = false;
bool init_again = false;

struct StatusInit {
    StatusInit()
    {
        sigVal.set("0");
        sim_status.set("Disabled - No SIM");
    }
} status_init;

} // namespace

const std::string& signal_query_command() { return query_command; }

bool set_signal_query_command(const std::string& command)
{
    if (command.empty() || command.size() > signal_query_limit || command.find('+') == std::string::npos)
        return false;
    query_command = command;
    return true;
}

void attach_modem_ready_byte(volatile char* byte) { modem_ready_byte = byte; }

void set_modem_ready(char value)
{
    if (modem_ready_byte != nullptr)
        *modem_ready_byte = value;
}

char modem_ready_value() { return modem_ready_byte != nullptr ? *modem_ready_byte : '\0'; }

std::string initstrings_path(int index)
{
    char path[64];
    std::snprintf(path, sizeof path, quillon::kModemSettingsFormat, index);
    return path;
}

void resetmodem(ModemSession& session, const char* command)
{
    std::optional<LineClaim> claim(std::in_place, session);
    if (command == nullptr || *command == '\0')
        command = default_reset_command;
    for (;;) {
        issue_command_to_modem(session, command);
        // The serial driver's reset request (a modem power or reset line on
        // the appliance); a line without it fails the request, which is only
        // logged.
        const int reset = ioctl(session.line.fd, 0x545F, 0);
        log_sent(reset < 0 ? "Modem Reset unsuccessful" : "Modem Reset successful");
        quillon::pause_seconds(3);
        if (init_modem(session) != -1)
            break;
    }
    set_modem_ready('1');
    check_store_location(session);
    issue_user_init_strings(session);
    claim.reset();
    process_rec_unread(session);
}

namespace {

// "IND: 4" on a line of the modem's own: a report whose "+W" the read
// before took counts too, a message text saying so does not.
bool holds_readiness_report(const char* text)
{
    for (const std::string_view line : report_lines(text))
        if (line.find("IND: 4") != std::string_view::npos)
            return true;
    return false;
}

// Up to 21 reads, 20 seconds apart while the modem is silent, until the
// readiness report comes (at most 7 minutes; then the commands go on).
void wait_for_readiness(ModemSession& session)
{
    const int fd = session.line.fd;
    char buffer[response_size];
    for (int round = 0; round < 21; ++round) {
        const int n = read_tty(fd, buffer, sizeof buffer);
        if (n > 0) {
            log_received(buffer);
            check_response_for_events(session, buffer);
            if (holds_readiness_report(buffer))
                return;
            continue;
        }
        quillon::pause_seconds(20);
    }
}

} // namespace

int init_modem(ModemSession& session)
{
    const int fd = session.line.fd;
    MODEMD_DEBUG("%s(ttyfd:%d)", __func__, fd);
    char buffer[response_size];
    int failures = 0;
    for (int i = 0; i < init_command_count;) {
        if (i == 1)
            wait_for_readiness(session);
        const char* command = init_commands[i];
        const int written = write_command(fd, command);
        MODEMD_DEBUG("Sent at_commands[%d]:[%s]", i, command);
        log_sent(command);
        bool answered = false;
        if (written == 0) {
            quillon::pause_seconds(3);
            if (read_tty(fd, buffer, sizeof buffer) > 0) {
                log_received(buffer);
                check_response_for_events(session, buffer);
                // A final OK of the modem's own, not one inside a text.
                if (final_result(buffer, nullptr) > 0) {
                    MODEMD_DEBUG("modem response:[%s]", buffer);
                    answered = true;
                }
            }
        }
        if (answered) {
            ++i;
            continue;
        }
        if (++failures >= 3)
            return -1;
        quillon::pause_seconds(3);
    }
    return 1;
}

int issue_init_commands(ModemSession& session)
{
    if (init_running) {
        init_again = true;
        return 0;
    }
    init_running = true;
    int result = 0;
    do {
        init_again = false;
        MODEMD_DIAG("init command[%s]", init_commands[6]);
        MODEMD_DIAG("Sending init commands");
        for (const char* command : init_commands)
            if (issue_command_and_wait_for_OK(session, command) != 0)
                result = -1;
        check_store_location(session);
        issue_user_init_strings(session);
    } while (init_again);
    init_running = false;
    return result;
}

void issue_user_init_strings(ModemSession& session)
{
    std::ifstream file(initstrings_path(session.modem_index));
    if (!file)
        return;
    std::string line;
    char response[response_size];
    while (std::getline(file, line)) {
        // Lines are read 126 characters at most; the rest of a longer one is dropped.
        if (line.size() > 126)
            line.resize(126);
        if (line.find("initstring") == std::string::npos)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        // The value with its line end must be at least 2 characters.
        if (value.size() + 1 < 2)
            continue;
        const std::string with_end = value + "\n";
        if (with_end == "AT+CSCS=\"GSM\"\n")
            session.status.default_encoding = 1;
        else if (with_end == "AT+CSCS=\"PCCP437\"\n")
            session.status.default_encoding = 0;
        else if (with_end == "AT+CSCS=\"HEX\"\n")
            session.status.default_encoding = 2;
        // One command per line: nothing after a line end may reach the modem.
        value = value.substr(0, value.find('\r'));
        value = value.substr(0, value.find('\n'));
        write_command(session.line.fd, value.c_str());
        log_sent(value.c_str());
        quillon::pause_seconds(2);
        if (read_tty(session.line.fd, response, sizeof response) > 0) {
            log_received(response);
            check_response_for_events(session, response);
        }
    }
    if (session.status.encoding_switch == 0)
        session.status.enctype_current = session.status.default_encoding;
    session.status.encoding_switch = 0;
}

namespace {

// A SIM report takes the modem out of service and starts the watchdog's
// interval.
void disable_modem(ModemSession& session, const char* report, const char* status)
{
    MODEMD_DIAG("Received a %s. Disabling the modem.", report);
    set_modem_ready('0');
    sim_status.set(status);
    session.status.last_disable_time = wall_clock_seconds();
    session.status.allow_send = false;
}

} // namespace

void update_sim_status(ModemSession& session, const char* text)
{
    if (text == nullptr)
        return;
    // Only the modem's own lines: a message whose text reads "+WIND: 0"
    // must not take the modem out of service.
    if (find_report(text, "+WIND: 0") != nullptr)
        disable_modem(session, "+WIND: 0", "Disabled - No SIM");
    if (find_report(text, "+WIND: 1") != nullptr)
        disable_modem(session, "+WIND: 1", "Disabled - SIM Inactive");
    if (find_report(text, "+WIND: 4") != nullptr) {
        MODEMD_DIAG("Received a %s. Enabling the modem.", "+WIND: 4");
        set_modem_ready('1');
        sim_status.set("Enabled");
        session.status.allow_send = true;
        issue_init_commands(session);
        request_first_job(session);
    }
}

namespace {

// The number two characters after the first ":" of the answer line that
// holds `part` ("+CSQ: 20,0"); a message text is no answer.
bool parse_signal_value(const char* answer, const char* part, int& value)
{
    for (const std::string_view line : report_lines(answer)) {
        if (line.find(part) == std::string_view::npos)
            continue;
        const std::string own(line);
        const char* colon = std::strchr(own.c_str(), ':');
        if (colon == nullptr || colon[1] == '\0')
            return false;
        char rest[response_size];
        return std::sscanf(colon + 2, "%d,%2047s", &value, rest) >= 1;
    }
    return false;
}

} // namespace

void update_signal_strength(ModemSession& session)
{
    const int fd = session.line.fd;
    MODEMD_DIAG("Update signal strength");
    receive_new_sms(session);
    if (write_command(fd, query_command.c_str()) != 0)
        return;
    quillon::pause_seconds(1);
    char answer[response_size];
    if (read_tty(fd, answer, sizeof answer) <= 0)
        return;
    log_received(answer);
    const auto plus = query_command.find('+');
    if (plus != std::string::npos) {
        int value = 0;
        if (parse_signal_value(answer, query_command.c_str() + plus, value)) {
            toggle_gpio_pins(value);
            sigVal.set(std::to_string(value).c_str());
        }
    }
    check_response_for_events(session, answer);
}

bool led_lit(int pin_slot, int strength)
{
    return strength > led_lower_limits[pin_slot] && strength < led_upper_limit;
}

int toggle_gpio_pins(int strength)
{
    const int fd = open(led_device, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        MODEMD_DIAG("Unable to open LED device");
        return 0;
    }
    static constexpr const char* pin_names[3] = {"SEVEN", "EIGHT", "NINE"};
    for (int slot = 0; slot < 3; ++slot) {
        const bool on = led_lit(slot, strength);
        if (ioctl(fd, on ? led_on_request : led_off_request, static_cast<unsigned long>(led_pins[slot])) < 0)
            std::fprintf(stderr, "GPIO %s set to %s Failed\n", pin_names[slot], on ? "ON" : "OFF");
    }
    close(fd);
    return 1;
}

void start_sig_strength_Timer()
{
    MODEMD_DIAG("Starting Signal Strength Timer");
    quillon::install_signal_handler(SIGALRM, signal_strength_timer_handler, 0);
    quillon::set_interval_timer(timer_first_seconds, timer_interval_seconds);
}

void signal_strength_timer_handler(int)
{
    pending_ticks = pending_ticks + 1;
}

void service_timer_ticks(ModemSession& session)
{
    while (pending_ticks > 0) {
        pending_ticks = pending_ticks - 1;
        MODEMD_DIAG("Signal Strength Handler");
        session.counters.tick_counter += 2;
        sendquenode node;
        clear_sendquenode(node);
        node.filename = signal_strength_job;
        add_to_send_queue(node);
        // The ninth tick (about 19 minutes after start) and every tenth after it.
        if (session.counters.tick_counter % 20 == 0)
            session.status.check_stored_pending = true;
        send_rate = session.counters.sent_count / 2;
        recv_rate = session.counters.recv_count / 2;
        session.counters.fail_count = 0;
        session.counters.recv_count = 0;
        session.counters.sent_count = 0;
    }
}

namespace {

// Async-signal-safe text building for the statistics handler.
struct StackText {
    char data[320];
    std::size_t length = 0;

    void add(const char* text)
    {
        for (; *text != '\0' && length + 1 < sizeof data; ++text)
            data[length++] = *text;
    }
    void add_number(long value)
    {
        char digits[24];
        std::size_t n = 0;
        const bool negative = value < 0;
        unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 && n < sizeof digits);
        if (negative && length + 1 < sizeof data)
            data[length++] = '-';
        while (n > 0 && length + 1 < sizeof data)
            data[length++] = digits[--n];
    }
};

} // namespace

void prepare_stats_file(int index)
{
    std::snprintf(stats_path, sizeof stats_path, "/var/run/sms_stats_modem%d", index);
    std::snprintf(stats_temp_path, sizeof stats_temp_path, "/var/run/.sms_stats_modem%d.tmp", index);
}

void write_stats_file(int)
{
    if (stats_path[0] == '\0')
        return;
    const int saved_errno = errno;
    StackText text;
    text.add("sigVal=");
    text.add(sigVal.get());
    text.add("\nsmsCount=");
    text.add_number(smsCount);
    text.add("\nsend_rate=");
    text.add_number(send_rate);
    text.add("\nrecv_rate=");
    text.add_number(recv_rate);
    text.add("\nsim_status=");
    text.add(sim_status.get());
    text.add("\n");
    // The pages read the file a second after the signal: it is written
    // beside its place and moved over it, so they never see half of it.
    const int fd = open(stats_temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::size_t done = 0;
        bool ok = true;
        while (done < text.length) {
            const ssize_t n = write(fd, text.data + done, text.length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        if (!ok || rename(stats_temp_path, stats_path) != 0)
            unlink(stats_temp_path);
    }
    errno = saved_errno;
}

void install_stats_handler()
{
    quillon::install_signal_handler(SIGUSR1, write_stats_file, SA_RESTART);
}

void read_stats_file(int index)
{
    char path[64];
    std::snprintf(path, sizeof path, "/var/run/sms_stats_modem%d", index);
    char value[sig_val_limit + 1];
    if (quillon::get_config_value(path, "sigVal", value, sizeof value) == 0)
        sigVal.set(value);
    if (quillon::get_config_value(path, "smsCount", value, sizeof value) == 0)
        smsCount = std::atoi(value);
    if (quillon::get_config_value(path, "send_rate", value, sizeof value) == 0)
        send_rate = std::atoi(value);
    if (quillon::get_config_value(path, "recv_rate", value, sizeof value) == 0)
        recv_rate = std::atoi(value);
    char status[sim_status_limit + 1];
    if (quillon::get_config_value(path, "sim_status", status, sizeof status) == 0)
        sim_status.set(status);
}

void send_timesettings_loopback(ModemSession& session)
{
    char number[51] = {};
    const std::string settings = initstrings_path(session.modem_index);
    if (quillon::get_config_value(settings.c_str(), "sim_number", number, sizeof number) != 0)
        return;
    bool has_digit = false;
    for (const char* p = number; *p != '\0'; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p)))
            has_digit = true;
    if (!has_digit)
        return;
    if (session.status.default_encoding != 0) {
        session.status.enctype_current = 0;
        issue_command_to_modem(session, "AT+CSMP=1,167,0,0");
        session.status.encoding_switch = 1;
        issue_command_to_modem(session, "AT+CSCS=\"PCCP437\"");
    }
    char text[] = "TIMESETTINGS_LOOP_BACK_MSG";
    sendsms(session, number, text);
    if (session.status.default_encoding == 1) {
        issue_command_to_modem(session, "AT+CSMP=1,167,0,4");
        session.status.encoding_switch = 0;
        issue_command_to_modem(session, "AT+CSCS=\"GSM\"");
    } else if (session.status.default_encoding == 2) {
        issue_command_to_modem(session, "AT+CSMP=1,167,0,8");
        session.status.encoding_switch = 0;
        issue_command_to_modem(session, "AT+CSCS=\"HEX\"");
    }
}

} // namespace modemd
