// The serial line and the AT command exchange. Everything the modem says
// passes through `check_response_for_events`, so a report that arrives in
// the middle of another exchange (a delivered message, a storage
// notification, the SIM going away) is acted on where it is read and never
// kept for later. Answers are paced by fixed pauses rather than parsed as
// they come: the modem is given a second to finish before each read.

#include "utilities.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "activity_log.h"
#include "clock.h"
#include "files.h"
#include "modem_status.h"
#include "modemd_log.h"
#include "receive_cmt_sms.h"
#include "receive_stored_sms.h"

namespace modemd {

double wall_clock_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9) * quillon::time_scale();
}

void log_sent(const char* text) { quillon::write_live_line(text, "SEND"); }
void log_received(const char* text) { quillon::write_live_line(text, "RECV"); }

namespace {

struct SpeedEntry {
    int rate;
    speed_t code;
};

constexpr SpeedEntry speed_table[] = {
    {0, B0},         {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},       {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

} // namespace

unsigned speed_code_for(int baud_rate)
{
    // 0 is in the table but means "the default" here, not a hang-up.
    if (baud_rate != 0) {
        for (const SpeedEntry& entry : speed_table)
            if (entry.rate == baud_rate)
                return entry.code;
    }
    return B115200;
}

int getserialfd(const SerialPortSettings& settings)
{
    if (settings.port_name.empty()) {
        MODEMD_DIAG("Sig_strength: Serial device name not specified");
        return -1;
    }
    const char* path = settings.port_name.c_str();
    MODEMD_DIAG("In - %s", path);

    struct stat st{};
    if (stat(path, &st) != 0) {
        MODEMD_DIAG("Sig_strength: Serial device does not exists");
        MODEMD_DIAG("Error Opening");
        return -1;
    }
    if (!S_ISCHR(st.st_mode)) {
        MODEMD_DIAG("Sig_strength: Serial device type 0x%x, is wrong", static_cast<unsigned>(st.st_mode));
        MODEMD_DIAG("Error Opening");
        return -1;
    }

    int fd;
    for (;;) {
        fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            break;
        const int error = errno;
        MODEMD_DIAG("Failed to open serial - %d", error);
        if (error == EAGAIN) {
            MODEMD_DIAG("Sig_strength: Error");
            quillon::pause_seconds(1);
            continue;
        }
        MODEMD_DIAG("Sig_strength: Error opening Device!, %d", error);
        MODEMD_DIAG("Error Opening");
        return -1;
    }

    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        MODEMD_DIAG("Error in fcntl on serial port");
        close(fd);
        return -1;
    }

    tcflush(fd, TCIOFLUSH);
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) {
        MODEMD_DIAG("Sig_strength: tcgetattr error, errno=%d", errno);
        attributes = termios{};
    }

    MODEMD_DIAG("Baud Rate:[%d]", settings.baud_rate);
    const speed_t speed = speed_code_for(settings.baud_rate);
    attributes.c_cflag = CREAD | CLOCAL;
    switch (settings.data_bits) {
    case 5: attributes.c_cflag |= CS5; break;
    case 6: attributes.c_cflag |= CS6; break;
    case 7: attributes.c_cflag |= CS7; break;
    default: attributes.c_cflag |= CS8; break;
    }
    if (settings.stop_bits == 2)
        attributes.c_cflag |= CSTOPB;
    MODEMD_DIAG("Flow Control:[%s]", settings.flow_control.c_str());
    if (settings.flow_control != "NONE")
        attributes.c_cflag |= CRTSCTS;
    if (settings.parity == "ODD")
        attributes.c_cflag |= PARENB | PARODD;
    else if (settings.parity == "EVEN")
        attributes.c_cflag |= PARENB;
    cfsetispeed(&attributes, speed);
    cfsetospeed(&attributes, speed);
    attributes.c_iflag = 0;
    attributes.c_oflag &= ~(OPOST | ONLCR | OCRNL | ONLRET);
    attributes.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;

    if (tcsetattr(fd, TCSAFLUSH, &attributes) != 0) {
        MODEMD_DIAG("Unable to set serial attributes");
        close(fd);
        return -1;
    }
    if (tcgetattr(fd, &attributes) != 0)
        MODEMD_DIAG("tcgetattr error, errno=%d", errno);
    return fd;
}

int write_command(int fd, const char* command)
{
    if (command == nullptr)
        return -1;
    const bool wrote_command = quillon::write_all(fd, command, std::strlen(command));
    const bool wrote_end = quillon::write_all(fd, "\r\n", 2);
    return wrote_command && wrote_end ? 0 : -1;
}

int read_tty(int fd, char* buffer, int size)
{
    if (buffer == nullptr || size < 2)
        return -1;
    std::memset(buffer, 0, static_cast<size_t>(size));
    ssize_t n;
    do {
        n = read(fd, buffer, static_cast<size_t>(size - 1));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    // A collected response is handled as text: no zero byte may stay in it.
    for (ssize_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        if (c < 32 && c != '\n' && c != '\r')
            buffer[i] = ' ';
    }
    return static_cast<int>(n);
}

int read_from_modem(int fd, char* buffer, int size, int timeout)
{
    if (buffer == nullptr || size < 2)
        return -1;
    std::memset(buffer, 0, static_cast<size_t>(size));
    double remaining = timeout;
    int interrupted = 0;
    for (;;) {
        const double started = quillon::monotonic_seconds();
        const int ready = quillon::wait_readable(fd, std::max(remaining, 0.0));
        if (ready > 0)
            break;
        if (ready == 0) {
            MODEMD_DIAG("select() timed out");
            return -2;
        }
        if (errno != EINTR)
            return -4;
        if (++interrupted >= 4)
            return -3;
        remaining -= quillon::monotonic_seconds() - started;
        quillon::pause_seconds(3);
    }
    // Give the modem a second to finish what it started writing.
    quillon::pause_seconds(1);
    return read_tty(fd, buffer, size);
}

int classify_response(const char* text, std::size_t length, int size, const char* pattern)
{
    // A wanted answer must come before its OK; an error ends the wait wherever it is.
    const bool wanted = pattern != nullptr && *pattern != '\0';
    const int result = final_result(text, wanted ? pattern : nullptr);
    if (result < 0 || (result > 0 && (!wanted || find_report(text, pattern) != nullptr)))
        return result;
    if (size >= 2 && length >= static_cast<std::size_t>(size - 2))
        return -1;
    return 0;
}

int wait_for_response(ModemSession& session, char* buffer, int size, const char* pattern, int timeout)
{
    if (buffer == nullptr || size < 2)
        return -1;
    const double started = quillon::monotonic_seconds();
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::size_t filled = 0;
    int wait = timeout;
    int outcome = 0;
    for (;;) {
        // The free rest keeps one byte for the terminator of the whole text.
        const int room = size - 1 - static_cast<int>(filled);
        const int n = read_from_modem(session.line.fd, buffer + filled, room, wait);
        if (n < 0) {
            MODEMD_DIAG("Error reading tty");
            return -2;
        }
        if (n == 0)
            MODEMD_DIAG("Timed out waiting for select");
        filled += static_cast<std::size_t>(n);
        MODEMD_DIAG("response:[%s]", buffer);

        outcome = classify_response(buffer, filled, size, pattern);
        if (outcome != 0)
            break;
        const int elapsed = static_cast<int>(quillon::monotonic_seconds() - started);
        if (elapsed > timeout) {
            MODEMD_DIAG("Timed out waiting for response");
            outcome = -1;
            break;
        }
        wait = timeout - elapsed;
    }

    if (filled > 0) {
        log_received(buffer);
        check_response_for_events(session, buffer);
        if (filled >= static_cast<std::size_t>(size - 2))
            MODEMD_DIAG("Response buffer full. May have lost data. Response:[%s]", buffer);
    }
    if (outcome < 0) {
        MODEMD_DIAG("No valid response received");
        return -1;
    }
    return static_cast<int>(filled);
}

namespace {

constexpr std::string_view line_end = "\r\n";

// The headers after which the modem writes a message's text.
bool is_message_header(std::string_view line)
{
    return line.starts_with("+CMT:") || line.starts_with("+CMGR:") || line.starts_with("+CMGL:");
}

// The length a header with full parameters announces in its last field;
// -1 when that field is no number of 1 to 5 digits (no header parameters:
// the line then ends in the time stamp).
int announced_length(std::string_view header)
{
    const std::size_t comma = header.rfind(',');
    if (comma == std::string_view::npos)
        return -1;
    const std::string_view field = header.substr(comma + 1);
    if (field.empty() || field.size() > 5)
        return -1;
    int length = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

} // namespace

std::size_t announced_text_end(std::string_view all, std::size_t start, std::string_view header,
                               std::string_view follows)
{
    const int length = announced_length(header);
    if (length < 0 || start > all.size())
        return std::string_view::npos;
    const std::size_t end = start + static_cast<std::size_t>(length);
    if (end + follows.size() > all.size() || all.substr(end, follows.size()) != follows)
        return std::string_view::npos;
    return end;
}

namespace {

// Where the modem's own output goes on after the text that starts at
// `start`, behind `header`.
std::size_t behind_message_text(std::string_view all, std::size_t start, std::string_view header)
{
    // The announced bytes when a line end follows them. A text in
    // hexadecimal digits (UCS-2) is longer than its count but holds no line
    // end, so the rules below find its end.
    const std::size_t end = announced_text_end(all, start, header, line_end);
    if (end != std::string_view::npos)
        return end + line_end.size();
    if (announced_length(header) == 0)
        return start;
    // A single read ends with an empty line and the final OK; its text is
    // everything up to there, as the answer is read.
    if (header.starts_with("+CMGR:")) {
        const std::size_t ok = all.find("\r\n\r\nOK\r\n", start - line_end.size());
        if (ok != std::string_view::npos)
            return ok + line_end.size();
    }
    const std::size_t next = all.find(line_end, start);
    return next == std::string_view::npos ? all.size() : next + line_end.size();
}

} // namespace

std::vector<std::string_view> report_lines(const char* text)
{
    return text == nullptr ? std::vector<std::string_view>() : report_lines(std::string_view(text));
}

std::vector<std::string_view> report_lines(std::string_view all)
{
    std::vector<std::string_view> lines;
    std::size_t position = 0;
    // A read that began between the two bytes of a line end.
    if (all.starts_with('\n'))
        position = 1;
    while (position < all.size()) {
        const std::size_t end = all.find(line_end, position);
        const std::string_view line = all.substr(position, end == std::string_view::npos ? std::string_view::npos
                                                                                          : end - position);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        position = end + line_end.size();
        // A message's text is what someone wrote, never a report.
        if (is_message_header(line))
            position = behind_message_text(all, position, line);
    }
    return lines;
}

const char* find_report(const char* text, const char* prefix)
{
    if (prefix == nullptr)
        return nullptr;
    for (const std::string_view line : report_lines(text))
        if (line.starts_with(prefix))
            return line.data();
    return nullptr;
}

int final_result(const char* text, const char* after)
{
    if (text == nullptr)
        return 0;
    const std::size_t length = std::strlen(text);
    bool behind = after == nullptr;
    for (const std::string_view line : report_lines(text)) {
        const std::size_t line_start = static_cast<std::size_t>(line.data() - text);
        const std::size_t line_stop = line_start + line.size();
        // A text is still coming until the bytes its header announces and
        // the line end behind them have arrived; until then report_lines may
        // take a line of it for one of the modem's. Texts in hexadecimal
        // digits are longer than their count, so the count is a lower bound.
        if (is_message_header(line)) {
            const int announced = announced_length(line);
            if (announced > 0 &&
                line_stop + 2 * line_end.size() + static_cast<std::size_t>(announced) > length)
                return 0;
        }
        const bool ended = std::string_view(text + line_stop, length - line_stop).starts_with(line_end);
        if (line.starts_with("+CMS ERROR:") || line.starts_with("+CME ERROR:") || (line == "ERROR" && ended))
            return -1;
        if (behind && line == "OK" && ended)
            return 1;
        if (!behind && line.starts_with(after))
            behind = true;
    }
    return 0;
}

namespace {

// The reports the modem sends on its own: a delivered message, a storage
// notification, the SIM and readiness reports, a status report.
constexpr std::string_view unsolicited_prefixes[] = {"+CMT:", "+CMTI:", "+WIND:", "+CDS:"};

} // namespace

// Reports count only where the modem puts them, at the start of one of its
// own lines: a message whose text quotes one acts on nothing.
void check_response_for_events(ModemSession& session, const char* text)
{
    if (text == nullptr || *text == '\0')
        return;
    // The line does not know what the reports mean: whoever owns the
    // session has installed the handler that acts on them.
    for (const std::string_view line : report_lines(text))
        for (const std::string_view prefix : unsolicited_prefixes)
            if (line.starts_with(prefix)) {
                session.hand_unsolicited(text);
                return;
            }
}

void issue_command_to_modem(ModemSession& session, const char* command)
{
    if (command == nullptr)
        return;
    std::optional<LineClaim> claim(std::in_place, session);
    const bool owner = claim->took_free_line();

    char response[response_size];
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int written = write_command(session.line.fd, command);
        MODEMD_DEBUG("Sent cmd:[%s]", command);
        log_sent(command);
        if (written != 0)
            continue;
        quillon::pause_seconds(1);
        if (read_tty(session.line.fd, response, sizeof response) <= 0)
            continue;
        log_received(response);
        check_response_for_events(session, response);
        // Only a final OK on the modem's own line: "OK" inside a message's
        // text or an error's wording is no success.
        if (final_result(response, nullptr) > 0) {
            MODEMD_DEBUG("modem response:[%s], tty:[%s]", response, tty_name());
            break;
        }
    }

    claim.reset();
    if (owner) {
        if (session.status.check_stored_pending) {
            process_rec_unread(session);
            session.status.check_stored_pending = false;
        }
    }
}

namespace {

// Writes the command, retrying a failed write three more times 5 seconds
// apart. False after the fourth failure.
bool write_with_retries(int fd, const char* command, bool announce_retries)
{
    for (int tries = 1;; ++tries) {
        if (write_command(fd, command) == 0)
            return true;
        if (tries >= 4)
            return false;
        if (announce_retries)
            MODEMD_DIAG("Error writing commad to modem:[%s]. Will try again", command);
        quillon::pause_seconds(5);
    }
}

} // namespace

int issue_command_and_wait_for_OK(ModemSession& session, const char* command)
{
    MODEMD_DIAG("Command:[%s].", command);
    char response[response_size];
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!write_with_retries(session.line.fd, command, true)) {
            MODEMD_DIAG("Error writing commad to modem:[%s].", command);
            return -1;
        }
        log_sent(command);
        // A positive length comes only with the final OK.
        const int length = wait_for_response(session, response, response_size - 1, nullptr, 30);
        if (length > 0) {
            MODEMD_DIAG("Response:[%s].", response);
            return 0;
        }
        MODEMD_DIAG("Response timed out.");
    }
    MODEMD_DIAG("Error sending commad to modem:[%s].", command);
    return -1;
}

int issue_command_and_return_OK_response(ModemSession& session, const char* command, char* buffer, int size)
{
    if (buffer == nullptr || size < 2)
        return -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The caller's buffer is size + 1 bytes: a collected answer of up to
        // size - 1 characters always stays terminated.
        std::memset(buffer, 0, static_cast<size_t>(size) + 1);
        if (!write_with_retries(session.line.fd, command, false)) {
            MODEMD_DIAG("Error writing command to modem:[%s]", command);
            return -1;
        }
        log_sent(command);
        if (wait_for_response(session, buffer, size, nullptr, 30) > 0)
            return 0;
    }
    MODEMD_DIAG("Error sending commad to modem:[%s].", command);
    return -1;
}

void check_allow_send_timeout(ModemSession& session)
{
    if (session.status.allow_send)
        return;
    const double elapsed_exact = wall_clock_seconds() - session.status.last_disable_time;
    const long elapsed = static_cast<long>(elapsed_exact >= 0 ? elapsed_exact : elapsed_exact - 1);
    if (elapsed >= 0 && elapsed <= 1200) {
        if (elapsed < 601)
            return;
        MODEMD_DIAG("allow send timed out. Calling resetmodem(ttyfd:%d) because select returned 0", session.line.fd);
        resetmodem(session, "AT+CFUN=0");
    }
    // After a reset, or after the clock stepped (a negative or over-long
    // interval), the interval starts again from now.
    session.status.last_disable_time = wall_clock_seconds();
}

} // namespace modemd
