// Activity-log writers over the system log. The only state is the sink and
// the program's own identity, which the one-line identity switches restore.
#include "activity_log.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

namespace quillon {

namespace {

void system_open(const char* identity, int facility) { openlog(identity, 0, facility); }
void system_write(int priority, const char* line) { syslog(priority, "%s", line); }
void system_close() { closelog(); }

constexpr LogSink system_log{system_open, system_write, system_close};

const LogSink* sink = &system_log;

// openlog keeps the identity pointer, so identities live in static storage.
char program_identity[64] = "modem";
int program_facility = LOG_LOCAL0;
char modem_identity[32];

void emit(const std::string& line) { sink->write(LOG_INFO, line.c_str()); }

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// The modem's own answer ends a received text: cut at the first CR, the
// first LF and the first "OK", whichever comes first.
std::string cut_at_modem_answer(const char* message)
{
    std::string text(message);
    for (const char* mark : {"\r", "\n", "OK"}) {
        std::string::size_type at = text.find(mark);
        if (at != std::string::npos)
            text.erase(at);
    }
    return text;
}

std::string activity_line(const char* subject, const char* status, const char* kind, const std::string& message)
{
    std::string line;
    line.reserve(message.size() + 64);
    line.append(text_or_empty(kind)).append(": [").append(text_or_empty(status)).append("] : ");
    line.append(text_or_empty(subject)).append(" : [MSG] : ").append(message);
    return line;
}

void write_recv_api_log(const std::string& line, const char* prefix)
{
    // The length is counted with one extra character, as the pages have
    // always shown it.
    const std::size_t length = line.size() + 1;
    if (length > static_cast<std::size_t>(recv_api_chunk)) {
        emit(std::string(prefix) +
             " Message too long for a single log entry. Message displayed in multiple entries. Message length: " +
             std::to_string(length));
        for (std::size_t offset = 0; offset < line.size(); offset += recv_api_chunk)
            emit(std::string(prefix) + " position: " + std::to_string(offset) + ": " +
                 line.substr(offset, recv_api_chunk));
    }
    emit(std::string(prefix) + " " + line);
}

} // namespace

void set_log_sink(const LogSink* new_sink) { sink = new_sink != nullptr ? new_sink : &system_log; }

void open_program_log(const char* identity, int facility)
{
    std::snprintf(program_identity, sizeof program_identity, "%s", text_or_empty(identity));
    program_facility = facility;
    sink->open(program_identity, program_facility);
}

void write_activity_line(const char* subject, const char* status, const char* kind, const char* message,
                         bool cut_modem_answer)
{
    const char* text = text_or_empty(message);
    if (cut_modem_answer && status != nullptr && std::strcmp(status, "RECV FROM") == 0)
        emit(activity_line(subject, status, kind, cut_at_modem_answer(text)));
    else
        emit(activity_line(subject, status, kind, text));
}

void write_modem_activity_line(int modem_index, const char* subject, const char* status, const char* kind,
                               const char* message)
{
    if (modem_index == 0) {
        write_activity_line(subject, status, kind, message);
        return;
    }
    std::snprintf(modem_identity, sizeof modem_identity, "modemd%d-modem", modem_index);
    sink->open(modem_identity, LOG_LOCAL0);
    write_activity_line(subject, status, kind, message);
    sink->close();
    // Closing leaves no identity at all; the program's next lines must still
    // be filed under its own.
    sink->open(program_identity, program_facility);
}

void write_live_line(const char* text, const char* subject)
{
    std::string line("livelog: [");
    line.append(text_or_empty(subject)).append("] : ").append(text_or_empty(text));
    emit(line);
}

void write_recv_api_line(const char* text, const char* second, int target)
{
    std::string line(text_or_empty(text));
    if (second != nullptr)
        line.append(second);
    sink->open("boa", LOG_LOCAL0);
    if (target <= 1)
        write_recv_api_log(line, "recvlivelog:");
    if (target >= 1)
        write_recv_api_log(line, "recvfaillog:");
    sink->open("recvapi", LOG_USER);
}

void write_send_api_line(const char* text)
{
    sink->open("boa", LOG_LOCAL0);
    emit(std::string("sendhttplivelog: ") + text_or_empty(text));
    sink->close();
    sink->open(program_identity, program_facility);
}

} // namespace quillon
