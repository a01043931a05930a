// Non-polling delivery: every SMS stored while delivery is on is queued in
// the undelivered table; batches of queued messages are written for courier
// in the XML form (HTTP servers) or the line form (TCP servers), and leave
// the table only when courier reports that the server took them.
#include "nonpolling_recv_api.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "activity_log.h"
#include "clock.h"
#include "files.h"
#include "parsing.h"
#include "paths.h"
#include "settings.h"
#include "sockets.h"
#include "sqlite_db.h"
#include "vaultd_log.h"

namespace vaultd {

namespace {

// Other programs read this file: the statement stays exactly as it is.
constexpr const char* kCreateUndelivered =
    "create table undelivered (msg_key INTEGER PRIMARY KEY, modem_index INTEGER, number varchar(60),"
    "iDate datetime, iTime datetime, sms_txt varchar(281), status varchar(4),enc_type INTEGER)";

// The statement handed to courier's side of the exchange and read back on
// success; only this exact form is ever run.
#define VAULTD_DELETE_FORMAT "delete from  undelivered where msg_key>='%lld' AND msg_key<='%lld' "

// Limit in bytes on one message's text after escaping, applied by escape_xml. The line form sends
// the raw text and is not cut here.
constexpr size_t kMaxEscapedText = 1700;
// Allowance for what an entry adds around its values. It only enters the size estimate in
// add_row_to_batch, so a longer entry layout needs a larger figure here.
constexpr size_t kLineEntryOverhead = 30;
constexpr size_t kXmlEntryOverhead = 225;
constexpr size_t kMaxNotice = 550;

quillon::Database g_undelivered;
quillon::UnixDatagram g_courier;
// Only a stored switch: setting it neither opens nor closes the courier socket, which has its own
// calls.
bool g_active = false;
// Shared by the delivery attempt and the report handlers. awaiting_result keeps a second batch
// from going out, and more_deliveries remembers that another is due.
DeliveryState g_state;

// The defaults stand whenever a setting cannot be read: delivery off, XML form, no login, one
// message per batch.
struct Settings {
    bool enabled = false;
    int protocol = 1;
    bool authentication = false;
    std::string username;
    std::string password;
    bool send_enc = false;
    bool send_msgindex = false;
    // Zero or less means no limit on the rows of a batch; kMaxEntriesText still bounds its size.
    long long max_msgs = 1;
};

// What one pass over the undelivered rows collects. The key range must cover exactly the rows
// whose entries are in the text, because a success report deletes that whole range.
struct Batch {
    // Counts the rows read, even those after an overflow, until interval_deliver_unread cuts it
    // back to the entries really held.
    int entry_count = 0;
    // The 1-based number of the first entry that did not fit, or 0 while all have fitted.
    int overflow_at_entry = 0;
    long long lowest_key = -1;
    long long highest_key = -1;
    // Key of the last row whose text went into entries. It replaces highest_key after an overflow.
    long long highest_appended_key = -1;
    std::string entries;
};

// Runs anew for each delivery attempt, so a changed configuration takes effect with the next
// batch.
Settings read_nonpolling_settings()
{
    Settings s;
    std::string value;
    // Only the exact word "enable" turns delivery on; a missing setting leaves it off.
    s.enabled = read_setting(kHttpServerConf, "status", value) && value == "enable";
    if (read_setting(kHttpServerConf, "protocol", value))
        s.protocol = quillon::leading_number(value) != 0 ? 1 : 0;
    if (read_setting(kHttpServerConf1, "authentication", value))
        s.authentication = quillon::leading_number(value) != 0;
    if (read_setting(kHttpServerConf1, "username", value))
        s.username = value;
    if (read_setting(kHttpServerConf1, "password", value))
        s.password = value;
    if (read_setting(kHttpServerConf1, "send-enc", value))
        s.send_enc = quillon::leading_number(value) != 0;
    else
        VAULTD_DEBUG("Error Reading Send Encoding Type, setting value to disabled. ");
    if (read_setting(kHttpServerConf1, "send_msgindex", value))
        s.send_msgindex = quillon::leading_number(value) != 0;
    else
        VAULTD_DEBUG("Error Reading Send Message Index, setting value to disabled. ");
    if (read_setting(kHttpServerConf1, "max_msgs", value))
        s.max_msgs = quillon::leading_number(value);
    else
        VAULTD_DEBUG("Error Reading Max Messages Per Post, setting value to 1 for backwards compatibility. ");
    return s;
}

// Modem indexes count from 1 while the settings files count from 0, so modem 3 reads the file for
// 2. With the number 5551234 the label becomes "3:5551234". An index outside 1 to 8, or a number
// of three characters or fewer, leaves the bare index.
std::string modem_label(long long m)
{
    std::string label = std::to_string(m);
    std::string sim;
    if (m >= 1 && m <= 8 && read_setting(modem_settings_path(static_cast<int>(m - 1)), "sim_number", sim) &&
        sim.size() > 3)
        label += ":" + sim;
    return label;
}

// The XML form needs the space written as %20. Any value other than 1 or 2 is reported as ASCII.
const char* encoding_name(long long enc_type, bool xml)
{
    if (enc_type == 1)
        return xml ? "Extended%20ASCII" : "Extended ASCII";
    if (enc_type == 2)
        return "Unicode";
    return "ASCII";
}

std::string escape_xml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const char* piece = nullptr;
        switch (c) {
        case '&': piece = "&amp;"; break;
        case '<': piece = "&lt;"; break;
        case '>': piece = "&gt;"; break;
        case '"': piece = "&quot;"; break;
        case '\'': piece = "&apos;"; break;
        default: break;
        }
        // The length is tested before anything is added, so an entity is never cut in half. With
        // 1697 bytes written, an ampersand would need 5 more and reach 1702, so the text ends
        // there at 1697.
        size_t n = piece != nullptr ? std::strlen(piece) : 1;
        if (out.size() + n > kMaxEscapedText)
            break;
        if (piece != nullptr)
            out += piece;
        else
            out += c;
    }
    return out;
}

// Filled by position in interval_deliver_unread, so the order of the fields has to match the
// initializer there.
struct Row {
    long long key;
    long long modem_index;
    std::string number, date, time, text;
    long long enc_type;
};

// Writes one value per line, with the text unescaped. The index line uses entry_count, which the
// caller has already raised, so the first entry is number 1.
void append_entry_TCP(const Settings& s, Batch& batch, const Row& row, const std::string& label)
{
    std::string& e = batch.entries;
    if (s.send_msgindex)
        e += "Msg_Index_" + std::to_string(batch.entry_count) + "\r\n";
    e += label + "\r\n" + row.number + "\r\n" + row.date + "\r\n" + row.time + "\r\n";
    if (s.send_enc)
        e += std::string(encoding_name(row.enc_type, false)) + "\r\n";
    e += row.text + "\r\n";
}

// Takes the text already escaped by the caller, which needed its length for the size estimate. The
// other values go in as they are.
void append_entry_HTTP(const Settings& s, Batch& batch, const Row& row, const std::string& label,
                       const std::string& escaped)
{
    std::string& e = batch.entries;
    e += "<MessageNotification>\r\n";
    if (s.send_msgindex)
        e += "<Message_Index>" + std::to_string(batch.entry_count) + "</Message_Index>\r\n";
    e += "<ModemNumber>" + label + "</ModemNumber>\r\n";
    e += "<SenderNumber>" + row.number + "</SenderNumber>\r\n";
    e += "<Date>" + row.date + "</Date>\r\n";
    e += "<Time>" + row.time + "</Time>\r\n";
    if (s.send_enc)
        e += std::string("<EncodingFlag>") + encoding_name(row.enc_type, true) + "</EncodingFlag>\r\n";
    e += "<Message>" + escaped + "</Message>\r\n";
    e += "</MessageNotification>\r\n";
}

// Rows must come in ascending key order. Each one updates the key range and the count; its text is
// appended only while the batch has not overflowed.
void add_row_to_batch(const Settings& s, Batch& batch, const Row& row)
{
    // A negative value means no row has been seen yet.
    if (batch.lowest_key < 0 || row.key < batch.lowest_key)
        batch.lowest_key = row.key;
    if (row.key > batch.highest_key)
        batch.highest_key = row.key;
    ++batch.entry_count;

    std::string line = "Non-polling message [index: " + std::to_string(batch.entry_count) + "]: " + row.time +
                       ", " + row.date + ", " + row.number + ", " + row.text;
    quillon::write_recv_api_line(line.c_str(), nullptr, 0);

    // After the first entry that did not fit, later ones are left out too, even if they are short
    // enough. Appending one would put a gap in the key range, and the delete after success would
    // remove the message that was never sent.
    if (batch.overflow_at_entry != 0)
        return;
    bool xml = s.protocol != 0;
    std::string label = modem_label(row.modem_index);
    // The XML form carries the escaped text, which can be far longer than
    // the raw one: the estimate counts what is actually appended.
    std::string escaped = xml ? escape_xml(row.text) : std::string();
    size_t text_length = xml ? escaped.size() : row.text.size();
    size_t estimate = batch.entries.size() + label.size() + row.number.size() + row.date.size() +
                      row.time.size() + std::strlen(encoding_name(row.enc_type, xml)) + text_length +
                      (xml ? kXmlEntryOverhead : kLineEntryOverhead);
    // An estimate of exactly kMaxEntriesText still fits. The entry is refused before anything of
    // it is appended, so entries holds complete entries only.
    if (estimate > kMaxEntriesText) {
        VAULTD_DEBUG("Entries string overflow. Entry cout: %d", batch.entry_count);
        batch.overflow_at_entry = batch.entry_count;
        return;
    }
    if (xml)
        append_entry_HTTP(s, batch, row, label, escaped);
    else
        append_entry_TCP(s, batch, row, label);
    batch.highest_appended_key = row.key;
}

// Must run after the count has been corrected for an overflow, since Msg_Count tells the server
// how many entries follow.
std::string batch_body(const Settings& s, const Batch& batch)
{
    std::string body;
    std::string count = std::to_string(batch.entry_count);
    if (s.protocol == 0) {
        // The line form always starts with a login part: user name and password on a line each, or
        // one empty line when authentication is off.
        if (s.authentication)
            body += s.username + "\r\n" + s.password + "\r\n";
        else
            body += "\r\n";
        if (s.send_msgindex && batch.entry_count > 0)
            body += "Msg_Count: " + count + "\r\n";
        body += batch.entries;
    } else {
        if (s.authentication)
            body += "username=" + s.username + "&password=" + s.password + "&";
        body += "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
        body += "<Response>\r\n";
        if (s.send_msgindex && batch.entry_count > 0)
            body += "<Msg_Count>" + count + "</Msg_Count>\r\n";
        body += batch.entries;
        body += "</Response>";
    }
    return body;
}

// Also used by parse_delete_statement to check what it read, so writing and checking cannot drift
// apart.
std::string delete_statement(long long lowest, long long highest)
{
    // A long long prints in at most 20 characters with its sign, so two of them and the fixed text
    // stay well below 160.
    char sql[160];
    std::snprintf(sql, sizeof sql, VAULTD_DELETE_FORMAT, lowest, highest);
    return sql;
}

// Both files are written whole with their terminating NUL, readable and
// writable by their owner only (the body carries the server password, the
// statement is run back on success).
bool send_message_to_courier(const std::string& body, const std::string& statement)
{
    if (!quillon::replace_file(kPostBodyFile, std::string_view(body.c_str(), body.size() + 1), 0600))
        return false;
    if (!quillon::replace_file(kUQueryFile, std::string_view(statement.c_str(), statement.size() + 1), 0600))
        return false;
    VAULTD_DEBUG("Sending messages to Courier to be delivered.");
    char notice[kMaxNotice];
    // The notice carries only the path of the body, not the body itself. Its terminating NUL is
    // sent along, hence the extra byte in the length below.
    int n = std::snprintf(notice, sizeof notice, "%s %s]|[", "post-sms-modem 3", kPostBodyFile);
    return g_courier.send_to(kCourierSocket, std::string_view(notice, static_cast<size_t>(n) + 1)) >= 0;
}

// Builds one batch from the lowest keys up and hands it over. No row is deleted here: that waits
// for set_messages_read, so a failed attempt leaves the queue as it was.
void interval_deliver_unread(const Settings& s)
{
    Batch batch;
    // Files of an earlier batch go first. If its statement stayed, a success report could delete
    // rows by a range that does not belong to the new batch.
    quillon::remove_file(kPostBodyFile);
    quillon::remove_file(kUQueryFile);
    g_state.awaiting_result = false;
    g_state.more_deliveries = false;
    g_state.in_process = true;

    // The ascending key order is what lets a lowest and a highest key describe the batch. The
    // limit placeholder exists only in the first form, so it is bound under the same condition.
    const char* sql = s.max_msgs > 0 ? "select * from undelivered order by msg_key limit ?"
                                     : "select * from undelivered order by msg_key";
    quillon::Statement select(g_undelivered, sql);
    if (select.valid() && s.max_msgs > 0)
        select.bind(1, s.max_msgs);
    // Starts as an error so that a statement that could not be prepared, and never steps, is
    // reported below instead of passing for an empty table.
    int result = SQLITE_ERROR;
    while (select.valid() && (result = select.step()) == SQLITE_ROW) {
        // Columns are taken by their position in the create statement. Column 6, the status, is
        // not used, so the encoding is column 7.
        Row row{select.integer(0), select.integer(1), select.text(2), select.text(3),
                select.text(4),    select.text(5),    select.integer(7)};
        add_row_to_batch(s, batch, row);
    }

    if (result != SQLITE_DONE) {
        VAULTD_DEBUG("SQL error: %s", g_undelivered.errmsg());
        std::fprintf(stderr, "SQL error: %s\n", g_undelivered.errmsg());
    } else {
        VAULTD_DEBUG("Query done. Entry count: %d", batch.entry_count);
        // An overflow at entry 1 means that nothing was appended, so there is no batch to send.
        if (batch.entry_count > 0 && batch.overflow_at_entry != 1 && batch.entries.size() > 9) {
            if (batch.overflow_at_entry != 0) {
                VAULTD_DEBUG("Overflow reached. overflow_at_entry: %d", batch.overflow_at_entry);
                // If the fourth row overflowed, the batch becomes three entries and its range ends
                // at the third row's key. The fourth and later rows stay queued for the next
                // batch.
                batch.entry_count = batch.overflow_at_entry - 1;
                batch.highest_key = batch.highest_appended_key;
            }
            std::string statement = delete_statement(batch.lowest_key, batch.highest_key);
            g_state.awaiting_result = true;
            if (!send_message_to_courier(batch_body(s, batch), statement)) {
                // Without this, a failed send that left both files fresh would hold back new
                // attempts until they were more than 300 seconds old.
                g_state.awaiting_result = false;
                quillon::write_recv_api_line(
                    "Failed to send non-polling message to Courier. Will attempt to resend later.", nullptr, 1);
            }
        }
    }

    g_state.in_process = false;
    // A full batch suggests that more rows wait. With a limit of 1 and one row queued, the flag is
    // set once; the next attempt finds no rows, sends nothing and leaves it cleared.
    if ((s.max_msgs > 0 && batch.entry_count == s.max_msgs) || batch.overflow_at_entry != 0) {
        VAULTD_DEBUG("Setting more_deliveries");
        g_state.more_deliveries = true;
    }
}

// True when the hand-off file is gone, cannot be examined, or was last
// written more than five minutes ago: a report from courier was lost.
bool check_file_timeout(const char* path)
{
    double age = quillon::file_age_seconds(path);
    if (age < 0)
        return true;
    if (age > kHandOffStaleSeconds) {
        VAULTD_DEBUG("File time out: %s", path);
        return true;
    }
    return false;
}

// Reads the statement back and takes its key range only when it has exactly
// the form we write: anyone able to replace the file must not get to run SQL.
bool parse_delete_statement(const std::string& text, long long& lowest, long long& highest)
{
    std::string statement = text;
    // The file was written with its terminating NUL, which would make the comparison below fail.
    while (!statement.empty() && statement.back() == '\0')
        statement.pop_back();
    // A match of both numbers is not enough, since sscanf ignores whatever follows the last one.
    // Building the statement again from the two keys and comparing the whole text also rejects
    // extra words, other spacing and numbers with leading zeros.
    if (std::sscanf(statement.c_str(), VAULTD_DELETE_FORMAT, &lowest, &highest) != 2)
        return false;
    return delete_statement(lowest, highest) == statement;
}

} // namespace

bool undelivered_table_init()
{
    // Taken before the open, so that the table is created only where there was no file. A failed
    // create is printed, yet the function still returns true because the database is open.
    bool existed = quillon::file_exists(kUndeliveredDb);
    if (existed)
        VAULTD_DEBUG("Opening existing Undelivered Table file");
    else
        VAULTD_DEBUG("Creating Undelivered Table file");
    if (!g_undelivered.open(kUndeliveredDb, quillon::busy_timeout_ms(kBusySeconds))) {
        std::fprintf(stderr, "Can't open database: %s\n", g_undelivered.errmsg());
        g_undelivered.close();
        return false;
    }
    if (!existed && !g_undelivered.exec(kCreateUndelivered))
        VAULTD_PRINT_SQL_ERROR("undelivered_table_init", g_undelivered.errmsg());
    return true;
}

void undelivered_table_close()
{
    VAULTD_DEBUG("Closing Undelivered Table");
    g_undelivered.close();
}

int undelivered_table_get_count()
{
    quillon::Statement count(g_undelivered, "SELECT COUNT(*) FROM undelivered");
    if (!count.valid() || count.step() != SQLITE_ROW) {
        VAULTD_PRINT_SQL_ERROR("undelivered_table_get_count", g_undelivered.errmsg());
        return -1;
    }
    int n = static_cast<int>(count.integer(0));
    VAULTD_DEBUG("Undelivered Table Count=%d", n);
    return n;
}

// Measures the file, not the rows, and does nothing below the limit.
void undelivered_table_check_size()
{
    long long size = static_cast<long long>(quillon::get_file_size(kUndeliveredDb));
    VAULTD_DEBUG("Undelivered Table size: %lld. Max Size: %lld", size, kUndeliveredMaxSize);
    if (size < kUndeliveredMaxSize)
        return;
    VAULTD_DEBUG("Undelivered Table too large, deleting oldest entries.");
    int n = undelivered_table_get_count();
    // The division rounds down: 37 rows lose 3. With fewer than 10 rows, or -1 after a failed
    // count, nothing is deleted. Oldest goes by the message's date and time, not by its key.
    if (n >= 10) {
        quillon::Statement remove(g_undelivered, "delete from undelivered where msg_key in "
                                        "(select msg_key from undelivered order by iDate asc, iTime asc limit ?)");
        remove.bind(1, n / 10);
        if (!remove.valid() || !remove.run())
            VAULTD_PRINT_SQL_ERROR("undelivered_table_check_size", g_undelivered.errmsg());
    }
    // VACUUM compacts the whole file; it takes no table name.
    if (!g_undelivered.exec("VACUUM"))
        VAULTD_PRINT_SQL_ERROR("undelivered_table_check_size", g_undelivered.errmsg());
}

// msg_key is left out, so SQLite assigns it, normally one above the highest in the table; delivery
// relies on that order. Binding the values lets the text contain quotes.
void undelivered_table_insert(int modem_index, const std::string& number, const std::string& date,
                              const std::string& time, const std::string& text, int enc_type)
{
    quillon::Statement insert(g_undelivered, "insert into undelivered (modem_index, number, iDate, iTime, sms_txt, "
                                    "status, enc_type) values (?,?,?,?,?,'1',?)");
    insert.bind(1, modem_index);
    insert.bind(2, number);
    insert.bind(3, date);
    insert.bind(4, time);
    insert.bind(5, text);
    insert.bind(6, enc_type);
    if (!insert.valid() || !insert.run())
        VAULTD_PRINT_SQL_ERROR("undelivered_table_insert", g_undelivered.errmsg());
}

bool nonpolling_is_active() { return g_active; }
void set_nonpolling_active(bool active) { g_active = active; }

// Only courier (root) may report deliveries: a forged success would mark
// undelivered messages read.
bool open_courier_socket() { return g_courier.open_private(kCourierRequestSocket); }

void close_courier_socket()
{
    // The socket file is removed only if the socket was open, so a second call does nothing.
    if (!g_courier.valid())
        return;
    g_courier.close();
    // No courier socket exists while delivery is off.
    quillon::remove_file(kCourierRequestSocket);
}

int courier_socket_fd() { return g_courier.valid() ? g_courier.fd() : -1; }

DeliveryState delivery_state() { return g_state; }
void reset_delivery_state() { g_state = {}; }

// Starts a batch unless one is being built or awaits its report; then it only notes that more is
// due.
void nonpolling_deliver_unread()
{
    if (g_state.in_process) {
        VAULTD_DEBUG("Non-Polling Message Delivery already inprocess");
        g_state.more_deliveries = true;
        return;
    }
    if (g_state.awaiting_result) {
        // Both files stale: courier's report was lost; send again.
        if (check_file_timeout(kPostBodyFile) && check_file_timeout(kUQueryFile)) {
            // Falls through to a new batch. Its rows are still in the table, so messages the
            // server already took can be sent again.
            g_state.awaiting_result = false;
        } else {
            VAULTD_DEBUG("Non-Polling Message Delivery still being sent by Courier");
            g_state.more_deliveries = true;
            return;
        }
    }
    VAULTD_DEBUG("Deliver Unread Non-Polling Messages");
    Settings settings = read_nonpolling_settings();
    if (settings.enabled)
        interval_deliver_unread(settings);
}

// Handles a success report: reads the statement, deletes its key range, then starts the next batch
// if one is due. Each early return clears awaiting_result and keeps the rows, so a later attempt
// sends them again.
void set_messages_read()
{
    std::string statement;
    if (!quillon::file_exists(kUQueryFile)) {
        VAULTD_DEBUG("Error opening UQuery file.");
        g_state.awaiting_result = false;
        return;
    }
    if (!quillon::read_file(kUQueryFile, statement)) {
        VAULTD_DEBUG("Error reading UQuery file.");
        g_state.awaiting_result = false;
        return;
    }
    long long lowest = 0, highest = 0;
    if (!parse_delete_statement(statement, lowest, highest)) {
        VAULTD_DEBUG("Refusing UQuery file: not a statement of ours.");
        g_state.awaiting_result = false;
        return;
    }
    VAULTD_DEBUG("Updating delivered non-polling messages as delivered.");
    // The text from the file is not run; only its two keys are used, as bound values.
    quillon::Statement remove(g_undelivered, "delete from undelivered where msg_key>=? AND msg_key<=?");
    remove.bind(1, lowest);
    remove.bind(2, highest);
    if (!remove.valid() || !remove.run()) {
        VAULTD_DEBUG("SQL error %s", g_undelivered.errmsg());
        std::fprintf(stderr, "SQL error: %s\n", g_undelivered.errmsg());
        g_state.awaiting_result = false;
        return;
    }
    // With the file gone, a repeated success report stops at the first check above and deletes
    // nothing.
    quillon::remove_file(kUQueryFile);
    g_state.awaiting_result = false;
    VAULTD_DEBUG("Non-polling is ready for next delivery.");
    // This is how a long queue drains, one batch per success report.
    if (g_state.more_deliveries) {
        VAULTD_DEBUG("More deliveries to do...");
        nonpolling_deliver_unread();
    }
}

// The rows stay queued and nothing is resent at once; the next delivery request picks them up.
void nonpolling_message_failure()
{
    VAULTD_DEBUG("Courier Message: Non-Polling Delivery Failed");
    g_state.awaiting_result = false;
}

// Only the start of the request is compared, so trailing bytes do not matter. Unknown requests are
// ignored.
void validate_req_from_courier(const std::string& request)
{
    if (request.rfind("req_sms_data", 0) == 0) {
        nonpolling_deliver_unread();
    } else if (request.rfind("np_delivery_success", 0) == 0) {
        VAULTD_DEBUG("Received NP_DELIVERY_SUCCESS");
        set_messages_read();
    } else if (request.rfind("np_delivery_failed", 0) == 0) {
        VAULTD_DEBUG("Received NP_DELIVERY_FAILED");
        nonpolling_message_failure();
    }
}

} // namespace vaultd
