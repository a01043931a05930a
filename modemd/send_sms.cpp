// Sending one SMS in text mode: "AT+CMGS=<number>", the "> " prompt, the
// text and Ctrl-Z, then the network's answer. Three attempts with pauses
// after congestion and error answers, a modem reset when the modem stays
// silent and after the third failure, the counters and the activity lines.
// Also the encodings the modem is switched between, how long texts are cut
// into numbered parts, and the international-dialing digit limit, which is
// read from its file at start-up and replaced by dispatchd's
// "cmd set_international_num_dial" when an administrator changes it.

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
void reset_within_send(ModemSession& session)
{
    // The initialisation after the reset may put `enctype_current` back to
    // the default as well (a readiness report runs the init strings a
    // second time): the encoding in hand is kept here.
    const int switched = session.status.encoding_switch;
    const int encoding = session.status.enctype_current;
    resetmodem(session, default_reset_command);
    if (switched != 0 && encoding != session.status.default_encoding) {
        set_sms_encoding(session, encoding);
        session.status.encoding_switch = switched;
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
Wait collect(int fd, char* buffer, int size, double deadline, Done done, int& read_error, bool& wait_error)
{
    std::memset(buffer, 0, static_cast<size_t>(size));
    int filled = 0;
    read_error = 0;
    wait_error = false;
    for (;;) {
        const double remaining = deadline - quillon::monotonic_seconds();
        if (remaining <= 0)
            return Wait::timed_out;
        const int ready = quillon::wait_readable(fd, remaining);
        if (ready == 0)
            return Wait::quiet;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            wait_error = true;
            return Wait::failed;
        }
        quillon::pause_seconds(1);
        const int n = read_tty(fd, buffer + filled, size - filled);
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

void write_escape(int fd)
{
    const char escape = escape_character;
    quillon::write_all(fd, &escape, 1);
}

} // namespace

void read_international_dialing(ModemSession& session)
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
            session.status.max_digits = 0;
            return;
        }
        const auto at = line.find("max-digits");
        if (at != std::string::npos) {
            int value = 0;
            if (std::sscanf(line.c_str() + at, "max-digits=%d", &value) == 1)
                session.status.max_digits = value;
            return;
        }
    }
}

void clear_job_state(ModemSession& session)
{
    session.status.job_priority = 0;
    session.status.preemption_flag = false;
}

int check_international_number(const ModemSession& session, char* number)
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
    return session.status.max_digits == 0 || digits <= session.status.max_digits ? 1 : 0;
}

int check_send_response(ModemSession& session, const char* text)
{
    if (text == nullptr)
        return 0;
    update_sim_status(session, text);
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

void wait_before_retry(ModemSession& session, int maxtime, int mintime)
{
    MODEMD_DIAG("Wait before retry. maxtime: %d, mintime: %d", maxtime, mintime);
    const double started = quillon::monotonic_seconds();
    double limit = maxtime;
    for (;;) {
        const double remaining = limit - (quillon::monotonic_seconds() - started);
        if (remaining <= 0)
            break;
        const int ready = quillon::wait_readable(session.line.fd, remaining);
        if (ready == 0)
            break;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        MODEMD_DIAG("FD_ISSET(ttyfd:%d)", session.line.fd);
        receive_new_sms(session);
        if (quillon::monotonic_seconds() - started > mintime)
            break;
        // A talking modem: the pause ends once `mintime` has passed.
        limit = mintime;
    }
    MODEMD_DIAG("Actual Time Waited: %d)", static_cast<int>(quillon::monotonic_seconds() - started));
}

int set_sms_encoding(ModemSession& session, int encoding)
{
    if (encoding < 0 || encoding > 2)
        return -1;
    issue_command_to_modem(session, encodings[encoding].parameters);
    issue_command_to_modem(session, encodings[encoding].character_set);
    session.status.enctype_current = encoding;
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

namespace {

// One "+CMGS" dialogue as it goes: the command, the number and the text.
struct Dialogue {
    std::string command;
    const char* number;
    char* text;
    std::size_t text_length;
};

// How one attempt of the dialogue ended.
enum class Attempt {
    sent,      // the network took the message
    abandoned, // the line failed: the send ends, not counted as failed
    not_ready, // the modem stopped being ready: the message is held
    retry,     // no answer or an answer to try again after
    failed,    // an error answer on the last attempt
};

// A number the send may go to: stripped to its "+" and digits, within the
// digit limit (else an activity line says why), with at least one digit.
bool number_allowed(const ModemSession& session, char* number)
{
    MODEMD_DIAG("number:[%s]", number);
    if (check_international_number(session, number) == 0) {
        quillon::write_activity_line(number, "FAILED TO", "faillog",
                                     "International messaging is disabled, message cannot be sent.");
        return false;
    }
    return has_digit(number);
}

// The plus-sign replacement of mung.conf, and carriage returns to line feeds.
void prepare_text(char* text)
{
    const char mung = mung_character();
    if (mung != 0 && mung != '+')
        quillon::lame_imitation_tr(text, '+', mung);
    for (char* p = text; *p != '\0'; ++p)
        if (*p == '\r')
            *p = '\n';
}

enum class Prompt { found, missing, abandoned };

// Writes the command and waits for the "> " prompt. Without one the
// dialogue is escaped and the modem given time to say what it has (or is
// reset when it said nothing).
Prompt ask_for_prompt(ModemSession& session, const Dialogue& dialogue, char* prompt)
{
    const int fd = session.line.fd;
    MODEMD_DIAG("Send Command to Modem: %s", dialogue.command.c_str());
    if (write_command(fd, dialogue.command.c_str()) != 0)
        return Prompt::abandoned;
    // Nothing the modem says is taken for a delivered message until the
    // dialogue is past the prompt.
    session.status.cmt_allowed = false;
    log_sent(dialogue.command.c_str());

    const double command_written = quillon::monotonic_seconds();
    quillon::pause_seconds(1);
    int read_error = 0;
    bool wait_error = false;
    const Wait wait =
        collect(fd, prompt, response_size, command_written + dialogue_timeout,
                [](const char* collected) { return std::strchr(collected, '>') != nullptr; }, read_error, wait_error);
    if (wait == Wait::found)
        return Prompt::found;
    if (wait == Wait::failed) {
        write_escape(fd);
        session.status.cmt_allowed = true;
        return Prompt::abandoned;
    }
    if (wait == Wait::full)
        MODEMD_DIAG("Buffer filled while waiting for > response [%s]", prompt);
    if (wait == Wait::timed_out)
        MODEMD_DIAG("Timed out waiting for > response");
    MODEMD_DIAG("No > response received from modem, abort send and retry. Received Response: [%s]", prompt);
    write_escape(fd);
    session.status.cmt_allowed = true;
    if (prompt[0] == '\0') {
        MODEMD_DIAG("No response from modem, calling resetmodem(ttyfd:%d)", fd);
        reset_within_send(session);
    } else {
        check_response_for_events(session, prompt);
        log_received(prompt);
    }
    wait_for_any_CMT(session, quiet_wait_seconds);
    return Prompt::missing;
}

// Writes the text behind the prompt, converted to the modem's PC character
// set for encoding 0, and Ctrl-Z. False when the line took it not whole.
bool write_text(ModemSession& session, const Dialogue& dialogue, const char* prompt)
{
    const int fd = session.line.fd;
    log_received(prompt);
    bool wrote = true;
    if (session.status.enctype_current == 0) {
        std::string converted(dialogue.text_length + 1, '\0');
        Iso2Pcc(dialogue.text, dialogue.text_length, converted.data());
        MODEMD_DIAG("Sent to modem(op): %s", converted.c_str());
        wrote = quillon::write_all(fd, converted.data(), dialogue.text_length);
    } else {
        MODEMD_DIAG("Sent to modem: %s", dialogue.text);
        wrote = quillon::write_all(fd, dialogue.text, dialogue.text_length);
    }
    const char end_of_text = ctrl_z;
    wrote = quillon::write_all(fd, &end_of_text, 1) && wrote;
    session.status.cmt_allowed = true;
    if (!wrote) {
        check_response_for_events(session, prompt);
        return false;
    }
    log_sent(dialogue.text);
    MODEMD_DEBUG("Sent atcommand:[%s] sms_text:[%s]", dialogue.command.c_str(), dialogue.text);
    return true;
}

// Waits for the network's answer and acts on what came with it: the code of
// check_send_response (0 none), or -1 when the line failed.
int await_answer(ModemSession& session, const char* prompt, char* answer)
{
    const int fd = session.line.fd;
    const double text_written = quillon::monotonic_seconds();
    quillon::pause_seconds(1);
    int code = 0;
    int read_error = 0;
    bool wait_error = false;
    const Wait wait = collect(
        fd, answer, response_size, text_written + dialogue_timeout,
        [&](const char* collected) {
            code = check_send_response(session, collected);
            return code != 0;
        },
        read_error, wait_error);
    if (wait == Wait::failed) {
        if (wait_error)
            MODEMD_DIAG("Error waiting on select");
        else
            MODEMD_DIAG("Error reading tty: [%s]", std::strerror(read_error));
        check_response_for_events(session, prompt);
        log_answer(answer);
        check_response_for_events(session, answer);
        return -1;
    }
    if (wait == Wait::quiet) {
        MODEMD_DIAG("calling resetmodem(ttyfd:%d) because select returned 0", fd);
        reset_within_send(session);
        std::memset(answer, 0, response_size);
        code = 0;
    }
    if (wait == Wait::full)
        MODEMD_DIAG("Buffer full while waiting for +CMGS: [%s]", answer);
    if (wait == Wait::timed_out)
        MODEMD_DIAG("Timed out waiting for response");

    // The answer is logged once, before the event check, whatever it
    // says: a delivered message in it is logged by nobody else.
    check_response_for_events(session, prompt);
    log_answer(answer);
    check_response_for_events(session, answer);
    return code;
}

// What the answer's code means for the send: counted and logged when sent,
// a pause before the next attempt after congestion or an error.
Attempt settle(ModemSession& session, const Dialogue& dialogue, int code, const char* answer, bool last)
{
    if (code == 0) {
        MODEMD_DIAG("Failed to receive +CMGS: response: [%s]", answer);
        wait_for_any_CMT(session, quiet_wait_seconds);
        return Attempt::retry;
    }
    MODEMD_DEBUG("Received atcommandresponse:[%s]", answer);
    MODEMD_DEBUG("checkresp_code:%d", code);
    MODEMD_DIAG("checkresp_code:%d", code);
    if (code == 1) {
        ++session.counters.sent_count;
        smsCount = smsCount + 1;
        quillon::write_activity_line(dialogue.number, "SENT TO", "sentlog", dialogue.text);
        MODEMD_DIAG("Received a successful response for +CMGS");
        return Attempt::sent;
    }
    if (code == 4) {
        if (!session.status.allow_send)
            return Attempt::not_ready;
        wait_before_retry(session, 30, 15);
        return Attempt::retry;
    }
    // An error answer.
    if (last) {
        MODEMD_DIAG("calling resetmodem(ttyfd:%d) because retryCount is 3. We received an Error response",
                    session.line.fd);
        return Attempt::failed;
    }
    if (!session.status.allow_send)
        return Attempt::not_ready;
    wait_before_retry(session, 30, 10);
    return Attempt::retry;
}

Attempt send_attempt(ModemSession& session, const Dialogue& dialogue, bool last)
{
    if (!session.status.allow_send)
        return Attempt::not_ready;
    char prompt[response_size];
    switch (ask_for_prompt(session, dialogue, prompt)) {
    case Prompt::abandoned: return Attempt::abandoned;
    case Prompt::missing: return Attempt::retry;
    case Prompt::found: break;
    }
    if (!write_text(session, dialogue, prompt))
        return Attempt::abandoned;
    char answer[response_size];
    const int code = await_answer(session, prompt, answer);
    if (code < 0)
        return Attempt::abandoned;
    return settle(session, dialogue, code, answer, last);
}

constexpr int send_attempts = 3;

} // namespace

int sendsms(ModemSession& session, char* number, char* text)
{
    if (number == nullptr || text == nullptr || !number_allowed(session, number))
        return 0;
    prepare_text(text);
    const Dialogue dialogue{std::string("AT+CMGS") + "=" + number, number, text, std::strlen(text)};
    {
        const LineClaim claim(session);
        for (int attempt = 1; attempt <= send_attempts; ++attempt) {
            switch (send_attempt(session, dialogue, attempt == send_attempts)) {
            case Attempt::sent: return 1;
            case Attempt::abandoned: return 0;
            case Attempt::not_ready: return -1;
            case Attempt::retry: continue;
            case Attempt::failed: break;
            }
            break;
        }
    }
    // Every attempt failed: the line is free again for the reset.
    quillon::write_activity_line(number, "FAILED TO", "faillog", text);
    ++session.counters.fail_count;
    MODEMD_DIAG("calling resetmodem(ttyfd:%d) because retryCount is 3", session.line.fd);
    resetmodem(session, default_reset_command);
    return 0;
}

} // namespace modemd
