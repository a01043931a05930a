// Sending one SMS in text mode: "AT+CMGS=<number>", the "> " prompt, the
// text and Ctrl-Z, then the network's answer. Three attempts with pauses
// after congestion and error answers, a modem reset when the modem stays
// silent and after the third failure, the counters and the activity lines.
// Also the encodings the modem is switched between, how long texts are cut
// into numbered parts, and the international-dialing digit limit, which is
// read from its file at start-up and replaced by dispatchd's
// "cmd set_international_num_dial" when an administrator changes it.
#define QUILLON_UNIT "send_sms.c"

#include "send_sms.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "activity_log.h"
#include "char_conversion.h"
#include "clock.h"
#include "files.h"
#include "modem_status.h"
#include "modemd_log.h"
#include "parsing.h"
#include "receive_cmt_sms.h"
#include "send_queue.h"
#include "utilities.h"

namespace modemd {

int max_digits = 0;

namespace {

constexpr char escape_character = 27;
constexpr char ctrl_z = 26;
constexpr double dialogue_timeout = 60;
constexpr int quiet_wait_seconds = 30;

struct EncodingRow {
    const char* parameters;
    const char* character_set;
    int single_limit;
    int part_length;
};

constexpr EncodingRow encodings[] = {
    {"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\"", 160, 154},
    {"AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\"", 140, 134},
    {"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\"", 280, 256},
};

bool has_digit(const char* text)
{
    for (; *text != '\0'; ++text)
        if (std::isdigit(static_cast<unsigned char>(*text)))
            return true;
    return false;
}

int decimal_digits(int value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// How many bytes of job text a marker of `count` parts takes at most (the
// marker of the last part is the longest).
int marker_length(int encoding, int count)
{
    const int characters = 4 + 2 * decimal_digits(count);
    return encoding == 2 ? 4 * characters : characters;
}

// The modem was reset in the middle of a send: it came back with its own
// character set and message parameters, but the message in hand still needs
// the encoding it was switched to.
void reset_within_send()
{
    // The initialisation after the reset may put `enctype_current` back to
    // the default as well (a readiness report runs the init strings a
    // second time): the encoding in hand is kept here.
    const int switched = encoding_switch;
    const int encoding = enctype_current;
    resetmodem(ttyfd, default_reset_command);
    line_busy = true;
    if (switched != 0 && encoding != default_encoding) {
        set_sms_encoding(encoding);
        encoding_switch = switched;
    }
}

// The character that mung.conf puts in place of every "+" of a text, or 0.
char mung_character()
{
    char value[32] = {};
    if (quillon::get_config_value(mung_file, "mung_outgoing_sms_plus", value, sizeof value) != 0)
        return 0;
    char* end = nullptr;
    const long code = std::strtol(value, &end, 0);
    // A zero byte would cut the text short: only real characters replace.
    if (end == value || code <= 0 || code > 255)
        return 0;
    return static_cast<char>(code);
}

enum class Wait { found, quiet, timed_out, full, failed };

// Collects what the modem says into `buffer` until `done` is true, the line
// stays quiet, the buffer is full or `deadline` (monotonic seconds) passes.
// Each time the line becomes readable the modem is given a second to finish.
template <typename Done>
Wait collect(char* buffer, int size, double deadline, Done done, int& read_error, bool& wait_error)
{
    std::memset(buffer, 0, static_cast<size_t>(size));
    int filled = 0;
    read_error = 0;
    wait_error = false;
    for (;;) {
        const double remaining = deadline - quillon::monotonic_seconds();
        if (remaining <= 0)
            return Wait::timed_out;
        const int ready = quillon::wait_readable(ttyfd, remaining);
        if (ready == 0)
            return Wait::quiet;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            wait_error = true;
            return Wait::failed;
        }
        quillon::pause_seconds(1);
        const int n = read_tty(ttyfd, buffer + filled, size - filled);
        const int error = errno;
        MODEMD_DIAG("Modem Response: read %d bytes, atcommandresponse:[%s], errno:%d", n, buffer, n < 0 ? error : 0);
        if (n < 0) {
            read_error = error;
            return Wait::failed;
        }
        filled += n;
        if (done(buffer))
            return Wait::found;
        if (size - filled < 2)
            return Wait::full;
        if (quillon::monotonic_seconds() > deadline)
            return Wait::timed_out;
    }
}

// A collected answer into the live log ("RECV"); an empty one (the wait
// found nothing) leaves no line.
void log_answer(const char* answer)
{
    if (answer[0] != '\0')
        log_received(answer);
}

void write_escape()
{
    const char escape = escape_character;
    quillon::write_all(ttyfd, &escape, 1);
}

} // namespace

void read_international_dialing()
{
    std::ifstream file(international_dialing_file);
    if (!file)
        return;
    std::string line;
    while (std::getline(file, line)) {
        // Lines of at most 29 characters are looked at.
        if (line.size() > 29)
            line.resize(29);
        if (line.find("int-dialing=disable") != std::string::npos) {
            max_digits = 0;
            return;
        }
        const auto at = line.find("max-digits");
        if (at != std::string::npos) {
            int value = 0;
            if (std::sscanf(line.c_str() + at, "max-digits=%d", &value) == 1)
                max_digits = value;
            return;
        }
    }
}

void clear_job_state()
{
    job_priority = 0;
    preemption_flag = false;
}

int check_international_number(char* number)
{
    if (number == nullptr)
        return 0;
    char* out = number;
    int digits = 0;
    for (const char* in = number; *in != '\0'; ++in) {
        const auto c = static_cast<unsigned char>(*in);
        if (std::isdigit(c)) {
            *out++ = static_cast<char>(c);
            ++digits;
        } else if (c == '+' && out == number) {
            *out++ = '+';
        }
    }
    *out = '\0';
    return max_digits == 0 || digits <= max_digits ? 1 : 0;
}

int check_send_response(const char* text)
{
    if (text == nullptr)
        return 0;
    update_sim_status(text);
    // Only the modem's own lines count: a message delivered during the send
    // whose text reads "OK" or "ERROR" must not settle the send.
    if (find_report(text, "+CMGS:") != nullptr)
        return 1;
    const int result = final_result(text, nullptr);
    if (result > 0)
        return 1;
    for (const char* congestion : {"+CMS ERROR: 42", "+CMS ERROR: 512", "+CMS ERROR: 513"})
        if (find_report(text, congestion) != nullptr)
            return 4;
    return result < 0 ? 2 : 0;
}

void wait_before_retry(int maxtime, int mintime)
{
    MODEMD_DIAG("Wait before retry. maxtime: %d, mintime: %d", maxtime, mintime);
    const double started = quillon::monotonic_seconds();
    double limit = maxtime;
    for (;;) {
        const double remaining = limit - (quillon::monotonic_seconds() - started);
        if (remaining <= 0)
            break;
        const int ready = quillon::wait_readable(ttyfd, remaining);
        if (ready == 0)
            break;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        MODEMD_DIAG("FD_ISSET(ttyfd:%d)", ttyfd);
        receive_new_sms();
        if (quillon::monotonic_seconds() - started > mintime)
            break;
        // A talking modem: the pause ends once `mintime` has passed.
        limit = mintime;
    }
    MODEMD_DIAG("Actual Time Waited: %d)", static_cast<int>(quillon::monotonic_seconds() - started));
}

int set_sms_encoding(int encoding)
{
    if (encoding < 0 || encoding > 2)
        return -1;
    issue_command_to_modem(encodings[encoding].parameters);
    issue_command_to_modem(encodings[encoding].character_set);
    enctype_current = encoding;
    return 0;
}

bool encoding_limits(int encoding, int& single_limit, int& part_length)
{
    if (encoding < 0 || encoding > 2)
        return false;
    single_limit = encodings[encoding].single_limit;
    part_length = encodings[encoding].part_length;
    return true;
}

SpanPlan plan_spanning(int encoding, std::size_t text_length)
{
    SpanPlan plan;
    int limit = 0;
    int part_length = 0;
    const long length = static_cast<long>(text_length);
    if (!encoding_limits(encoding, limit, part_length) || length <= limit) {
        plan.span_len = static_cast<int>(text_length);
        return plan;
    }
    plan.is_spanned = true;
    plan.span_len = part_length;
    plan.total_span = static_cast<int>((length + part_length - 1) / part_length);
    if (plan.total_span < 10)
        return plan;
    // Ten parts or more: the marker grows by a digit or two, so every part
    // carries that much less text. A shorter part can mean more parts, and
    // more digits in the marker: settle when the count stops growing digits.
    for (;;) {
        const int span = limit - marker_length(encoding, plan.total_span);
        const int count = static_cast<int>((length + span - 1) / span);
        plan.span_len = span;
        if (decimal_digits(count) <= decimal_digits(plan.total_span)) {
            plan.total_span = count;
            return plan;
        }
        plan.total_span = count;
    }
}

std::string part_marker(int encoding, int part, int count)
{
    const std::string digits_of_part = std::to_string(part);
    const std::string digits_of_count = std::to_string(count);
    if (encoding != 2)
        return "(" + digits_of_part + "of" + digits_of_count + ")";
    // UCS-2 as hexadecimal digits: one "003n" per decimal digit.
    auto hex_digits = [](const std::string& decimal) {
        std::string out;
        char unit[8];
        for (const char digit : decimal) {
            std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(static_cast<unsigned char>(digit)));
            out += unit;
        }
        return out;
    };
    return "0028" + hex_digits(digits_of_part) + "006F0066" + hex_digits(digits_of_count) + "0029";
}

std::string build_part(const std::string& text, int encoding, int span_len, int part, int count)
{
    std::string out = part_marker(encoding, part, count);
    if (span_len <= 0 || part < 1)
        return out;
    const std::size_t start = static_cast<std::size_t>(span_len) * static_cast<std::size_t>(part - 1);
    if (start < text.size())
        out += text.substr(start, static_cast<std::size_t>(span_len));
    return out;
}

int sendsms(char* number, char* text)
{
    if (number == nullptr || text == nullptr)
        return 0;
    MODEMD_DIAG("number:[%s]", number);
    if (check_international_number(number) == 0) {
        quillon::write_activity_line(number, "FAILED TO", "faillog",
                                     "International messaging is disabled, message cannot be sent.");
        return 0;
    }
    if (!has_digit(number))
        return 0;

    const char mung = mung_character();
    if (mung != 0 && mung != '+')
        quillon::lame_imitation_tr(text, '+', mung);
    for (char* p = text; *p != '\0'; ++p)
        if (*p == '\r')
            *p = '\n';
    const std::size_t text_length = std::strlen(text);

    const std::string command = std::string("AT+CMGS") + "=" + number;
    line_busy = true;
    int retryCount = 0;

    char prompt[response_size];
    char atcommandresponse[response_size];
    int read_error = 0;
    bool wait_error = false;

    while (retryCount < 3) {
        ++retryCount;
        if (!allow_send) {
            line_busy = false;
            return -1;
        }

        MODEMD_DIAG("Send Command to Modem: %s", command.c_str());
        if (write_command(ttyfd, command.c_str()) != 0) {
            line_busy = false;
            return 0;
        }
        // Nothing the modem says is taken for a delivered message until the
        // dialogue is past the prompt.
        cmt_allowed = false;
        log_sent(command.c_str());

        // The prompt.
        const double command_written = quillon::monotonic_seconds();
        quillon::pause_seconds(1);
        const Wait prompt_wait =
            collect(prompt, response_size, command_written + dialogue_timeout,
                    [](const char* collected) { return std::strchr(collected, '>') != nullptr; }, read_error,
                    wait_error);
        if (prompt_wait == Wait::failed) {
            line_busy = false;
            write_escape();
            cmt_allowed = true;
            return 0;
        }
        if (prompt_wait == Wait::full)
            MODEMD_DIAG("Buffer filled while waiting for > response [%s]", prompt);
        if (prompt_wait == Wait::timed_out)
            MODEMD_DIAG("Timed out waiting for > response");

        if (prompt_wait != Wait::found) {
            MODEMD_DIAG("No > response received from modem, abort send and retry. Received Response: [%s]", prompt);
            write_escape();
            cmt_allowed = true;
            if (prompt[0] == '\0') {
                MODEMD_DIAG("No response from modem, calling resetmodem(ttyfd:%d)", ttyfd);
                reset_within_send();
            } else {
                check_response_for_events(prompt);
                log_received(prompt);
            }
            wait_for_any_CMT(quiet_wait_seconds);
            continue;
        }

        // The text, converted to the modem's PC character set for encoding 0.
        log_received(prompt);
        bool wrote = true;
        if (enctype_current == 0) {
            std::string converted(text_length + 1, '\0');
            Iso2Pcc(text, text_length, converted.data());
            MODEMD_DIAG("Sent to modem(op): %s", converted.c_str());
            wrote = quillon::write_all(ttyfd, converted.data(), text_length);
        } else {
            MODEMD_DIAG("Sent to modem: %s", text);
            wrote = quillon::write_all(ttyfd, text, text_length);
        }
        const char end_of_text = ctrl_z;
        wrote = quillon::write_all(ttyfd, &end_of_text, 1) && wrote;
        cmt_allowed = true;
        if (!wrote) {
            check_response_for_events(prompt);
            line_busy = false;
            return 0;
        }
        log_sent(text);
        MODEMD_DEBUG("Sent atcommand:[%s] sms_text:[%s]", command.c_str(), text);

        // The network's answer.
        const double text_written = quillon::monotonic_seconds();
        quillon::pause_seconds(1);
        int checkresp_code = 0;
        const Wait answer_wait = collect(
            atcommandresponse, response_size, text_written + dialogue_timeout,
            [&](const char* collected) {
                checkresp_code = check_send_response(collected);
                return checkresp_code != 0;
            },
            read_error, wait_error);
        if (answer_wait == Wait::failed) {
            if (wait_error)
                MODEMD_DIAG("Error waiting on select");
            else
                MODEMD_DIAG("Error reading tty: [%s]", std::strerror(read_error));
            check_response_for_events(prompt);
            log_answer(atcommandresponse);
            check_response_for_events(atcommandresponse);
            line_busy = false;
            return 0;
        }
        if (answer_wait == Wait::quiet) {
            MODEMD_DIAG("calling resetmodem(ttyfd:%d) because select returned 0", ttyfd);
            reset_within_send();
            std::memset(atcommandresponse, 0, sizeof atcommandresponse);
            checkresp_code = 0;
        }
        if (answer_wait == Wait::full)
            MODEMD_DIAG("Buffer full while waiting for +CMGS: [%s]", atcommandresponse);
        if (answer_wait == Wait::timed_out)
            MODEMD_DIAG("Timed out waiting for response");

        // The answer is logged once, before the event check, whatever it
        // says: a delivered message in it is logged by nobody else.
        check_response_for_events(prompt);
        log_answer(atcommandresponse);
        check_response_for_events(atcommandresponse);

        if (checkresp_code == 0) {
            MODEMD_DIAG("Failed to receive +CMGS: response: [%s]", atcommandresponse);
            wait_for_any_CMT(quiet_wait_seconds);
            continue;
        }

        MODEMD_DEBUG("Received atcommandresponse:[%s]", atcommandresponse);
        MODEMD_DEBUG("checkresp_code:%d", checkresp_code);
        MODEMD_DIAG("checkresp_code:%d", checkresp_code);

        if (checkresp_code == 1) {
            ++sent_count;
            smsCount = smsCount + 1;
            quillon::write_activity_line(number, "SENT TO", "sentlog", text);
            MODEMD_DIAG("Received a successful response for +CMGS");
            line_busy = false;
            return 1;
        }
        if (checkresp_code == 4) {
            if (!allow_send) {
                line_busy = false;
                return -1;
            }
            std::memset(prompt, 0, sizeof prompt);
            wait_before_retry(30, 15);
            continue;
        }
        // An error answer.
        if (retryCount == 3) {
            MODEMD_DIAG("calling resetmodem(ttyfd:%d) because retryCount is 3. We received an Error response", ttyfd);
            break;
        }
        if (!allow_send) {
            line_busy = false;
            return -1;
        }
        std::memset(prompt, 0, sizeof prompt);
        wait_before_retry(30, 10);
    }

    quillon::write_activity_line(number, "FAILED TO", "faillog", text);
    ++fail_count;
    line_busy = false;
    MODEMD_DIAG("calling resetmodem(ttyfd:%d) because retryCount is 3", ttyfd);
    resetmodem(ttyfd, default_reset_command);
    return 0;
}

} // namespace modemd
