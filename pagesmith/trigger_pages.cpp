// The page tags of the trigger pages: broadcast triggers, the five action
// triggers, pre-configured messages and authorised senders. The list tags ask
// dispatchd for the list first (a dead or refusing server prints nothing),
// then read the list file itself, record by record; the forms that change a
// list are the templates' scripts. Texts are shown in their display form
// (text_display), every name and text escaped.
#include "trigger_pages.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cgi_common_api.h"
#include "files.h"
#include "modem_pages.h"
#include "page_output.h"
#include "page_run.h"
#include "parsing.h"
#include "text_display.h"
#include "unit_paths.h"

namespace pagesmith {
namespace {

constexpr const char* kBroadcastList = quillon::kTriggerBroadcastList;
constexpr const char* kActionList = quillon::kTriggerCtrlList;
using quillon::kPreconfList;
constexpr const char* kSenderList = quillon::kAuthenticateList;
using quillon::kApiConf;

// Both marks end a piece rather than separate two, so the last field or item needs its mark as
// well; ended_pieces drops text without one.
constexpr std::string_view kFieldEnd = "^|^";
constexpr std::string_view kItemEnd = "]|[";
constexpr std::string_view kNullItem = "[null]";

constexpr int kListPageSize = 5;
constexpr int kSenderPageSize = 10;
constexpr int kMaxListRecords = 100;
// Sizes the two arrays below and bounds the action numbers, which run from 1 to this count.
constexpr int kActionCount = 5;

// Broadcast trigger fields.
enum { kBcEncoding, kBcPriority, kBcTrigger, kBcText, kBcGroups, kBcAuthenticate, kBcSenders, kBcFields };
// Action trigger fields.
enum { kAcEncoding, kAcTrigger, kAcCode, kAcAuthenticate, kAcFields };
// Pre-configured message fields.
enum { kPcEncoding, kPcText, kPcGroups, kPcFields };
// Authorised sender fields.
enum { kAuName, kAuNumber, kAuFields };

// Entry k - 1 belongs to action k here and in kActionLabels. The two arrays must keep the same
// order, or a row would show one action's label beside another action's record.
constexpr const char* kActionCodes[kActionCount] = {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"};
constexpr const char* kActionLabels[kActionCount] = {
    "Add Number to Address Book", "Create new Group or Add Number to Group", "Add New Preconfigured SMS",
    "Delete Number from Address Book", "Delete a Group",
};

using Record = std::vector<std::string>;

// Writes by length, so views that are not zero-terminated and texts holding a "%" come out
// unchanged.
void out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The pieces of `text` each ended by `end`; what follows the last end is
// no piece.
std::vector<std::string> ended_pieces(std::string_view text, std::string_view end)
{
    std::vector<std::string> pieces;
    // "a^|^b^|^c" gives "a" and "b". Two marks in a row give an empty piece, which is kept so that
    // later fields stay at their index.
    for (auto at = text.find(end); at != std::string_view::npos; at = text.find(end)) {
        pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + end.size());
    }
    return pieces;
}

// The records of a list file, each as its fields; none when the file cannot
// be read. A count of 0, a count that is no number or one that runs past
// the end of the file ends the list.
std::optional<std::vector<Record>> read_list(const char* path)
{
    std::string content;
    // An unreadable file gives nullopt, while an empty one gives an empty list. Callers print
    // nothing for the first but still print the Add button or an empty notice for the second.
    if (!quillon::read_file(path, content))
        return std::nullopt;
    std::vector<Record> records;
    std::string_view rest(content);
    while (!rest.empty()) {
        std::size_t digits = 0;
        std::size_t count = 0;
        // The loop also stops once the count exceeds what is left of the file, so a long run of
        // digits cannot overflow it; the test below then ends the list.
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && count <= rest.size()) {
            count = count * 10 + static_cast<std::size_t>(rest[digits] - '0');
            ++digits;
        }
        // The subtraction cannot wrap, since digits never exceeds the size of rest. Records read
        // before the bad count are kept and returned.
        if (digits == 0 || count == 0 || count > rest.size() - digits)
            break;
        // The count covers the marks too. In "14^|^Ann^|^55^|^" the 14 characters after the number
        // are the body, and the fields are "Ann" and "55".
        std::string_view body = rest.substr(digits, count);
        rest.remove_prefix(digits + count);
        // Left in place, the leading mark would yield an empty first field and shift every field
        // index by one.
        if (body.starts_with(kFieldEnd))
            body.remove_prefix(kFieldEnd.size());
        // The number of fields is not checked here, so each user of a record has to test its size
        // before indexing it.
        records.push_back(ended_pieces(body, kFieldEnd));
    }
    return records;
}

// The list after dispatchd has named it: none when dispatchd did not answer
// or refused. The file read is always the fixed one, never a path from the
// reply.
std::optional<std::vector<Record>> asked_list(std::string_view command, const char* path)
{
    // The reply is used only as a yes or no: "ERROR" anywhere in it counts as a refusal, and its
    // other content is ignored.
    const auto reply = send_server_command(command);
    if (!reply || reply->find("ERROR") != std::string::npos)
        return std::nullopt;
    return read_list(path);
}

// The items of a list field, up to a "[null]" item.
std::vector<std::string> list_field_items(std::string_view field)
{
    std::vector<std::string> items = ended_pieces(field, kItemEnd);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == kNullItem) {
            // Cuts the "[null]" item and everything after it. A field holding just "[null]]|["
            // therefore gives an empty list.
            items.resize(i);
            break;
        }
    return items;
}

// The id every link carries: the request's session (or the last log-in's).
std::string user_id()
{
    return std::to_string(page_run().session.id);
}

// The start argument: 1-based, missing or below 1 taken as 1.
int start_argument(const TagWords& words, std::size_t index = 2)
{
    if (words.size() <= index)
        return 1;
    const long long start = quillon::leading_number(words[index]);
    // The value is capped before the cast, so a huge argument cannot overflow int. A start past
    // the end of the list is allowed and simply shows no rows.
    return start < 1 ? 1 : static_cast<int>(start > 1000000 ? 1000000 : start);
}

// A 1-based position argument; 0 when missing or not a position.
int position_argument(const TagWords& words)
{
    if (words.size() <= 2)
        return 0;
    const long long position = quillon::leading_number(words[2]);
    // Unlike a start, a bad position is not moved to a valid one, since that would open some other
    // record for editing. The 0 is refused by record_at and action_record.
    return position < 1 || position > 1000000 ? 0 : static_cast<int>(position);
}

const char* encoding_label(int digit)
{
    if (digit == 0)
        return "ASCII";
    if (digit == 1)
        return "ExtendedASCII";
    return "Unicode";
}

const char* priority_label(std::string_view priority)
{
    if (priority == "1")
        return "Low";
    if (priority == "3")
        return "High";
    // Only the exact texts "1" and "3" are told apart; an empty or unknown priority reads as
    // Normal.
    return "Normal";
}

const char* authenticate_label(std::string_view field)
{
    // The comparison is exact, so "yes" or an empty field counts as Disabled.
    return field == "YES" ? "Enabled" : "Disabled";
}

int page_count(int total, int per_page)
{
    // Rounds up: 11 records at 5 per page give 15 / 5 = 3 pages, and an empty list gives 0.
    return (total + per_page - 1) / per_page;
}

std::string number(long long value)
{
    return std::to_string(value);
}

void print_text_box(const std::string& name, const std::string& value_html, std::string_view extra = {})
{
    // The value goes into the attribute unchanged, so callers must pass text that is already
    // escaped, as display_text returns it. The name is not escaped either; callers build it from a
    // fixed word and a number.
    out("<input type=\"text\" name=\"" + name + "\" value=\"" + value_html + "\" readonly");
    if (!extra.empty()) {
        out(" ");
        out(extra);
    }
    out(">");
}

// The read-only counters beside an edit box: its length, and with `parts`
// the number of messages it spans.
void print_counters(const std::string& box, int length, std::optional<int> parts)
{
    // The field names derive from the box: "sms" gives "smslen" and "smsparts". Renaming a box
    // renames its counters too.
    out(" <label>Length <input type=\"text\" name=\"" + box + "len\" size=\"3\" value=\"" + number(length) +
        "\" readonly></label>");
    if (parts)
        out(" <label>Spanned <input type=\"text\" name=\"" + box + "parts\" size=\"2\" value=\"" + number(*parts) +
            "\" readonly></label>");
    out("\n");
}

// The groups of a record as the options of the list `name`; `disabled`
// greys out an empty list.
void print_group_list(const std::string& name, std::string_view field, bool multiple, bool disable_empty)
{
    // The items are taken before any output because the select tag itself depends on whether there
    // are any.
    const auto groups = list_field_items(field);
    out("<select name=\"" + name + "\"");
    if (multiple)
        out(" multiple size=\"4\"");
    if (disable_empty && groups.empty())
        out(" disabled");
    out(">\n");
    for (const auto& group : groups) {
        // Group names come from the list file, so they are escaped once here and used both as the
        // option's value and as its label.
        const std::string g = html_escape(group);
        out("<option value=\"" + g + "\">" + g + "</option>\n");
    }
    out("</select>\n");
}

// The Add button after a list: a plain table with Add for an empty list, an
// alert at the limit, otherwise the add page.
void print_add_controls(int total, const char* title, const char* add_page, const char* limit_alert,
                        const std::string& user)
{
    // The user id lands inside a quoted script string, hence js_escape rather than html_escape.
    const std::string go = "window.location='" + std::string(add_page) + "?" + js_escape(user) + "'";
    if (total == 0) {
        out("<table class=\"list\">\n<tr><td class=\"heading\">");
        out(title);
        out("</td></tr>\n<tr><td class=\"normal\"><input type=\"button\" value=\"Add\" onclick=\"" + go +
            "\"></td></tr>\n</table>\n");
        return;
    }
    // At 100 records the button shows the alert instead of opening the add page. The alert text is
    // set between single quotes inside an attribute without escaping, so it must contain no
    // quotes.
    const std::string action = total >= kMaxListRecords ? "alert('" + std::string(limit_alert) + "')" : go;
    out("<input type=\"button\" value=\"Add\" onclick=\"" + action + "\">\n");
}

// A message text in the box "sms" with its counters.
void print_message_box(std::string_view label, const std::string& stored, int digit)
{
    // Length and parts come from the stored text, not from its longer display form. A Unicode text
    // of 284 stored digits has length 71 and so spans 2 parts.
    const int length = text_length(stored, digit);
    out("<tr><td class=\"normal\"><label for=\"sms\">");
    out(label);
    out("</label></td><td class=\"normal\">");
    out("<textarea name=\"sms\" id=\"sms\" rows=\"4\" cols=\"40\">" + display_text(stored, digit) + "</textarea>");
    print_counters("sms", length, message_parts(length, digit));
    out("</td></tr>\n");
}

// The record at `position` (1-based) of a list, when it has `fields`.
const Record* record_at(const std::vector<Record>& records, int position, std::size_t fields)
{
    // The position is tested before 1 is subtracted, so 0 cannot wrap around to a huge index.
    if (position < 1 || static_cast<std::size_t>(position) > records.size())
        return nullptr;
    const Record& record = records[static_cast<std::size_t>(position) - 1];
    // A record with too few fields is treated as missing, so callers may index up to fields - 1
    // without further checks. The pointer refers into the list, which must outlive it.
    return record.size() >= fields ? &record : nullptr;
}

// One page of a list tag: the records, the first position shown, the user
// id the links carry.
struct ListPage {
    // The whole list is held, not just the visible page, because the total is needed for the page
    // links and the add limit.
    std::vector<Record> records;
    int start = 1;
    std::string user;
    int total() const { return static_cast<int>(records.size()); }
};

std::optional<ListPage> open_list_page(std::string_view command, const char* path, const TagWords& words)
{
    auto records = asked_list(command, path);
    // Nothing has been printed at this point, so a caller that gets nullopt can return and leave
    // the page without a half-built table.
    if (!records)
        return std::nullopt;
    return ListPage{std::move(*records), start_argument(words), user_id()};
}

// Calls `row(record, index on the page, position)` for the records of the
// page, at most `per_page` from the start; gives how many there were.
template <class Row>
int for_each_on_page(const ListPage& page, int per_page, Row row)
{
    int shown = 0;
    // With 8 records, start 6 and 5 per page, the rows are positions 6, 7 and 8 with indexes 0, 1
    // and 2, and the result is 3. A record that the row function skips still uses up its index and
    // position.
    for (int position = page.start; position <= page.total() && shown < per_page; ++position, ++shown)
        row(page.records[static_cast<std::size_t>(position) - 1], shown, position);
    return shown;
}

// The list page of the pre-configured messages, as a list or as the picker.
void print_preconf_list(const TagWords& words, bool picker)
{
    const auto page = open_list_page("get-sms trigger preconf_sms^|^", kPreconfList, words);
    if (!page)
        return;
    const std::string& user = page->user;
    // Serves both pages: the picker has a radio button that hands the row to a script, the list
    // has the edit and delete columns. Header cells and row cells follow the same flag and must
    // change together.
    const int shown = for_each_on_page(*page, kListPageSize, [&](const Record& r, int index, int position) {
        // The heading is printed before the field check below. Even if the first record is too
        // short, the table is opened, which matches the closing tag printed whenever shown is
        // above 0.
        if (index == 0) {
            out("<table class=\"list\">\n<tr>");
            if (picker)
                out("<th>Select</th>");
            out("<th>Pre-Configured SMS</th><th>Encoding Type</th><th>Pre-Configured Group</th>");
            if (!picker)
                out("<th>View/Edit</th><th>Delete</th>");
            out("</tr>\n");
        }
        if (r.size() < kPcFields)
            return;
        const int digit = encoding_field_digit(r[kPcEncoding]);
        // The position in the whole list, not the row on the page, names the fields and goes into
        // the links, so it stays correct on later pages.
        const std::string p = number(position);
        // Rows are numbered from 1 on each page, whereas the index starts at 0.
        print_row_start(index + 1);
        if (picker) {
            out("<td class=\"normal\"><input type=\"radio\" name=\"select\" onclick=\"post_values(" + p +
                ")\"><input type=\"hidden\" name=\"enctype" + p + "\" value=\"" + number(digit) + "\"></td>\n");
        }
        out("<td class=\"normal\">");
        // The box names differ by page: position 3 is "preconf3" in the picker and "smstxt3" in
        // the list. The templates' scripts may look fields up by name, so the names should stay as
        // they are.
        print_text_box((picker ? "preconf" : "smstxt") + p, display_text(r[kPcText], digit), "size=\"40\"");
        out("</td>\n");
        print_plain_cell(encoding_label(digit));
        out("<td class=\"normal\">");
        print_group_list((picker ? "togroups" : "groups") + p, r[kPcGroups], false, true);
        out("</td>\n");
        if (!picker) {
            out("<td class=\"normal\"><input type=\"radio\" name=\"edit\" onclick=\"replace_space('trigPreconfedit.html?" +
                js_escape(user) + "&" + p + "')\"></td>\n");
            out("<td class=\"normal\"><input type=\"checkbox\" name=\"list\" value=\"" + p + "\" onclick=\"deltrig(" + p +
                ")\"></td>\n");
        }
        out("</tr>\n");
    });
    if (shown > 0)
        out("</table>\n");
    // The total covers the whole list, so a start past the end shows no rows yet does not bring up
    // the empty-list notice or the empty Add table.
    const int total = page->total();
    if (picker) {
        if (total == 0)
            out("<p>No Pre-Configured SMS.</p>\n");
        out("<input type=\"button\" value=\"Close\" onclick=\"window.close()\">\n");
    } else {
        print_add_controls(total, "Pre-Configured SMS", "trigPreconfadd.html",
                           "Maximum configurable Pre-Configured-SMS is reached", user);
    }
    // The links must lead back to the page that holds this form of the list, so the picker and the
    // list pass different addresses.
    page_links_five(page_count(total, kListPageSize), picker ? "/viewPreconfsms.html" : "/trigPreconfsms.html",
                    page->start, total, user);
}

// The authorised senders, as the list or as the picker.
void print_sender_list(const TagWords& words, bool picker)
{
    const auto page = open_list_page("get-sms trigger auth-list^|^", kSenderList, words);
    if (!page)
        return;
    const std::string& user = page->user;
    // The position is left unnamed because sender rows are identified by their index on the page.
    const int shown = for_each_on_page(*page, kSenderPageSize, [&](const Record& r, int index, int) {
        if (index == 0)
            out("<table class=\"list\">\n<tr><th>Name</th><th>Phone Number</th><th>Select</th></tr>\n");
        if (r.size() < kAuFields)
            return;
        // Escaped once for both uses, the visible cell and the hidden field.
        const std::string name = html_escape(r[kAuName]);
        const std::string phone = html_escape(r[kAuNumber]);
        // The checkbox value and the two hidden fields share this index: the box with value 2
        // belongs to "authnm2" and "authno2". The numbering starts again at 0 on each page.
        const std::string i = number(index);
        print_row_start(index + 1);
        print_plain_cell(name);
        print_plain_cell(phone);
        out("<td class=\"normal\"><input type=\"checkbox\" name=\"list\" value=\"" + i + "\">");
        out("<input type=\"hidden\" name=\"authnm" + i + "\" value=\"" + name + "\">");
        out("<input type=\"hidden\" name=\"authno" + i + "\" value=\"" + phone + "\"></td>\n</tr>\n");
    });
    if (shown > 0)
        out("</table>\n");
    else
        out("<p>No Authenticated Users.</p>\n");
    // Counts the records of this page, not of the whole list, so the index in each hidden field
    // name stays below it.
    out("<input type=\"hidden\" name=\"noofusers\" value=\"" + number(shown) + "\">\n");
    // The picker's Add passes the chosen senders to a script of the page, while the list's Add
    // opens a separate window for choosing them.
    if (picker) {
        out("<input type=\"button\" value=\"Add\" onclick=\"post_value()\">\n");
        out("<input type=\"button\" value=\"Close\" onclick=\"window.close()\">\n");
    } else {
        out("<input type=\"button\" value=\"Add\" onclick=\"window.open('viewPhAuthusrs.html?" + js_escape(user) +
            "&[null]&1','authusers','width=640,height=560,scrollbars=yes')\">\n");
        out("<input type=\"button\" value=\"Delete\" onclick=\"delauth()\">\n");
    }
    page_links_short(page_count(page->total(), kSenderPageSize), picker ? "/viewAuthlist.html" : "/trigAuthlist.html",
                     page->start, page->total(), user);
}

// The action trigger of action k (1 to 5): the record with its code, as the
// store edits them, so a label never shows another action's text.
const Record* action_record(const std::vector<Record>& records, int k)
{
    // Also turns away the 0 that position_argument gives for a missing or bad argument, before k -
    // 1 is used as an index.
    if (k < 1 || k > kActionCount)
        return nullptr;
    // The search goes by code, so the order of records in the file does not matter. If a code
    // occurs twice, the first complete record is the one used.
    for (const auto& r : records)
        if (r.size() >= kAcFields && r[kAcCode] == kActionCodes[k - 1])
            return &r;
    return nullptr;
}

int action_text_limit()
{
    char value[32] = "";
    // The value counts only when the call returns 0 and the text is exactly "enable"; any other
    // outcome leaves the limit at 160. The two limits equal the one-part sizes in message_parts.
    if (quillon::get_config_value(kApiConf, "extendedAscii-status", value, sizeof value) == 0 &&
        std::string_view(value) == "enable")
        return 140;
    return 160;
}

} // namespace

void tag_auth_list_broadcast(const TagWords&)
{
    // The edit page lists a trigger's own senders (edit_broadcast_trigger);
    // this tag only makes sure the list is readable and prints nothing.
    (void)read_list(kSenderList);
}

void tag_sms_trigger_list(const TagWords& words)
{
    const auto page = open_list_page("get-sms trigger sms^|^", kBroadcastList, words);
    if (!page)
        return;
    const int shown = for_each_on_page(*page, kListPageSize, [&](const Record& r, int index, int position) {
        if (index == 0)
            out("<table class=\"list\">\n<tr><th>Trigger Message</th><th>Broadcast Message</th><th>Encoding Type</th>"
                "<th>Priority</th><th>Authenticate</th><th>View/Edit</th><th>Delete</th></tr>\n");
        // Six fields are enough for a row. The senders field comes after them and is not shown
        // here, so a record without it is still listed.
        if (r.size() <= kBcAuthenticate)
            return;
        // One encoding field governs both the trigger and the broadcast text of the record.
        const int digit = encoding_field_digit(r[kBcEncoding]);
        const std::string p = number(position);
        print_row_start(index + 1);
        out("<td class=\"normal\">");
        print_text_box("trig" + p, display_text(r[kBcTrigger], digit), "size=\"15\"");
        out("</td>\n<td class=\"normal\">");
        print_text_box("smstxt" + p, display_text(r[kBcText], digit), "size=\"30\"");
        out("</td>\n");
        print_plain_cell(encoding_label(digit));
        print_plain_cell(priority_label(r[kBcPriority]));
        print_plain_cell(authenticate_label(r[kBcAuthenticate]));
        out("<td class=\"normal\"><input type=\"radio\" name=\"edit\" onclick=\"replace_space('trigSmsedit.html?" + p +
            "')\"></td>\n");
        out("<td class=\"normal\"><input type=\"checkbox\" name=\"list\" value=\"" + p + "\" onclick=\"deltrig(" + p +
            ")\"></td>\n</tr>\n");
    });
    if (shown > 0)
        out("</table>\n");
    // Printed for an empty list as well, where it supplies the table that the rows would otherwise
    // have opened.
    print_add_controls(page->total(), "Broadcast Triggers", "trigSmsadd.html",
                       "Maximum configurable Broadcast triggers is reached", page->user);
    page_links_five(page_count(page->total(), kListPageSize), "/trigSms.html", page->start, page->total(), page->user);
}

void tag_edit_broadcast_trigger(const TagWords& words)
{
    // The file is read directly here, without the request to dispatchd that the list page makes
    // first.
    const auto records = read_list(kBroadcastList);
    if (!records)
        return;
    const int position = position_argument(words);
    // Asks for the fields up to the authenticate one, six in all. The senders field may be absent
    // and is tested separately further down.
    const Record* r = record_at(*records, position, kBcAuthenticate + 1);
    if (!r)
        return;
    const std::string user = user_id();
    const int digit = encoding_field_digit((*r)[kBcEncoding]);
    const std::string& trigger = (*r)[kBcTrigger];

    // The hidden field keeps the record's position with the form, since the position appears in
    // none of the visible fields.
    out("<input type=\"hidden\" name=\"indexno\" value=\"" + number(position) + "\">\n<table class=\"form\">\n");
    out("<tr><td class=\"normal\"><label for=\"trigmsg\">Trigger Message</label></td><td class=\"normal\">");
    out("<input type=\"text\" name=\"trigmsg\" id=\"trigmsg\" value=\"" + display_text(trigger, digit) + "\">");
    // A trigger word shows its length only; nullopt leaves out the box for the number of parts.
    print_counters("trigmsg", text_length(trigger, digit), std::nullopt);
    out("</td></tr>\n");
    print_message_box("Broadcast Message", (*r)[kBcText], digit);
    out("<tr><td class=\"normal\"></td><td class=\"normal\"><a href=\"javascript:void(0)\" "
        "onclick=\"window.open('viewPreconfsms.html?" +
        js_escape(user) + "&1','preconf','width=640,height=560,scrollbars=yes')\">[Pre-Configured SMS]</a></td></tr>\n");
    encoding_selector(digit, 0);
    priority_selector(static_cast<int>(quillon::leading_number((*r)[kBcPriority])));

    out("<tr><td class=\"normal\"><label for=\"togrps\">To Groups</label></td><td class=\"normal\">");
    // Allows several selections and stays enabled when empty, unlike the lists on the overview
    // page.
    print_group_list("togrps", (*r)[kBcGroups], true, false);
    out("<a href=\"javascript:void(0)\" onclick=\"window.open('viewGrp.html?" + js_escape(user) +
        "&1','groups','width=640,height=560,scrollbars=yes')\">[Add Group]</a> "
        "<a href=\"javascript:void(0)\" onclick=\"deleteOption('togrps')\">[Delete Group]</a></td></tr>\n");

    // Decides both the tick and whether the link to the sender list is written, as the record
    // stands when the page is made.
    const bool authenticate = (*r)[kBcAuthenticate] == "YES";
    out("<tr><td class=\"normal\"><label for=\"authenticate\">Authenticate</label></td><td class=\"normal\">"
        "<input type=\"checkbox\" name=\"authenticate\" id=\"authenticate\" value=\"YES\"");
    out(authenticate ? " checked>" : ">");
    if (authenticate)
        out(" <a href=\"javascript:void(0)\" onclick=\"window.open('viewAuthlist.html?" + js_escape(user) +
            "&1','authlist','width=640,height=560,scrollbars=yes')\">[Authentic List]</a>");
    out("</td></tr>\n");

    // Senders stand as name and number items, one pair each.
    const auto items = r->size() > kBcSenders ? list_field_items((*r)[kBcSenders]) : std::vector<std::string>{};
    // Integer division drops an unpaired last item: 5 items give 2 senders, and the loop never
    // reads past the end.
    const std::size_t senders = items.size() / 2;
    out("<tr><td class=\"normal\"><label for=\"tonos\">Authorised Senders</label></td><td class=\"normal\">"
        "<select name=\"tonos\" id=\"tonos\" multiple size=\"4\">\n");
    for (std::size_t i = 0; i < senders; ++i) {
        const std::string& name = items[2 * i];
        const std::string& phone = items[2 * i + 1];
        // The option's value holds both parts, each with its end mark, such as "Ann^|^55^|^",
        // while the label shows just the name. The joined text is escaped as a whole because both
        // parts come from the file.
        out("<option value=\"" + html_escape(name + "^|^" + phone + "^|^") + "\">" + html_escape(name) +
            "</option>\n");
    }
    out("</select></td></tr>\n</table>\n");
    // Gives the number of options written above, that is of pairs and not of items.
    out("<input type=\"hidden\" name=\"nousrs\" value=\"" + number(static_cast<long long>(senders)) + "\">\n");
}

void tag_auth_users_list(const TagWords& words)
{
    print_sender_list(words, false);
}

// Differs from tag_auth_users_list only in the flag, which changes the buttons and the address of
// the page links.
void tag_pop_auth_list(const TagWords& words)
{
    print_sender_list(words, true);
}

void tag_pre_conf_sms(const TagWords& words)
{
    print_preconf_list(words, false);
}

void tag_pop_up_pre_conf_sms(const TagWords& words)
{
    print_preconf_list(words, true);
}

void tag_edit_pre_conf_sms(const TagWords& words)
{
    // dispatchd is asked again although the list page already did so, because each page is a
    // request of its own; on a refusal the form is not printed.
    const auto records = asked_list("get-sms trigger preconf_sms^|^", kPreconfList);
    if (!records)
        return;
    const int position = position_argument(words);
    // All three fields are required, since the form below reads every one of them.
    const Record* r = record_at(*records, position, kPcFields);
    if (!r)
        return;
    const std::string user = user_id();
    const int digit = encoding_field_digit((*r)[kPcEncoding]);
    out("<input type=\"hidden\" name=\"indexno\" value=\"" + number(position) + "\">\n<table class=\"form\">\n");
    // Writes the text box named "sms" with its length and part counters, the same block the
    // broadcast form uses.
    print_message_box("Pre-Configured SMS", (*r)[kPcText], digit);
    encoding_selector(digit, 2);
    out("<tr><td class=\"normal\"><label for=\"togrps\">To Groups</label></td><td class=\"normal\">");
    print_group_list("togrps", (*r)[kPcGroups], true, false);
    out("<a href=\"javascript:void(0)\" onclick=\"window.open('viewGrp.html?" + js_escape(user) +
        "&1','groups','width=640,height=560,scrollbars=yes')\">[Add Group]</a> "
        "<a href=\"javascript:void(0)\" onclick=\"deleteOption('togrps')\">[Delete Group]</a></td></tr>\n</table>\n");
}

void tag_action_triggers_list(const TagWords&)
{
    const auto records = asked_list("get-sms trigger ctrl_data^|^", kActionList);
    if (!records)
        return;
    const std::string user = user_id();
    // The limit depends on the configuration alone, so it is read once and used for every row.
    const std::string limit = number(action_text_limit());
    out("<table class=\"list\">\n<tr><th>Trigger Action</th><th>Trigger Message</th><th>Authenticate</th>"
        "<th>Edit</th></tr>\n");
    // Runs over the actions, not over the records, so the table has its five rows even when the
    // list file is empty or in another order.
    for (int k = 1; k <= kActionCount; ++k) {
        const Record* r = action_record(*records, k);
        const std::string label = kActionLabels[k - 1];
        const std::string n = number(k);
        print_row_start(k);
        out("<td class=\"normal\"><input type=\"hidden\" name=\"actn" + n + "\" value=\"" + label + "\">" + label +
            "</td>\n<td class=\"normal\">");
        // An action without a record keeps its label and its Edit link; its message and
        // authenticate cells are left empty so that the columns still line up.
        if (r) {
            print_text_box("trig" + n, display_text((*r)[kAcTrigger], encoding_field_digit((*r)[kAcEncoding])),
                           "maxlength=\"" + limit + "\" size=\"30\"");
            out("</td>\n");
            // The stored field is not printed itself; it is reduced to one of two fixed labels and
            // so needs no escaping.
            print_plain_cell(authenticate_label((*r)[kAcAuthenticate]));
        } else {
            out("</td>\n");
            print_plain_cell("");
        }
        out("<td class=\"normal\"><a href=\"trigTriggersedit.html?" + html_escape(user) + "&" + n +
            "\">Edit</a></td>\n</tr>\n");
    }
    out("</table>\n");
}

void tag_edit_action_trigger(const TagWords& words)
{
    const auto records = read_list(kActionList);
    if (!records)
        return;
    // This argument is an action number from 1 to 5, not a position in the file; action_record
    // finds the record by its code.
    const int k = position_argument(words);
    if (k > kActionCount)
        return;
    const Record* r = action_record(*records, k);
    // Past this check k is known to lie between 1 and 5, which makes the index into kActionLabels
    // below valid.
    if (!r)
        return;
    const int digit = encoding_field_digit((*r)[kAcEncoding]);
    const std::string label = kActionLabels[k - 1];
    const std::string& text = (*r)[kAcTrigger];
    out("<input type=\"hidden\" name=\"indexno\" value=\"" + number(k) + "\">\n<table class=\"form\">\n");
    out("<tr><td class=\"normal\">Trigger Action</td><td class=\"normal\">" + label +
        "<input type=\"hidden\" name=\"actn\" value=\"" + label + "\"></td></tr>\n");
    out("<tr><td class=\"normal\"><label for=\"sms\">Trigger Message</label></td><td class=\"normal\">"
        "<input type=\"text\" name=\"sms\" id=\"sms\" maxlength=\"" +
        number(action_text_limit()) + "\" value=\"" + display_text(text, digit) + "\">");
    // The length counts code units for a Unicode trigger, so four stored hexadecimal digits count
    // as 1.
    print_counters("sms", text_length(text, digit), std::nullopt);
    out("</td></tr>\n");
    encoding_selector(digit, 1);
    out("<tr><td class=\"normal\"><label for=\"authenticate\">Authenticate</label></td><td class=\"normal\">"
        "<input type=\"checkbox\" name=\"authenticate\" id=\"authenticate\" value=\"YES\"");
    // The closing bracket of the input tag is part of both texts, so the tag is completed whether
    // or not the box is ticked.
    out((*r)[kAcAuthenticate] == "YES" ? " checked>" : ">");
    out("</td></tr>\n</table>\n");
}

} // namespace pagesmith
