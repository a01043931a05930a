// The polling receive interface: filters as bound parameters, the answer
// header patched per payload, payloads split below 4 KB, fetched rows marked
// read.
#include "recvapi.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "inbox_db.h"
#include "model.h"
#include "parsing.h"
#include "percent_encoding.h"
#include "settings.h"
#include "sqlite_db.h"
#include "vaultd_log.h"

namespace vaultd {

namespace {

// 1 selects the XML form, other values the line form. It outlives a request: one without a "tcp"
// or "http" prefix is answered in the form last set.
int g_format = 0;

// Allowance for the fixed parts of an entry when read_inbox estimates the size of a payload. It
// has to grow if build_entry writes more.
constexpr size_t kXmlEntryOverhead = 205;
constexpr size_t kLineEntryOverhead = 20;
// Marks a filter that is not in use. Since empty fields vanish when a request is split, this word
// keeps the later fields in their places.
constexpr const char* kNil = "Nil";
constexpr const char* kDefaultEndTime = "23:59:00";

// The values are kept as text, just as received. A field missing from the request keeps "Nil" and
// so does not filter.
struct Filters {
    std::string limit = kNil;
    std::string number = kNil, start_date = kNil, end_date = kNil, start_time = kNil, end_time = kNil,
                text = kNil;
};

// Every "^" and "|" ends a field and empty fields vanish, as the front end
// writes them.
std::vector<std::string> split_request_fields(std::string_view text)
{
    std::vector<std::string> fields;
    std::string field;
    for (char c : text) {
        if (c == '^' || c == '|') {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field needs no separator after it.
    if (!field.empty())
        fields.push_back(field);
    return fields;
}

// Gives year, month and day with two digits each, as in 24/03/07 for 7 March 2024. Fixed width
// with the year first makes text comparison follow the calendar within a century.
std::string today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
    return date;
}

// The WHERE clause over unread rows and the values it binds, in order.
struct Query {
    std::string where = "status='0'";
    std::vector<std::string> values;

    // Each condition must hold exactly one placeholder, so that values stays in step with the
    // placeholders in the clause.
    void add(const char* condition, const std::string& value)
    {
        where += " and ";
        where += condition;
        values.push_back(value);
    }
};

// The end date and end time always apply, with today and 23:59:00 as defaults. A filter on number
// 5551234 alone gives "status='0' and number=? and iDate<=? and iTime<=?" with three values.
Query build_query(const Filters& f)
{
    Query q;
    if (f.number != kNil)
        q.add("number=?", f.number);
    if (f.start_date != kNil)
        q.add("iDate>=?", f.start_date);
    q.add("iDate<=?", f.end_date != kNil ? f.end_date : today());
    if (f.start_time != kNil)
        q.add("iTime>=?", f.start_time);
    q.add("iTime<=?", f.end_time != kNil ? f.end_time : kDefaultEndTime);
    if (f.text != kNil)
        q.add("sms_txt=?", f.text);
    return q;
}

// Binds the filter values, then the limit (as given: a limit that is not a
// number makes the statement fail, as it must).
void bind_query(quillon::Statement& statement, const Query& q, const Filters& f)
{
    if (!statement.valid())
        return;
    // SQLite numbers placeholders from 1. The limit is bound last because its placeholder follows
    // the WHERE clause.
    int index = 1;
    for (const std::string& value : q.values)
        statement.bind(index++, value);
    if (f.limit != kNil)
        statement.bind(index, f.limit);
}

// An SQL error is printed and counts as 0, so the client cannot tell it from an empty inbox. The
// count has no limit placeholder, so the limit in the filters must be "Nil", as it is for a
// querycount request.
int unread_count(const Filters& f)
{
    Query q = build_query(f);
    std::string sql = "select count(*) from inbox where " + q.where;
    quillon::Statement count(inbox_database(), sql.c_str());
    bind_query(count, q, f);
    if (!count.valid() || count.step() != SQLITE_ROW) {
        VAULTD_PRINT_SQL_ERROR("unread_count", inbox_database().errmsg());
        return 0;
    }
    long long n = count.integer(0);
    return n > 0 ? static_cast<int>(n) : 0;
}

void query_unread_count(const Filters& f, const PayloadSender& send)
{
    std::string reply = "Count:" + std::to_string(unread_count(f));
    // The reply includes a terminating NUL, so three unread messages give "Count:3" and one more
    // byte.
    reply.push_back('\0');
    send(kStatusLast, reply);
}

// Written once a payload is complete, since it holds the number of its entries. Counts below 10
// get a leading zero: 7 becomes 07, while 120 stays as it is.
std::string answer_header(bool last, bool available, int count)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", count);
    std::string d1 = last ? "1" : "0";
    std::string d2 = available ? "1" : "0";
    if (g_format == 1)
        return "<Response_End>" + d1 + "</Response_End>\r\n<Unread_Available>" + d2 +
               "</Unread_Available>\r\n<Msg_Count>" + digits + "</Msg_Count>\r\n";
    return std::string("From: Corvane/") + quillon::get_version() + "\r\n" + d1 + "\r\n" + d2 + "\r\n" + digits +
           "\r\n";
}

// A missing encoding counts as ASCII, and an unknown value gives an empty name.
const char* encoding_name(bool is_null, long long enc_type)
{
    if (is_null || enc_type == 0)
        return "ASCII";
    if (enc_type == 1)
        return "Extended ASCII";
    if (enc_type == 2)
        return "Unicode";
    return "";
}

// Modems count from 1 and settings files from 0. An index outside 1 to 8 or a failed read gives an
// empty string, and the entry then shows the index with a bare colon, such as "3:".
std::string sim_number_of(long long modem_index)
{
    if (modem_index < 1 || modem_index > 8)
        return {};
    std::string path = modem_settings_path(static_cast<int>(modem_index - 1));
    char value[128] = {};
    if (quillon::get_config_value(path.c_str(), "sim_number", value, sizeof value) != 0)
        return {};
    return value;
}

struct Payload {
    std::string entries;
    int count = 0;
};

// Only the XML form names the modem. The text must arrive already encoded for the form in use.
std::string build_entry(int index, long long modem_index, const std::string& number, const std::string& date,
                        const std::string& time, const char* encoding, const std::string& text)
{
    std::string i = std::to_string(index);
    if (g_format == 1)
        return "<MessageNotification>\r\n<Message_Index>" + i + "</Message_Index>\r\n<ModemNumber>" +
               std::to_string(modem_index) + ":" + sim_number_of(modem_index) + "</ModemNumber>\r\n<SenderNumber>" +
               number + "</SenderNumber>\r\n<Date>" + date + "</Date>\r\n<Time>" + time +
               "</Time>\r\n<EncodingFlag>" + encoding + "</EncodingFlag>\r\n<Message>" + text +
               "</Message>\r\n</MessageNotification>\r\n";
    return "Msg_index_" + i + "\r\n" + number + "\r\n" + date + "\r\n" + time + "\r\n" + encoding + "\r\n" + text +
           "\r\n";
}

// Sends the matching unread rows in one or more payloads, then marks rows as read using the same
// filters.
void read_inbox(const Filters& f, const PayloadSender& send)
{
    Query q = build_query(f);
    // Select and update share this tail, so that both apply the same filters, order and limit. The
    // update reaches it through a subselect on rowid.
    std::string tail = " from inbox where " + q.where + " order by rowid" + (f.limit != kNil ? " limit ?" : "");
    // Putting rowid first shifts the table's own columns up by one, so they are read from 1 on.
    std::string select_sql = "select rowid, *" + tail;
    std::string update_sql = "update inbox set status='1' where rowid in (select rowid" + tail + ")";

    Payload payload;
    bool sending = true;
    bool found = false;
    {
        // The block destroys the select before the update is prepared.
        quillon::Statement select(inbox_database(), select_sql.c_str());
        bind_query(select, q, f);
        int result = SQLITE_ERROR;
        while (select.valid() && (result = select.step()) == SQLITE_ROW) {
            found = true;
            long long modem_index = select.integer(1);
            std::string number = select.text(2), date = select.text(3), time = select.text(4);
            std::string raw = select.text(5);
            // Payloads stay below 4 KB; the XML text is counted as it is sent.
            std::string text = g_format == 1 ? quillon::percent_encode(raw) : raw;
            size_t estimate = number.size() + date.size() + time.size() + text.size() + payload.entries.size() +
                              (g_format == 1 ? kXmlEntryOverhead : kLineEntryOverhead);
            // The payload goes out before the entry that would bring it to the limit. The count
            // check keeps an empty payload from being sent when a single entry is too large; that
            // entry is sent anyway.
            if (estimate >= kPayloadLimit && payload.count > 0) {
                // Once send returns false, no later payload is sent, the last one included.
                if (sending)
                    sending = send(kStatusMore, answer_header(false, true, payload.count) + payload.entries);
                // Numbering restarts too: the first entry of each payload has index 1.
                payload = {};
            }
            ++payload.count;
            payload.entries += build_entry(payload.count, modem_index, number, date, time,
                                           encoding_name(select.is_null(7), select.integer(7)), text);
        }
        if (result != SQLITE_DONE)
            VAULTD_PRINT_SQL_ERROR("read_inbox", inbox_database().errmsg());
    }

    quillon::Statement update(inbox_database(), update_sql.c_str());
    bind_query(update, q, f);
    if (!update.valid() || !update.run())
        VAULTD_PRINT_SQL_ERROR("read_inbox", inbox_database().errmsg());

    // The closing payload goes out even when no row matched, so the client gets an end mark. It
    // then holds only a header with the flags 1 and 0 and the count 00.
    if (sending)
        send(kStatusLast, answer_header(true, found, payload.count) + payload.entries);
}

} // namespace

int recvapi_format() { return g_format; }
void set_recvapi_format(int format) { g_format = format; }

// An optional prefix picks the form, then the command name picks the action. Each length removed
// equals that of the text just matched. An unknown command gets no answer, though its prefix has
// already changed the form.
void handle_recvapi_request(const std::string& request, const PayloadSender& send)
{
    std::string_view rest = request;
    if (rest.starts_with("tcp^|^")) {
        g_format = 0;
        rest.remove_prefix(6);
    } else if (rest.starts_with("http^|^")) {
        g_format = 1;
        rest.remove_prefix(7);
    }

    Filters f;
    if (rest.starts_with("querycount^|^")) {
        std::vector<std::string> fields = split_request_fields(rest.substr(13));
        std::string* slots[] = {&f.number, &f.start_date, &f.end_date, &f.start_time, &f.end_time, &f.text};
        for (size_t i = 0; i < fields.size() && i < std::size(slots); ++i)
            *slots[i] = fields[i];
        query_unread_count(f, send);
    } else if (rest.starts_with("recvmsg^|^")) {
        std::vector<std::string> fields = split_request_fields(rest.substr(10));
        // The fields are matched by position, here with the limit first.
        // "recvmsg^|^5^|^Nil^|^24/03/01" sets the limit to 5, leaves the number open and starts at
        // that date. Surplus fields are ignored.
        std::string* slots[] = {&f.limit,      &f.number,   &f.start_date, &f.end_date,
                                &f.start_time, &f.end_time, &f.text};
        for (size_t i = 0; i < fields.size() && i < std::size(slots); ++i)
            *slots[i] = fields[i];
        read_inbox(f, send);
    }
}

} // namespace vaultd
