// The page tags of the inbox and sent-message pages: one display exchange
// with vaultd or the outbox store, then the ten messages of the result file
// with their dates in the unit's date format and their texts decoded by
// encoding, and the file deleted. Every number, name and text from a record
// is HTML-escaped; Unicode texts become character references.
#include "inbox_pages.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "files.h"
#include "page_output.h"
#include "parsing.h"
#include "sms_page_support.h"
#include "sql_display.h"
#include "unicode_text.h"

namespace pagesmith {

namespace {

constexpr const char* kDateFormatFile = "/var/config/date_format";
constexpr const char* kSystemYearFile = "/var/run/system_year";

// Inbox result records: modem index, sender, date, time, text, status, encoding.
enum InboxField {
    kInboxModem,
    kInboxSender,
    kInboxDate,
    kInboxTime,
    kInboxText,
    kInboxStatus,
    kInboxEncoding,
    kInboxFields
};
// Sent result records: id, user, recipients, text, date and time, handled-by, encoding.
enum SentField {
    kSentId,
    kSentUser,
    kSentRecipients,
    kSentText,
    kSentWhen,
    kSentHandledBy,
    kSentEncoding,
    kSentFields
};

enum class DateOrder { day_month_year, month_day_year, year_month_day, none };

// The date-format setting's first line; `missing` when there is no file.
DateOrder date_order(DateOrder missing, DateOrder other)
{
    std::string content;
    if (!quillon::read_file(kDateFormatFile, content))
        return missing;
    const std::string line = content.substr(0, content.find_first_of("\r\n"));
    if (line == "dd/mm/yyyy")
        return DateOrder::day_month_year;
    if (line == "mm/dd/yyyy")
        return DateOrder::month_day_year;
    if (line == "yyyy-mm-dd")
        return DateOrder::year_month_day;
    return other;
}

// A stored "yy/mm/dd" in the page's order, with `year` in place of the
// stored year when one is given.
std::string format_date(const std::string& stored, DateOrder order, const std::string& year = {})
{
    std::vector<std::string> parts;
    for (std::size_t at = 0; parts.size() < 3;) {
        const std::size_t slash = parts.size() < 2 ? stored.find('/', at) : std::string::npos;
        parts.push_back(stored.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        at = slash == std::string::npos ? stored.size() : slash + 1;
    }
    const std::string y = html_escape(year.empty() ? parts[0] : year);
    const std::string m = html_escape(parts[1]);
    const std::string d = html_escape(parts[2]);
    switch (order) {
    case DateOrder::day_month_year:
        return d + "/" + m + "/" + y;
    case DateOrder::month_day_year:
        return m + "/" + d + "/" + y;
    case DateOrder::year_month_day:
        return y + "-" + m + "-" + d;
    case DateOrder::none:
        break;
    }
    return {};
}

// The calendar year of the unit's clock, also left in "/var/run/system_year"
// where the pages have always kept it.
std::string system_year()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string year = std::to_string(local.tm_year + 1900);
    quillon::replace_file(kSystemYearFile, year + "\n");
    return year;
}

// The encoding digit of a record: 0 to 9 for a one-digit field, -1 otherwise.
int encoding_digit(const std::string& field)
{
    return field.size() == 1 && field[0] >= '0' && field[0] <= '9' ? field[0] - '0' : -1;
}

// What one display exchange gave the page.
struct DisplayPage {
    long count = 0;
    std::vector<std::string> records;
    ResultFile file;
};

enum class Exchange { answered, failed };

// The exchange and the reading of its result file. A reply whose count is
// no number or whose file is not one of the services' own counts as an
// empty page, and no file is touched.
Exchange display_page(const char* reply_path, const char* request_path, const std::string& request, DisplayPage& page)
{
    const auto reply = sql_display_request(reply_path, request_path, request);
    if (!reply)
        return Exchange::failed;
    const auto parsed = parse_display_reply(*reply);
    if (!parsed || !page.file.open(parsed->path))
        return Exchange::answered;
    // An empty page's file is the page's to remove all the same.
    page.count = parsed->count;
    std::string content;
    if (page.count > 0 && page.file.read(content))
        page.records = result_records(content);
    return Exchange::answered;
}

int clamp_count(long long count)
{
    return count > INT_MAX ? INT_MAX : count < INT_MIN ? INT_MIN : static_cast<int>(count);
}

void clear_bar(std::string_view title, std::string_view onclick)
{
    emit("<table class=\"bar\">\n<tr><td class=\"normal\">" + std::string(title) + "</td><td class=\"normal\">" +
        html_button("clear", "Clear", onclick) + "</td></tr>\n</table>\n");
}

// After the rows: the table closed, the result file removed, and the empty
// message when no record came.
void close_page(int rows, const DisplayPage& page, std::string_view empty)
{
    if (rows > 0)
        emit("</table>\n");
    page.file.remove();
    if (rows == 0)
        print_message(empty);
}

} // namespace

// Arguments: modem number, start.
void tag_get_sms_inbox(const TagWords& words)
{
    const std::string user = std::to_string(page_user_id());
    const DateOrder order = date_order(DateOrder::day_month_year, DateOrder::none);
    const std::string year = system_year();
    const std::string modem = std::to_string(tag_number(words, 2));
    const int start = list_start(tag_number(words, 3));
    emit("<p class=\"heading\">SMS Services >> Inbox</p>\n");

    DisplayPage page;
    if (display_page(kInboxReplySocket, kInboxRequestSocket, "display " + modem + " " + std::to_string(start), page) ==
        Exchange::failed) {
        print_message("System is busy processing Inbox. Please retry after few secs...");
        return;
    }
    if (page.count == 0) {
        page.file.remove();
        print_message("Inbox is Empty.");
        return;
    }

    int row = 0;
    for (const std::string& record : page.records) {
        const std::vector<std::string> f = record_fields(record, kInboxFields, kInboxText);
        if (row == 0) {
            clear_bar("Clear Inbox", "cleanInbox(" + modem + ")");
            print_table_head({"From", "SMS", "Date", "Time"});
        }
        ++row;
        // The inbox's Unicode is its encoding 2.
        const std::string text =
            encoding_digit(f[kInboxEncoding]) == 2 ? unicode_references(f[kInboxText]) : html_escape(f[kInboxText]);
        const std::string n = std::to_string(row);
        print_row_start(row);
        print_plain_cell("<input type=\"text\" name=\"from" + n + "\" aria-label=\"From\" readonly value=\"" +
            html_escape(f[kInboxSender]) + "\">");
        print_plain_cell("<textarea name=\"sms" + n + "\" aria-label=\"SMS\" rows=\"3\" cols=\"40\" readonly>" + text +
            "</textarea>");
        print_plain_cell(format_date(f[kInboxDate], order, year));
        print_plain_cell(html_escape(f[kInboxTime]));
        emit("</tr>\n");
    }
    close_page(row, page, "Inbox is Empty.");
    page_links_inbox(page_count(page.count), "smsInbox.html", start, clamp_count(page.count), user, modem);
}

// Argument: start.
void tag_get_sms_outbox(const TagWords& words)
{
    const std::string user = std::to_string(page_user_id());
    const std::string name = page_user_name();
    const bool admin = name == "admin";
    const int start = list_start(tag_number(words, 2));

    DisplayPage page;
    if (display_page(kOutboxReplySocket, kOutboxRequestSocket, "display " + name + " " + std::to_string(start - 1),
            page) == Exchange::failed)
        return;
    const DateOrder order = date_order(DateOrder::day_month_year, DateOrder::year_month_day);
    if (page.count == 0) {
        page.file.remove();
        print_message("Outbox is Empty.");
        return;
    }

    int row = 0;
    for (const std::string& record : page.records) {
        const std::vector<std::string> f = record_fields(record, kSentFields, kSentText);
        if (row == 0) {
            clear_bar("Clear Outbox", html_escape("cleanOutbox('" + js_escape(name) + "')"));
            if (admin)
                print_table_head({"Msg ID", "Handled By", "User", "To", "SMS", "Date", "Time"});
            else
                print_table_head({"Msg ID", "Handled By", "To", "SMS", "Date", "Time"});
        }
        ++row;
        char id[16];
        std::snprintf(id, sizeof id, "%4d", clamp_count(quillon::leading_number(f[kSentId])));
        const std::string& when = f[kSentWhen];
        const std::size_t colon = when.find(':');
        print_row_start(row);
        print_plain_cell(id);
        print_plain_cell(html_escape(f[kSentHandledBy]));
        if (admin)
            print_plain_cell(html_escape(f[kSentUser]));
        print_plain_cell(html_escape(f[kSentRecipients]));
        print_plain_cell(encoded_text(f[kSentText], encoding_digit(f[kSentEncoding])));
        print_plain_cell(format_date(when.substr(0, colon), order));
        print_plain_cell(colon == std::string::npos ? std::string() : html_escape(when.substr(colon + 1)));
        emit("</tr>\n");
    }
    close_page(row, page, "Outbox is Empty.");
    page_links(page_count(page.count), kNoSearch, "/smsSent.html", start, clamp_count(page.count), user);
}

} // namespace pagesmith
