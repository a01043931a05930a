// Messages the modem delivers directly, and the reading of what the modem
// sends between exchanges. Every text read here goes through the event
// check, which finds delivered messages, storage notifications and SIM
// reports in it; an answer to a signal-strength query that turns up here
// still updates the shown strength.
//
// A delivered message is acknowledged only once dispatchd has it: an
// unacknowledged message is kept by the network and the modem (delivered
// again or stored), so nothing the modem has handed over is lost here.

#include "receive_cmt_sms.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "char_conversion.h"
#include "clock.h"
#include "modem_status.h"
#include "modemd_log.h"
#include "process_loop.h"
#include "receive_stored_sms.h"
#include "received_spool.h"
#include "utilities.h"
#include "wire.h"

namespace modemd {

namespace {

constexpr const char* acknowledge_command = "AT+CNMA";

// The decimal value of the `length` characters at `text` (the header's
// fields are short; they are checked for their length before this).
int field_value(const char* text, int length)
{
    return std::atoi(std::string(text, static_cast<std::size_t>(length)).c_str());
}

void acknowledge(ModemSession& session)
{
    MODEMD_DIAG("Call function to send:[%s]", acknowledge_command);
    issue_command_and_wait_for_OK(session, acknowledge_command);
}

} // namespace

int field_length(const char* text, const char* separator)
{
    if (text == nullptr || separator == nullptr || *separator == '\0')
        return -1;
    const char* line_end = std::strstr(text, "\r\n");
    const char* found = std::strstr(text, separator);
    if (found == nullptr || (line_end != nullptr && found > line_end))
        return -1;
    return static_cast<int>(found - text);
}

int encoding_for_dcs(const ModemSession& session, int dcs)
{
    switch (dcs) {
    case 8: return 2;
    case 4: return 1;
    case 0: return 0;
    default: return session.status.default_encoding;
    }
}

std::string convert_received_text(const ModemSession& session, const std::string& raw, int encoding, bool pc_convert)
{
    std::string text = raw;
    if ((encoding == 0 || encoding == 1) && session.status.enctype_current > 1) {
        // The modem is in its "HEX" character set for a UCS-2 job: a plain
        // text comes as pairs of hexadecimal digits. A lone last digit holds
        // no character; a pair that gives no character (a zero byte would end
        // the record's text) becomes a space.
        text.clear();
        for (std::size_t i = 0; i + 1 < raw.size() && text.size() < received_text_limit; i += 2) {
            const char pair[3] = {raw[i], raw[i + 1], '\0'};
            const int value = hex_to_int(pair);
            text += value == 0 ? ' ' : static_cast<char>(value);
        }
    }
    if (pc_convert)
        Pcc2Iso(text.data(), text.size(), text.data());
    if (text.size() > received_text_limit) {
        // More than one message can carry; the record holds the first 280.
        MODEMD_DIAG("message text of %zu characters cut to %zu", text.size(), received_text_limit);
        text.resize(received_text_limit);
    }
    return text;
}

std::string smsg_record(const ModemSession& session, const std::string& address, const std::string& date,
                        const std::string& time, const std::string& text, int encoding)
{
    // Modem 0 has no index byte; the others carry their index as a byte.
    std::string record =
        quillon::encode_smsg_record({session.modem_index, address, date, time, text, std::to_string(encoding)});
    if (record.size() >= smsg_record_limit)
        record.resize(smsg_record_limit - 1);
    return record;
}

bool hand_on_received(const std::string& address, const std::string& text, const std::string& record)
{
    std::string stored;
    if (!store_received_sms(address, record, stored))
        return false;
    MODEMD_DIAG("Send to dispatchd:[%s]", record.c_str());
    const bool taken = sendmessagetodispatchd(record) == 0;
    received_sms_handed_on(stored);
    if (!taken) {
        MODEMD_DIAG("dispatchd did not take the message from %s", address.c_str());
        return false;
    }
    quillon::write_activity_line(address.c_str(), "RECV FROM", "recvlog", text.c_str(), true);
    return true;
}

CmtReport read_CMT_report(const ModemSession& session, const char* text)
{
    CmtReport report;
    constexpr char opening[] = "+CMT: \"";
    if (text == nullptr || std::strncmp(text, opening, sizeof opening - 1) != 0)
        return report;
    const char* p = text + sizeof opening - 1;

    // 1. Originating address, quoted.
    int n = field_length(p, "\"");
    if (n < 1 || n > static_cast<int>(address_limit))
        return report;
    report.address.assign(p, static_cast<std::size_t>(n));
    p += n + 1;

    // 2. Alphanumeric name: may be empty; a quoted one may hold commas.
    if (*p != ',')
        return report;
    ++p;
    if (*p == '"') {
        n = field_length(p + 1, "\"");
        if (n < 0 || p[n + 2] != ',')
            return report;
        p += n + 3;
    } else {
        n = field_length(p, ",");
        if (n < 0)
            return report;
        p += n + 1;
    }

    // 3. Time stamp: the date must be whole, else the report is plain
    // nonsense; from the time on a short field means the modem has dropped
    // its header parameters.
    if (*p != '"')
        return report;
    ++p;
    if (field_length(p, ",") != 8)
        return report;
    report.date.assign(p, 8);
    p += 9;

    report.outcome = CmtOutcome::lost_header;
    const int plus = field_length(p, "+");
    const int minus = field_length(p, "-");
    const int time_end = plus < 0 ? minus : (minus < 0 ? plus : std::min(plus, minus));
    if (time_end != 8 || std::strlen(p) < 13 || p[12] != ',')
        return report;
    report.time.assign(p, 8);
    p += 13;

    // 4. - 7. Type of address, first octet, protocol identifier, data coding scheme.
    int values[4] = {};
    for (int& value : values) {
        n = field_length(p, ",");
        if (n < 1 || n > 4)
            return report;
        value = field_value(p, n);
        p += n + 1;
    }
    const int first_octet = values[1];
    const int dcs = values[3];
    report.encoding = encoding_for_dcs(session, dcs);

    if (dcs > 63 && (first_octet & 64) != 0) {
        report.outcome = CmtOutcome::multimedia;
        const char* line_end = std::strstr(p, "\r\n");
        report.consumed = static_cast<std::size_t>((line_end != nullptr ? line_end + 2 : p + std::strlen(p)) - text);
        return report;
    }

    // 8. - 10. Service-centre address (quoted), its type, the length.
    n = field_length(p, ",");
    if (*p != '"' || n < 1 || n > 16)
        return report;
    p += n + 1;
    n = field_length(p, ",");
    if (n < 1 || n > 4)
        return report;
    p += n + 1;
    n = field_length(p, "\r\n");
    if (n < 1 || n > 5)
        return report;
    for (int i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(p[i])))
            return report;
    report.msg_length = field_value(p, n);
    p += n + 2;

    if (report.msg_length == 0) {
        report.outcome = CmtOutcome::empty;
        report.consumed = static_cast<std::size_t>(p - text);
        return report;
    }

    // The text: exactly the announced bytes, then "\r\n". A report cut by
    // the end of a read is left for the modem to deliver again or store.
    report.outcome = CmtOutcome::parse_error;
    report.msg_bytelen = report.encoding == 2 ? report.msg_length * 4 : report.msg_length;
    const std::size_t bytelen = static_cast<std::size_t>(report.msg_bytelen);
    if (std::strlen(p) < bytelen + 2) {
        MODEMD_DIAG("message text is incomplete.");
        return report;
    }
    if (p[bytelen] != '\r' || p[bytelen + 1] != '\n') {
        MODEMD_DIAG("message text is incomplete. No ending CrLf.");
        return report;
    }
    MODEMD_DIAG("msg_length=%d, msg_bytelen=%d.", report.msg_length, report.msg_bytelen);
    report.text = convert_received_text(session, std::string(p, bytelen), report.encoding, report.encoding == 0);
    report.consumed = static_cast<std::size_t>(p + bytelen + 2 - text);
    report.outcome = CmtOutcome::message;
    return report;
}

void parse_CMT_message(ModemSession& session, const char* text)
{
    if (text == nullptr)
        return;
    // Not logged again here: whoever read the text from the line has logged
    // it whole, and logging from here to the end of the buffer would log a
    // second report of the same read twice more.
    const CmtReport report = read_CMT_report(session, text);
    switch (report.outcome) {
    case CmtOutcome::multimedia:
        MODEMD_DIAG("+CMT message contains MMS, ignoring...");
        acknowledge(session);
        return;
    case CmtOutcome::empty:
        MODEMD_DIAG("Zero Length Message, acknowledge and ignore.");
        acknowledge(session);
        return;
    case CmtOutcome::lost_header:
        MODEMD_DIAG("Error parsing +CMT: message. Lost AT+CSDH=1 setting. Message[%s]", text);
        MODEMD_DIAG("Resending modem init strings to fix short messages.");
        issue_init_commands(session);
        MODEMD_DIAG("Error parsing +CMT: message. Message[%s]", text);
        return;
    case CmtOutcome::parse_error:
        MODEMD_DIAG("Error parsing +CMT: message. Message[%s]", text);
        return;
    case CmtOutcome::message:
        break;
    }

    const std::string record =
        smsg_record(session, report.address, report.date, report.time, report.text, report.encoding);
    if (!hand_on_received(report.address, report.text, record)) {
        // Not acknowledged: the network delivers it again or the modem stores it.
        MODEMD_DIAG("message not acknowledged; the modem keeps it");
        return;
    }
    ++session.counters.recv_count;
    acknowledge(session);
    std::fputs("Acknowledge message\n", stdout);
    std::fflush(stdout);
}

void read_all_sms_from_buffer(ModemSession& session, const char* text)
{
    if (!session.status.cmt_allowed || text == nullptr)
        return;
    // Reports stand where the modem puts them: a "+CMT:" inside a message's
    // text (delivered or stored) is what someone wrote, not a message.
    std::vector<const char*> reports;
    for (const std::string_view line : report_lines(text))
        if (line.starts_with("+CMT:"))
            reports.push_back(line.data());
    if (reports.empty())
        return;
    MODEMD_DEBUG("(buff:[%s], tty:[%s])", text, tty_name());
    for (const char* report : reports)
        parse_CMT_message(session, report);
    MODEMD_DIAG("Finished reading all +CMT in buffer");
}

void receive_new_sms(ModemSession& session)
{
    quillon::pause_seconds(1);
    char buffer[response_size];
    if (read_tty(session.line.fd, buffer, sizeof buffer) > 0) {
        MODEMD_DEBUG("modem response buff:[%s]", buffer);
        log_received(buffer);
        check_response_for_events(session, buffer);
        // A signal-strength answer read here still updates the shown
        // strength; a message text holding "CSQ:" does not.
        for (const std::string_view line : report_lines(buffer)) {
            const std::size_t csq = line.find("CSQ:");
            if (csq == std::string_view::npos)
                continue;
            const std::string own(line.substr(csq));
            const char* colon = std::strchr(own.c_str(), ':');
            int value = 0;
            char rest[response_size];
            if (colon[1] != '\0' && std::sscanf(colon + 2, "%d,%2047s", &value, rest) >= 1)
                sigVal.set(std::to_string(value).c_str());
            break;
        }
    }
    CMTI_process_queue(session);
}

void wait_for_any_CMT(ModemSession& session, int seconds)
{
    double remaining = seconds;
    for (;;) {
        const double started = quillon::monotonic_seconds();
        const int ready = quillon::wait_readable(session.line.fd, remaining > 0 ? remaining : 0);
        if (ready == 0)
            return;
        if (ready < 0) {
            if (errno != EINTR)
                return;
            remaining -= quillon::monotonic_seconds() - started;
            if (remaining <= 0)
                return;
            continue;
        }
        MODEMD_DIAG("FD_ISSET(ttyfd:%d)", session.line.fd);
        receive_new_sms(session);
        return;
    }
}

} // namespace modemd
