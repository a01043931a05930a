// Stored messages: the storage location, the queue of notified indexes, the
// reading of single messages and the listings of unread messages.
// Notifications that arrive while a listing runs are not queued: the listing
// covers them. A message is deleted from the modem only once it has been
// read and handed on (or cannot be read as a message at all): one that
// dispatchd did not take, or whose answer stays cut, is left for the next
// listing.

#include "receive_stored_sms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "clock.h"
#include "modem_status.h"
#include "modemd_log.h"
#include "receive_cmt_sms.h"
#include "utilities.h"

namespace modemd {

namespace {

std::string notified_indexes;

// Messages the modem gave us but that could not be handed on (or whose
// answer never came whole). Reading marks them read, so no listing of
// unread messages finds them again: the next listing reads them by index.
// A place that cannot be read in two rounds of attempts is moved out of the
// way instead of being kept for ever, so that unreadable messages never
// fill the SIM (a full SIM makes the network stop storing messages).
struct KeptPlace {
    int location;
    int index;
    int failed_rounds = 0; // rounds of attempts that gave no message
};
std::vector<KeptPlace> kept_places;
constexpr std::size_t kept_places_limit = 100;
constexpr int unreadable_rounds = 2;

KeptPlace* kept_place(ModemSession& session, int index)
{
    for (KeptPlace& place : kept_places)
        if (place.location == session.status.reading_location && place.index == index)
            return &place;
    if (kept_places.size() >= kept_places_limit)
        return nullptr;
    kept_places.push_back({session.status.reading_location, index});
    return &kept_places.back();
}

void forget_place(ModemSession& session, int index)
{
    std::erase_if(kept_places, [&session, index](const KeptPlace& place) {
        return place.location == session.status.reading_location && place.index == index;
    });
}

// A message that was read but not taken (dispatchd away, "/var" full): it
// waits on the modem for as long as that lasts.
void keep_for_next_listing(ModemSession& session, int index) { kept_place(session, index); }

// The text of an answer as the modem gave it: everything behind the header
// line, without the modem's final result, at most a message's length.
std::string text_as_received(const char* answer)
{
    std::string_view text(answer);
    const std::size_t header_end = text.find("\r\n");
    text = header_end == std::string_view::npos ? std::string_view() : text.substr(header_end + 2);
    for (const std::string_view end : {"\r\n\r\nOK\r\n", "\r\nOK\r\n", "\r\nERROR\r\n"}) {
        const std::size_t at = text.rfind(end);
        if (at != std::string_view::npos && at + end.size() == text.size())
            text = text.substr(0, at);
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text.substr(0, received_text_limit));
}

// A place that cannot be read as a message: what the modem gives for it goes
// to the inbox as received when it names a sender, else the place is
// deleted, and the activity log says which.
void move_out_of_the_way(ModemSession& session, int index, const char* answer)
{
    const char* first = find_report(answer, "+CMGR:");
    if (first == nullptr)
        first = std::strstr(answer, "+CMGR:");
    const CmgrAnswer parsed = read_CMGR_answer(session, first);
    char place[32];
    std::snprintf(place, sizeof place, "%s %d", session.status.reading_location == location_sim ? "SM" : "ME", index);
    if (first != nullptr && !parsed.address.empty()) {
        const std::string text = convert_received_text(session, text_as_received(first), parsed.encoding,
                                                       session.status.default_encoding == 0);
        const std::string record =
            smsg_record(session, parsed.address, parsed.date, parsed.time, text, parsed.encoding);
        if (!hand_on_received(parsed.address, text, record)) {
            keep_for_next_listing(session, index);
            return;
        }
        quillon::write_activity_line(place, "UNREADABLE", "faillog",
                                     "stored message could not be parsed; handed on as received and deleted");
        ++session.counters.recv_count;
        deletesms(session, index);
        return;
    }
    std::string shown(answer != nullptr ? answer : "");
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    shown = "stored message could not be read; deleted. Modem answer: " + shown.substr(0, 160);
    quillon::write_activity_line(place, "DELETED", "faillog", shown.c_str());
    deletesms(session, index);
}

// A round of attempts on a place gave no message.
void give_up_on(ModemSession& session, int index, const char* answer)
{
    KeptPlace* place = kept_place(session, index);
    if (place != nullptr && ++place->failed_rounds < unreadable_rounds) {
        MODEMD_DIAG("Message %d kept for the next listing (round %d)", index, place->failed_rounds);
        return;
    }
    forget_place(session, index);
    MODEMD_DIAG("Message %d cannot be read; moving it out of the way", index);
    move_out_of_the_way(session, index, answer);
}

// Reads the kept places of the storage being listed (each is kept again if
// it fails again).
void read_kept_places(ModemSession& session)
{
    std::vector<int> due;
    for (const KeptPlace& place : kept_places)
        if (place.location == session.status.reading_location)
            due.push_back(place.index);
    for (const int index : due) {
        MODEMD_DIAG("Reading kept message slot:[%d]", index);
        CMGR_read_message(session, index);
    }
}

constexpr const char* listing_command = "AT+CMGL=\"REC UNREAD\"";

// The decimal value of a header field of `length` characters.
int field_value(const char* text, int length)
{
    const long value = std::strtol(std::string(text, static_cast<std::size_t>(length)).c_str(), nullptr, 10);
    return static_cast<int>(std::clamp(value, -1000000L, 1000000L));
}

// A read that ended without "+CMGR:" but with the modem's final word on it:
// the place holds no message ("OK", or "+CMS ERROR: 321", invalid index).
bool empty_place(const char* answer)
{
    return find_report(answer, "+CMGR:") == nullptr &&
           (final_result(answer, nullptr) > 0 || find_report(answer, "+CMS ERROR: 321") != nullptr);
}

// The decimal number at the start of `text` (after blanks), held within
// what an index can be; 0 when there is none.
int leading_index(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp(value, 0L, 1000000L));
}

} // namespace

const std::string& cmti_queue() { return notified_indexes; }
void kept_places_clear() { kept_places.clear(); }
void cmti_queue_clear() { notified_indexes.clear(); }

void CMGR_read_all_CMTI(ModemSession& session, const char* text)
{
    // Also while a listing runs: the listing was made when its command was
    // sent, and a message stored since (announced, say, inside the answer to
    // one of its reads) is not in it.
    if (text == nullptr)
        return;
    // Only notifications of the modem's own: one quoted in a message's text
    // must not make us read and delete that place.
    for (const std::string_view report : report_lines(text)) {
        if (!report.starts_with("+CMTI:"))
            continue;
        const std::size_t comma = report.find(',');
        if (comma == std::string_view::npos)
            continue;
        const int index = leading_index(std::string(report.substr(comma + 1)).c_str());
        MODEMD_DIAG("Found +CMTI Index - %d", index);
        if (index > 0)
            CMTI_add_to_queue(session, index);
    }
}

void CMTI_add_to_queue(ModemSession& session, int index)
{
    const std::string entry = std::to_string(index) + ",";
    if (("," + notified_indexes).find("," + entry) != std::string::npos)
        return; // already waiting to be read
    // Beyond the queue's room the index is dropped; the next listing finds it.
    if (notified_indexes.size() + entry.size() > cmti_queue_limit)
        return;
    notified_indexes += entry;
    MODEMD_DIAG("Added Index: %d. CMTI queue:[%s]", index, notified_indexes.c_str());
}

void CMTI_process_queue(ModemSession& session)
{
    if (notified_indexes.empty())
        return;
    MODEMD_DIAG("Process CMTI queue:[%s]", notified_indexes.c_str());
    const std::string copy = notified_indexes;
    notified_indexes.clear();
    std::size_t start = 0;
    while (start < copy.size()) {
        const std::size_t comma = copy.find(',', start);
        const std::string item = copy.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? copy.size() : comma + 1;
        const int index = leading_index(item.c_str());
        if (index >= 1 && index <= 99) {
            MODEMD_DIAG("Read CMGR message slot:[%d]", index);
            CMGR_read_message(session, index);
        }
    }
    MODEMD_DIAG("Finished processing CMTI queue");
}

CmgrAnswer read_CMGR_answer(const ModemSession& session, const char* text)
{
    CmgrAnswer answer;
    answer.encoding = session.status.default_encoding;
    const char* start = text != nullptr ? std::strstr(text, "+CMGR:") : nullptr;
    if (start == nullptr)
        return answer;

    // The answer ends with an empty line and the final OK; the text runs
    // from behind the header line up to there. A text may hold that very
    // sequence itself: where the length the header announces ends in it,
    // that is the text's end, else the first one is.
    constexpr std::string_view answer_end = "\r\n\r\nOK\r\n";
    std::string copy(start);
    std::size_t end = std::string::npos;
    const std::size_t header_stop = copy.find("\r\n");
    if (header_stop != std::string::npos)
        end = announced_text_end(copy, header_stop + 2, std::string_view(copy).substr(0, header_stop), answer_end);
    if (end == std::string::npos)
        end = copy.find(answer_end);
    const bool has_end = end != std::string::npos;
    if (has_end)
        copy.resize(end);
    const char* header = copy.c_str();
    const char* header_end = std::strstr(header, "\r\n");
    if (has_end && header_end != nullptr)
        answer.raw_text = header_end + 2;

    const auto parse_error = [&answer] {
        MODEMD_DIAG("Parse Error when parsing CMGR message!");
        answer.result = -2;
        return answer;
    };

    // Status, originating address (quoted), name, time stamp.
    const char* p = header + 6;
    int n = field_length(p, ",");
    if (n < 0)
        return parse_error();
    p += n + 1;
    if (*p != '"')
        return parse_error();
    n = field_length(p + 1, "\"");
    if (n < 1 || n > static_cast<int>(address_limit))
        return parse_error();
    answer.address.assign(p + 1, static_cast<std::size_t>(n));
    p += n + 2;
    if (*p != ',')
        return parse_error();
    ++p;
    if (*p == '"') {
        n = field_length(p + 1, "\"");
        if (n < 0 || p[n + 2] != ',')
            return parse_error();
        p += n + 3;
    } else {
        n = field_length(p, ",");
        if (n < 0)
            return parse_error();
        p += n + 1;
    }
    if (*p != '"')
        return parse_error();
    ++p;
    n = field_length(p, ",");
    if (n < 1 || n > 8)
        return parse_error();
    answer.date.assign(p, static_cast<std::size_t>(n));
    p += n + 1;
    const int plus = field_length(p, "+");
    const int minus = field_length(p, "-");
    n = plus < 0 ? minus : (minus < 0 ? plus : std::min(plus, minus));
    if (n < 1 || n > 8)
        return parse_error();
    answer.time.assign(p, static_cast<std::size_t>(n));
    p += n;
    answer.usable = has_end;

    // The header parameters: without them the modem has lost its setting.
    n = field_length(p, ",");
    if (n < 0 || field_length(p + n + 1, ",") < 1) {
        MODEMD_DIAG("Parse Error, modem is set to AT+CSDH=0!");
        answer.result = -3;
        return answer;
    }
    p += n + 1;
    p += field_length(p, ",") + 1;

    // First octet, protocol identifier, data coding scheme.
    int values[3] = {};
    for (int& value : values) {
        n = field_length(p, ",");
        if (n < 1)
            return parse_error();
        value = field_value(p, n);
        p += n + 1;
    }
    const int first_octet = values[0];
    const int dcs = values[2];
    answer.encoding = encoding_for_dcs(session, dcs);
    if (dcs > 63 && (first_octet & 64) != 0) {
        MODEMD_DIAG("Stored MMS message found, ignoring...");
        answer.multimedia = true;
        answer.result = 0;
        return answer;
    }

    // Service-centre address (quoted; empty is allowed), its type, the length.
    if (*p != '"' || field_length(p + 1, "\"") < 0) {
        answer.sca_missing = true;
        answer.result = -2;
        return answer;
    }
    p += field_length(p + 1, "\"") + 2;
    if (*p != ',')
        return parse_error();
    ++p;
    n = field_length(p, ",");
    if (n < 1)
        return parse_error();
    p += n + 1;
    n = header_end != nullptr ? field_length(p, "\r\n") : static_cast<int>(std::strlen(p));
    if (n < 1)
        return parse_error();

    if (!has_end) {
        MODEMD_DIAG("System Error when parsing CMGR message!");
        answer.result = -1;
        return answer;
    }
    answer.result = 0;
    return answer;
}

int CMGR_parse_message(ModemSession& session, const char* text, char* address, bool last_attempt)
{
    const CmgrAnswer answer = read_CMGR_answer(session, text);
    if (address != nullptr) {
        const std::size_t length = std::min(answer.address.size(), address_limit - 1);
        std::memcpy(address, answer.address.data(), length);
        address[length] = '\0';
    }
    if (answer.multimedia)
        return 0;
    if (answer.result != 0) {
        if (!last_attempt || !answer.usable) {
            if (answer.sca_missing && !last_attempt) {
                // A reset lists the stored messages itself: never inside a listing.
                if (session.status.cmgl_in_progress) {
                    MODEMD_DIAG("sca is null during a listing; the modem is not reset inside it");
                } else {
                    MODEMD_DIAG("calling resetmodem(ttyfd:%d) because sca is null", session.line.fd);
                    resetmodem(session, default_reset_command);
                }
            }
            return answer.result;
        }
        // The last attempt: sender, time and text are there, so the message
        // is kept with what its header gives rather than deleted unread.
        MODEMD_DIAG("Header of the stored message is incomplete; handing it on with encoding %d", answer.encoding);
    }
    if (answer.raw_text.empty()) {
        MODEMD_DIAG("Zero Length Message, ignoring.");
        return 0;
    }
    const std::string converted =
        convert_received_text(session, answer.raw_text, answer.encoding, session.status.default_encoding == 0);
    const std::string record =
        smsg_record(session, answer.address, answer.date, answer.time, converted, answer.encoding);
    if (!hand_on_received(answer.address, converted, record)) {
        MODEMD_DIAG("System Error when parsing CMGR message!");
        return cmgr_not_handed_on;
    }
    return 0;
}

namespace {

enum class CmgrExchange { answered, no_answer, unwritten };

// One "AT+CMGR" command and its answer, with the line claimed for them;
// whoever held the line before (a send that pauses between attempts) still
// holds it afterwards.
CmgrExchange exchange_cmgr(ModemSession& session, const char* command, char* answer, int size)
{
    const LineClaim claim(session);
    if (write_command(session.line.fd, command) != 0) {
        MODEMD_DIAG("Error Writing! command:[%s]", command);
        return CmgrExchange::unwritten;
    }
    MODEMD_DEBUG("Command Sent to Modem:[%s]", command);
    log_sent(command);
    MODEMD_DIAG("Waiting for response to %s", command);
    quillon::pause_seconds(3);
    if (wait_for_response(session, answer, size, "+CMGR:", 30) < 0)
        return CmgrExchange::no_answer;
    return CmgrExchange::answered;
}

// What a read with no whole answer leaves: an empty place is deleted, and
// after the last attempt the place is given up. True when the read is done.
bool settle_unanswered(ModemSession& session, int index, const char* answer, bool last)
{
    if (empty_place(answer)) {
        MODEMD_DIAG("Storage place %d holds no message:[%s]", index, answer);
        deletesms(session, index);
        return true;
    }
    MODEMD_DIAG("Error reading response to %s=%d:[%s]", "AT+CMGR", index, answer);
    if (!last)
        return false;
    MODEMD_DIAG("Failed 3 times. Giving up on message=%d", index);
    give_up_on(session, index, answer);
    return true;
}

// Hands on the message of an answer and deletes it from the modem, keeps it
// when dispatchd did not take it, or gives it up after the last attempt.
// True when the read is done; false to read it again.
bool settle_answer(ModemSession& session, int index, const char* answer, bool last)
{
    // Answers are counted on the modem's own lines: a text that quotes
    // "+CMGR:" is one answer, not two.
    const char* first = find_report(answer, "+CMGR:");
    if (first == nullptr) {
        deletesms(session, index);
        return true;
    }
    const auto answers = std::ranges::count_if(report_lines(answer), [](std::string_view line) {
        return line.starts_with("+CMGR:");
    });
    if (answers > 1) {
        if (!last)
            return false;
        MODEMD_DIAG("Two answers to %s=%d every time", "AT+CMGR", index);
        give_up_on(session, index, answer);
        return true;
    }

    char address[address_limit] = {};
    const int result = CMGR_parse_message(session, first, address, last);
    if (result == 0) {
        ++session.counters.recv_count;
        deletesms(session, index);
        return true;
    }
    if (result == cmgr_not_handed_on) {
        MODEMD_DIAG("Message %d from %s was not handed on; it stays on the modem", index, address);
        keep_for_next_listing(session, index);
        return true;
    }
    if (!last) {
        if (result == -3) {
            MODEMD_DIAG("Parse Error. Modem must have reset.");
            issue_init_commands(session);
        }
        return false;
    }
    if (result == -1) {
        // Cut every time: the text was never seen whole, so it is read
        // again at the next listing before it is given up.
        MODEMD_DIAG("Text of message %d never came whole", index);
        give_up_on(session, index, answer);
        return true;
    }
    MODEMD_DIAG("Error parsing Message, Index: %d, Deleting message:[%s]", index, answer);
    forget_place(session, index);
    move_out_of_the_way(session, index, answer);
    return true;
}

} // namespace

void CMGR_read_message(ModemSession& session, int index)
{
    if (index < 1)
        return;
    char command[32];
    std::snprintf(command, sizeof command, "%s=%d", "AT+CMGR", index);
    if (session.status.reading_location != location_sim && !session.status.cmgl_in_progress)
        set_reading_location(session, location_sim);

    char answer[response_size];
    for (int attempt = 1; attempt <= cmgr_attempts; ++attempt) {
        const bool last = attempt == cmgr_attempts;
        switch (exchange_cmgr(session, command, answer, sizeof answer)) {
        case CmgrExchange::unwritten:
            return;
        case CmgrExchange::no_answer:
            if (settle_unanswered(session, index, answer, last))
                return;
            quillon::pause_seconds(1);
            break;
        case CmgrExchange::answered:
            MODEMD_DIAG("Response to %s=%d: [%s]", "AT+CMGR", index, answer);
            if (settle_answer(session, index, answer, last))
                return;
            break;
        }
    }
}

void process_rec_unread(ModemSession& session)
{
    MODEMD_DIAG("Process all messages stored on SIM.");
    set_reading_location(session, location_sim);
    CMGL_read_all_stored_messages(session);
    MODEMD_DIAG("Process all messages stored on Flash.");
    set_reading_location(session, location_modem);
    CMGL_read_all_stored_messages(session);
    set_reading_location(session, location_sim);
}

namespace {

// Collects the answer to the listing command into `buffer` until its final
// result, 60 seconds after `started` or a full buffer: the bytes collected.
std::size_t collect_listing(ModemSession& session, std::vector<char>& buffer, double started)
{
    std::size_t filled = 0;
    for (;;) {
        const int elapsed = static_cast<int>(quillon::monotonic_seconds() - started);
        const int room = listing_buffer_size - 1 - static_cast<int>(filled);
        const int n =
            read_from_modem(session.line.fd, buffer.data() + filled, room, 60 - elapsed > 0 ? 60 - elapsed : 0);
        if (n < 0) {
            MODEMD_DIAG("Error reading from modem");
            return filled;
        }
        filled += static_cast<std::size_t>(n);
        MODEMD_DEBUG("AT+CMGL Response so far:[%s]", buffer.data());
        // The end is looked for on the modem's own lines only: a listed text
        // holding "\r\nOK\r\n" must not end the collection, as every entry
        // behind it is already marked read and no later listing returns it.
        const char* text = buffer.data();
        const bool listed = find_report(text, "+CMGL:") != nullptr;
        if (listed && final_result(text, "+CMGL:") != 0) {
            MODEMD_DIAG("Found end of +CMGL response. Response:[%s]", text);
            return filled;
        }
        if (!listed && final_result(text, nullptr) != 0) {
            MODEMD_DIAG("Found end of response, no +CMGL messages found. Response:[%s]", text);
            return filled;
        }
        const int now_elapsed = static_cast<int>(quillon::monotonic_seconds() - started);
        if (now_elapsed > 58) {
            MODEMD_DIAG("Timed out waiting for response. Elapsed: %d", now_elapsed);
            return filled;
        }
        if (filled > static_cast<std::size_t>(listing_buffer_size - 2)) {
            MODEMD_DIAG("Response buffer full. May have lost data. Response:[%s]", text);
            return filled;
        }
        quillon::pause_seconds(2);
    }
}

} // namespace

void CMGL_read_all_stored_messages(ModemSession& session)
{
    const double started = quillon::monotonic_seconds();
    const LineClaim claim(session);
    MODEMD_DIAG("Reading Stored Messages on Modem");
    std::vector<char> buffer(listing_buffer_size, '\0');

    MODEMD_DIAG("Clear TTY buffer by reading it");
    receive_new_sms(session);
    cmti_queue_clear();

    MODEMD_DEBUG("Sending command:[%s]", listing_command);
    write_command(session.line.fd, listing_command);
    log_sent(listing_command);
    quillon::pause_seconds(1);
    session.status.cmgl_in_progress = true;

    if (collect_listing(session, buffer, started) > 0) {
        log_received(buffer.data());
        CMGL_parse_indexes(session, buffer.data());
    }
    read_kept_places(session);
    session.status.cmgl_in_progress = false;
    check_response_for_events(session, buffer.data());
    session.status.check_stored_pending = false;
    MODEMD_DEBUG("Finished processing +CMGL response");
}

std::vector<ListedMessage> read_CMGL_listing(std::string_view listing)
{
    std::vector<ListedMessage> entries;
    // The entries' header lines only: a text that quotes one names no place.
    for (const std::string_view line : report_lines(listing)) {
        if (!line.starts_with("+CMGL:"))
            continue;
        const auto offset = static_cast<std::size_t>(line.data() - listing.data());
        entries.push_back({leading_index(std::string(line.substr(6)).c_str()), offset});
    }
    return entries;
}

int CMGL_parse_indexes(ModemSession& session, const char* text)
{
    if (text == nullptr)
        return 0;
    int offset = 0;
    for (const ListedMessage& entry : read_CMGL_listing(text)) {
        MODEMD_DEBUG("Found CMGL index:[%d], tty: [%s]", entry.index, tty_name());
        if (entry.index > 0)
            CMGR_read_message(session, entry.index);
        offset = static_cast<int>(entry.offset + 6);
    }
    if (offset == 0)
        MODEMD_DEBUG("No +CMGL: response found");
    return offset;
}

void deletesms(ModemSession& session, int index)
{
    forget_place(session, index);
    char command[32];
    std::snprintf(command, sizeof command, "%s=%d", "AT+CMGD", index);
    if (write_command(session.line.fd, command) != 0)
        return;
    log_sent(command);
    char answer[response_size] = {};
    read_from_modem(session.line.fd, answer, sizeof answer, 30);
    MODEMD_DIAG("Delete SMS Index %d Response:[%s]", index, answer);
    if (answer[0] != '\0') {
        log_received(answer);
        check_response_for_events(session, answer);
    }
}

int set_reading_location(ModemSession& session, int location)
{
    const char* command = location == location_sim     ? "AT+CPMS=\"SM\""
                          : location == location_modem ? "AT+CPMS=\"ME\""
                                                       : nullptr;
    if (command != nullptr && issue_command_and_wait_for_OK(session, command) == 0) {
        session.status.reading_location = location;
        return 0;
    }
    MODEMD_DIAG("Error changing read location.");
    return -1;
}

int check_store_location(ModemSession& session)
{
    const int remembered = session.status.reading_location;
    if (session.status.reading_location != location_sim)
        set_reading_location(session, location_sim);

    int result = 0;
    char answer[response_size] = {};
    if (issue_command_and_return_OK_response(session, "AT+CPMS?", answer, response_size - 1) != 0) {
        MODEMD_DIAG("Error while checking storage location.");
        result = -1;
    } else if (std::strstr(answer, "\"ME\"") != nullptr) {
        MODEMD_DIAG("Changing storage location to SIM. AT+CPMS? response:[%s]", answer);
        if (issue_command_and_wait_for_OK(session, "AT+CPMS=\"SM\",\"SM\",\"SM\"") != 0) {
            MODEMD_DIAG("Error changing storage location to SIM.");
            result = -1;
        } else {
            issue_command_and_wait_for_OK(session, "AT&W");
            result = 1;
        }
    }
    if (session.status.reading_location != remembered)
        set_reading_location(session, remembered);
    return result;
}

} // namespace modemd
