// The page tags of the address book and group pages: each asks dispatchd for
// one page of a list, reads the response file it leaves and prints the rows
// with their controls. Every name, number, description and group name from
// the lists is HTML-escaped wherever it lands (cells, attribute values,
// hidden inputs), and JavaScript-escaped first inside script strings. A row
// whose name or number is empty is not printed but still takes its index.
#include "book_pages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cgi_common_api.h"
#include "exchange_lock.h"
#include "page_output.h"
#include "response_records.h"
#include "sms_page_support.h"

namespace pagesmith {

namespace {

constexpr int kPageSize = 10;
constexpr int kBookLimit = 20000;
constexpr int kGroupLimit = 50;
constexpr std::string_view kSeparator = "^|^";
// Longer than a command's own wait for dispatchd's reply.
constexpr double kListLockWait = 15.0;

// The option a link passes when the page must not sort the book again.
constexpr int kNoSort = 5;

// Until this many entries a sort is quick enough to start unasked; until the
// second figure it takes seconds, beyond it minutes.
constexpr int kQuickSort = 1000;
constexpr int kSecondsSort = 10000;

std::string num(long value) { return std::to_string(value); }

// `text` for a JavaScript string literal inside an HTML attribute.
std::string js_attr(std::string_view text) { return html_escape(js_escape(text)); }

enum class ListResult { list, refused, unreadable };

// Sends a list command; the response file's content when dispatchd made one.
ListResult run_list_command(const std::string& command, std::string& content)
{
    // The next page's command would replace the file before we read it.
    ExchangeLock lock(kResponseFile, kListLockWait);
    if (!lock.held())
        return ListResult::refused;
    const auto reply = send_server_command(command);
    if (!reply || reply->find("ERROR") != std::string::npos)
        return ListResult::refused;
    return read_response_file(content) ? ListResult::list : ListResult::unreadable;
}

// One page of the address book (or of a search), as the list pages ask for it.
ListResult request_book_page(const std::string& search, int start, BookList& list)
{
    std::string command = "get-sms phone_book ";
    if (search != kNoSearch) {
        // A search text holding the field separator would split the command
        // into other fields; no name can hold it, so it finds nothing.
        if (search.find(kSeparator) != std::string::npos)
            return ListResult::refused;
        command += search;
        command += kSeparator;
    }
    command += num(start);
    command += kSeparator;
    std::string content;
    const ListResult result = run_list_command(command, content);
    if (result == ListResult::list)
        list = parse_book_records(content);
    return result;
}

// The page a list shows: none when the reply cannot be read (nothing is
// printed) or the search was refused (the message and `back` are).
std::optional<BookList> book_page_to_show(const std::string& search, int start, const std::string& back)
{
    BookList list;
    const ListResult result = request_book_page(search, start, list);
    if (result == ListResult::unreadable)
        return std::nullopt;
    if (result == ListResult::refused) {
        print_message("Search is Unsuccessful.");
        emit(back);
        return std::nullopt;
    }
    return list;
}

// The search text of a list page: the argument with its spaces restored, or
// "[null]" for none.
std::string search_text(const TagWords& words, std::size_t index)
{
    const std::string word = tag_word(words, index);
    return word.empty() ? std::string(kNoSearch) : decode_spaces(word);
}

bool printable(const BookRecord& r) { return !r.name.empty() && !r.number.empty(); }
bool printable(const std::string& group) { return !group.empty(); }

struct PageRows {
    int next = 0; // index after the last one on the page
    int rows = 0; // indexes the page took, printed or not
};

// The rows of one page, indexes from `start` up to `last`: `cells` prints
// the cells of each printable item.
template <typename Item, typename Cells>
PageRows print_page_rows(const std::vector<Item>& items, int start, int last, Cells cells)
{
    PageRows page{start, 0};
    for (const Item& item : items) {
        if (page.next > last)
            break;
        if (printable(item)) {
            print_row_start(page.next);
            cells(page.next, item);
            emit("</tr>\n");
        }
        ++page.next;
        ++page.rows;
    }
    return page;
}

std::string hidden(std::string_view name, std::string_view value)
{
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + html_escape(value) + "\">";
}

std::string entry_hidden_inputs(int index, const BookRecord& r)
{
    return hidden("usrnm" + num(index), r.name) + hidden("phno" + num(index), r.number);
}

std::string list_checkbox(std::string_view value)
{
    return "<input type=\"checkbox\" name=\"list\" value=\"" + html_escape(value) + "\">";
}

// A page of entries with a box to tick in each row (headed `choice`), the
// entry's name and number going along in hidden inputs.
void print_choice_table(const BookList& list, int start, std::string_view choice)
{
    print_table_head({"Name", "Phone Number", choice});
    print_page_rows(list.entries, start, start + kPageSize - 1, [](int index, const BookRecord& r) {
        print_plain_cell(html_escape(r.name));
        print_plain_cell(html_escape(r.number));
        print_plain_cell(list_checkbox(r.name) + entry_hidden_inputs(index, r));
    });
    emit("</table>\n");
}

std::string go_to(std::string_view target) { return "window.location.href='" + std::string(target) + "'"; }

// A table of a title and one button, for an empty list.
void titled_button_table(std::string_view title, std::string_view button_html)
{
    emit("<table class=\"list\">\n<tr class=\"head\"><th class=\"head\">" + std::string(title) +
        "</th></tr>\n<tr><td class=\"normal\">" + std::string(button_html) + "</td></tr>\n</table>\n");
}

// The search box of the book pages, labelled by the key the book is sorted
// on; on the address-book page its order list is the sort control.
void search_box(bool sort_control)
{
    const int mode = book_key_mode();
    std::string out = "<div class=\"search\">\n<label for=\"searchtxt\">";
    out += mode == 1 ? "Starting with Number:" : "Starting with Name:";
    out += "</label>\n<input type=\"text\" name=\"searchtxt\" id=\"searchtxt\" maxlength=\"49\">\n";
    out += html_button("search", "Search", "searchval()") + "\n";
    out += "<label for=\"sort_order\">Order:</label>\n<select name=\"sort_order\" id=\"sort_order\"";
    if (sort_control)
        out += " onchange=\"sort_book(this.value)\"";
    out += ">\n";
    out += mode == 1 ? "<option value=\"0\">Name</option>\n<option value=\"1\" selected>Number</option>\n"
                     : "<option value=\"0\" selected>Name</option>\n<option value=\"1\">Number</option>\n";
    out += "</select>\n</div>\n";
    emit(out);
}

// What choosing a sort order does: refused while send jobs wait, otherwise
// a reload that sorts, asked first when the book is large.
void sort_script(int total, const std::string& user, const std::string& search, int start)
{
    const std::string stay = "\"/smsPhone.html?" + user + "&" + js_escape(encode_spaces(search)) + "&" + num(start) +
        "&" + num(kNoSort) + "\"";
    const std::string sort = "\"/smsPhone.html?" + user + "&[null]&1&\" + order";
    std::string out = "<script type=\"text/javascript\">\nfunction sort_book(order)\n{\n";
    if (send_jobs_pending()) {
        out += "\talert(\"Sorting can't be done now as there are send SMS pending jobs. Sorting can be performed "
               "after jobs are done\");\n";
        out += "\twindow.location.href = " + stay + ";\n";
    } else if (total < kQuickSort) {
        out += "\twindow.location.href = " + sort + ";\n";
    } else {
        out += total < kSecondsSort ? "\tif (confirm(\"Sorting will take few seconds\"))\n"
                                    : "\tif (confirm(\"Sorting will take few minutes\"))\n";
        out += "\t\twindow.location.href = " + sort + ";\n\telse\n\t\twindow.location.href = " + stay + ";\n";
    }
    out += "}\n</script>\n";
    emit(out);
}

// "Select All" ticks or clears every delete box of the page.
constexpr std::string_view kSelectAll =
    "<input type=\"checkbox\" name=\"selectall\" id=\"selectall\" onclick=\"var l=document.getElementsByName("
    "\\'list\\');for(var i=0;i<l.length;i++)l[i].checked=this.checked;\"><label for=\"selectall\">Select "
    "All</label>";

// A line of script that writes `html` (which holds no line break and no
// unescaped single quote) into the page.
std::string script_write(std::string_view html) { return "document.write('" + std::string(html) + "');\n"; }

// A button written by script, for a control that needs script to work.
std::string script_button(std::string_view name, std::string_view value, std::string_view onclick)
{
    return script_write("<input type=\"button\" class=\"button\" name=\"" + std::string(name) + "\" value=\"" +
        std::string(value) + "\" onclick=\"" + std::string(onclick) + "\">");
}

const char* picker_page(std::string_view tag)
{
    if (tag == "phone_book_display_add")
        return "/viewPhone.html";
    if (tag == "phone_book_display_authusr")
        return "/viewPhAuthusrs.html";
    return "/viewPhoneBook.html";
}

// One page of the group list, as the group pages ask for it.
struct GroupPage {
    std::string user;
    int start = 1;
    GroupList list;
};

bool request_groups_page(const TagWords& words, GroupPage& page)
{
    page.user = num(page_user_id());
    // The start is the last argument: the group pages pass the search field
    // before it, the picker may pass the start alone.
    page.start = list_start(words.size() > 3 ? tag_number(words, 3) : tag_number(words, 2));
    std::string content;
    if (run_list_command("get-sms groups " + num(page.start) + std::string(kSeparator), content) != ListResult::list)
        return false;
    page.list = parse_group_lines(content);
    return true;
}

} // namespace

// Arguments: search text, start, sort option.
void tag_phone_book(const TagWords& words)
{
    const std::string user = num(page_user_id());
    const std::string search = search_text(words, 2);
    const int start = list_start(tag_number(words, 3));

    // Only 0 and 1 are orders (a word without digits reads as 0); 5 and the
    // other numbers leave the book as it is. While send jobs wait the book
    // is never re-keyed, whatever the link asked.
    const std::string option = tag_word(words, 4);
    const int order = tag_number(words, 4);
    if (!option.empty() && (order == 0 || order == 1) && !send_jobs_pending())
        send_server_command("sort-address-book " + num(order) + std::string(kSeparator));

    const std::string back = html_button("back", "Back", go_to("/smsPhone.html?" + user + "&amp;[null]&amp;1&amp;5"));
    const auto shown = book_page_to_show(search, start, back + "\n");
    if (!shown)
        return;
    const BookList& list = *shown;
    if (list.entries.empty()) {
        titled_button_table("Address Book", html_button("add", "Add", go_to("smsAddno.html?" + user)));
        return;
    }

    print_table_head({"Name", "Phone Number", "Description", "Edit", "Delete"});
    const PageRows page =
        print_page_rows(list.entries, start, start + kPageSize - 1, [&](int index, const BookRecord& r) {
            const std::string i = num(index);
            print_plain_cell(html_escape(r.name));
            print_plain_cell(html_escape(r.number));
            print_plain_cell("<a href=\"javascript:viewdesc(" + i + ")\">View</a>");
            print_plain_cell("<input type=\"radio\" name=\"edit\" value=\"" + i +
                "\" onclick=\"replace_space('smsEditno.html?" + user + "','&amp;" + i + "')\">");
            print_plain_cell(list_checkbox(r.name) + entry_hidden_inputs(index, r));
        });
    emit("</table>\n");
    emit(hidden("no_elements", num(page.next)) + "\n" + hidden("start_cnt", num(start)) + "\n");

    std::string buttons = "<div class=\"buttons\">\n<script type=\"text/javascript\">\n";
    buttons += list.total >= kBookLimit
        ? script_button("add", "Add", "alert(\\'Maximum of 20,000 entries in Address Book has reached.\\')")
        : script_button("add", "Add", "window.location.href=\\'smsAddno.html?" + user + "\\'");
    buttons += script_button("delete", "Delete", "delelem()");
    if (page.rows > 1)
        buttons += script_write(kSelectAll);
    buttons += "</script>\n</div>\n";
    emit(buttons);

    sort_script(list.total, user, search, start);
    search_box(true);
    page_links(page_count(list.total), encode_spaces(search), "/smsPhone.html", start, list.total, user);
}

// The entry pickers of the send, group and authorised-sender pages.
// Arguments: search text, start, group name.
void tag_phone_book_display(const TagWords& words)
{
    const std::string user = num(page_user_id());
    const std::string page = picker_page(tag_word(words, 1));
    const std::string search = search_text(words, 2);
    const int start = list_start(tag_number(words, 3));
    const std::string group = decode_spaces(tag_word(words, 4));

    const std::string back = "<a href=\"" + page + "?" + user + "&amp;[null]&amp;1\">Back</a>\n";
    const auto shown = book_page_to_show(search, start, back);
    if (!shown)
        return;
    const BookList& list = *shown;
    if (list.entries.empty()) {
        print_message("Address Book is Empty.");
        emit(html_button("close", "Close", "window.close()") + "\n");
        return;
    }

    print_choice_table(list, start, "Select");
    emit(hidden("strtcount", num(start)) + "\n" + hidden("groupname", group) + "\n");
    emit(html_button("add", "Add", "post_value()") + "\n");
    search_box(false);
    emit(html_button("close", "Close", "window.close()") + "\n");
    page_links(page_count(list.total), encode_spaces(search), page, start, list.total, user);
}

// Argument: start. Plain numbered rows while the index is below 20.
void tag_phone_book_list(const TagWords& words)
{
    constexpr int kIndexLimit = 20;
    const int start = list_start(tag_number(words, 2));
    BookList list;
    if (request_book_page(std::string(kNoSearch), start, list) != ListResult::list)
        return;
    print_page_rows(
        list.entries, start, std::min(start + kPageSize - 1, kIndexLimit - 1), [](int index, const BookRecord& r) {
            print_plain_cell(num(index));
            print_plain_cell(html_escape(r.name));
            print_plain_cell(html_escape(r.number));
            print_plain_cell(list_checkbox(r.name));
        });
}

// Argument: the entry's index on the list page that linked here.
void tag_phone_book_name(const TagWords& words)
{
    BookRecord r;
    if (!response_entry_at(tag_number(words, 2), r))
        return;
    emit("<table class=\"form\">\n"
         "<tr><td class=\"normal\">Name</td><td class=\"normal\">" +
        html_escape(r.name) +
        "</td></tr>\n"
        "<tr><td class=\"normal\">Phone Number</td><td class=\"normal\">" +
        html_escape(r.number) +
        "</td></tr>\n"
        "<tr><td class=\"normal\"><label for=\"descrp\">Description</label></td><td class=\"normal\">"
        "<textarea name=\"descrp\" id=\"descrp\" rows=\"5\" cols=\"40\" readonly>" +
        html_escape(r.description) + "</textarea></td></tr>\n</table>\n");
}

// Argument: the entry's index on the list page that linked here.
void tag_phone_book_edit(const TagWords& words)
{
    // The book's limits: names and numbers up to 49 characters, descriptions up to 199.
    BookRecord r;
    if (!response_entry_at(tag_number(words, 2), r))
        return;
    emit("<table class=\"form\">\n"
         "<tr><td class=\"normal\"><label for=\"newname\">Name</label> <span class=\"mandatory\">*</span></td>"
         "<td class=\"normal\"><input type=\"text\" name=\"newname\" id=\"newname\" maxlength=\"50\" value=\"" +
        html_escape(r.name) +
        "\" required></td></tr>\n"
        "<tr><td class=\"normal\"><label for=\"newphno\">Phone Number</label> <span class=\"mandatory\">*</span>"
        "</td><td class=\"normal\"><input type=\"text\" name=\"newphno\" id=\"newphno\" maxlength=\"50\" value=\"" +
        html_escape(r.number) +
        "\" required></td></tr>\n"
        "<tr><td class=\"normal\"><label for=\"newdescrp\">Description</label></td><td class=\"normal\">"
        "<textarea name=\"newdescrp\" id=\"newdescrp\" rows=\"5\" cols=\"40\" maxlength=\"199\">" +
        html_escape(r.description) + "</textarea></td></tr>\n</table>\n" + hidden("oldname", r.name) + "\n" +
        hidden("oldphno", r.number) + "\n");
}

// Argument: start (after the search field the group links carry).
void tag_group_list(const TagWords& words)
{
    GroupPage g;
    if (!request_groups_page(words, g))
        return;
    if (g.list.names.empty()) {
        titled_button_table("Groups", html_button("create", "Create", go_to("smsAddgrp.html?" + g.user)));
        return;
    }

    print_table_head({"Name", "Edit/View", "Delete"});
    const PageRows page =
        print_page_rows(g.list.names, g.start, g.start + kPageSize - 1, [&](int index, const std::string& name) {
            print_plain_cell(html_escape(name));
            print_plain_cell("<input type=\"radio\" name=\"edit\" value=\"" + num(index) +
                "\" onclick=\"editgrp('/smsEditgrp.html?" + g.user + "', '" + js_attr(encode_spaces(name)) +
                "', 1)\">");
            print_plain_cell(list_checkbox(name));
        });
    emit("</table>\n" + hidden("no_elements", num(page.next)) + "\n");

    std::string buttons = "<div class=\"buttons\">\n<script type=\"text/javascript\">\n";
    buttons += g.list.total >= kGroupLimit
        ? script_button("create", "Create", "alert(\\'Maximum Configurable Groups is reached.\\')")
        : script_button("create", "Create", "window.location.href=\\'smsAddgrp.html?" + g.user + "\\'");
    buttons += script_button("delete", "Delete", "delelem()");
    buttons += "</script>\n</div>\n";
    emit(buttons);
    page_links(page_count(g.list.total), kNoSearch, "/smsGroups.html", g.start, g.list.total, g.user);
}

// The group picker. Argument: start.
void tag_group_display(const TagWords& words)
{
    GroupPage g;
    if (!request_groups_page(words, g))
        return;
    const std::string close = html_button("close", "Close", "window.close()") + "\n";
    if (g.list.names.empty()) {
        print_message("No groups present.");
        emit(close);
        return;
    }

    print_table_head({"No.", "Name"});
    const PageRows page =
        print_page_rows(g.list.names, g.start, g.start + kPageSize - 1, [](int index, const std::string& name) {
            print_plain_cell(list_checkbox(name) + " " + num(index));
            print_plain_cell(html_escape(name));
        });
    emit("</table>\n" + hidden("no_elements", num(page.next)) + "\n" + hidden("no_pgelements", num(page.rows)) + "\n");
    emit(html_button("add", "Add", "post_value()") + "\n");
    page_links(page_count(g.list.total), kNoSearch, "/viewGrp.html", g.start, g.list.total, g.user);
    emit(close);
}

// One group: its rename form and a page of its members. Arguments: group
// name, start.
void tag_group(const TagWords& words)
{
    const std::string user = num(page_user_id());
    const std::string group = decode_spaces(tag_word(words, 2));
    const int start = list_start(tag_number(words, 3));
    // A name holding the field separator would split the command; no group
    // can be called so.
    if (group.empty() || group.find(kSeparator) != std::string::npos)
        return;
    // Nothing at all when there is no list to show, not even the form.
    std::string content;
    if (run_list_command("get-sms group " + group + std::string(kSeparator) + num(start) + std::string(kSeparator),
            content) != ListResult::list)
        return;
    const BookList members = parse_book_records(content);

    emit(hidden("groupname", group) + "\n");
    emit("<table class=\"form\">\n<tr><td class=\"normal\"><label for=\"grpnm\">Group Name</label></td>"
         "<td class=\"normal\"><input type=\"text\" name=\"grpnm\" id=\"grpnm\" maxlength=\"49\" value=\"" +
        html_escape(group) + "\"></td></tr>\n</table>\n");
    emit(hidden("userid", user) + "\n" + "<input type=\"hidden\" name=\"fileName\" value=\"smsGroups.html?" + user +
        "&amp;0&amp;1\">\n");
    emit("<input type=\"submit\" class=\"button\" name=\"save\" value=\"Save\">\n" +
        html_button("cancel", "Cancel", go_to("/smsGroups.html?" + user + "&amp;[null]&amp;1")) + "\n" +
        html_button("addmembers", "Add Members", "add_members()") + "\n");

    if (members.entries.empty()) {
        print_message("No Members in the group.");
    } else {
        emit("<p class=\"heading\">The Members of the Group are:</p>\n");
        print_choice_table(members, start, "Delete");
    }
    page_links(page_count(members.total), encode_spaces(group), "/smsEditgrp.html", start, members.total, user);
}

} // namespace pagesmith
