// The output functions shared by the page tags: table rows and cells, files
// shown escaped, texts made safe for HTML and for JavaScript strings, and
// the page navigation of the list pages.
#include "page_output.h"

#include <cstdio>
#include <string>

#include "unique_file.h"

namespace pagesmith {

namespace {

void put(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// One way to print every link target: its text escaped for the attribute.
void put_link(const std::string& target, std::string_view label)
{
    put("<a href=\"");
    put(html_escape(target));
    put("\">");
    put(label);
    put("</a>&nbsp;\n");
}

std::string quoted_js(std::string_view text)
{
    return "'" + js_escape(text) + "'";
}

// What differs between the navigation variants: entries per page, how the
// current page is announced, which jump links and the page box they have,
// and the shape of a link to the page beginning at `start`.
struct LinkStyle {
    int per_page = 10;
    bool page_of_line = true;     // "Page %d of %d", else "Pages:"
    bool first_and_last = true;   // "<< First"/"<" and ">"/"Last >>", else "<<" and ">>"
    bool page_box = true;
    std::string box_call;         // the submitpg(...) call of the box
    std::string (*target)(const LinkStyle& style, int start) = nullptr;
    std::string path, user, search, extra;
};

void page_navigation(const LinkStyle& style, int pages, int start, int total)
{
    if (pages <= 1)
        return;
    const int per_page = style.per_page;
    // Pages come in blocks of ten, or of five on the five-a-page lists.
    const int shown = per_page == 10 ? 10 : 5;
    const int step = per_page * shown;
    if (style.page_of_line)
        std::printf("Page %d of %d&nbsp;&nbsp;\n", (start + per_page) / per_page, pages);
    else
        put("Pages:&nbsp;\n");
    const int base = (start / step) * step;
    if (start >= step) {
        if (style.first_and_last) {
            put_link(style.target(style, 1), "&lt;&lt; First");
            put_link(style.target(style, base - 99), "&lt;");
        } else {
            put_link(style.target(style, base - step + 1), "&lt;&lt;");
        }
    }
    int printed = 0;
    for (int i = 0; i < shown; ++i) {
        const int number = (base + per_page * i) / per_page + 1;
        if (number > pages)
            break;
        const int page_start = base + per_page * i + 1;
        if (page_start == start)
            std::printf("<b>%d</b>&nbsp;\n", number);
        else
            put_link(style.target(style, page_start), std::to_string(number));
        ++printed;
    }
    if (printed == shown && base + step < total) {
        if (style.first_and_last) {
            put_link(style.target(style, base + step + 1), "&gt;");
            put_link(style.target(style, per_page * pages - (per_page - 1)), "Last &gt;&gt;");
        } else {
            put_link(style.target(style, base + step + 1), "&gt;&gt;");
        }
    }
    if (style.page_box) {
        const std::string call = html_escape(style.box_call);
        std::printf("<label for=\"pg_no\">Go to page</label>\n"
                    "<input type=\"text\" name=\"pg_no\" id=\"pg_no\" size=\"3\" maxlength=\"5\" "
                    "onkeydown=\"if (event.keyCode == 13) { %s; return false; }\">\n"
                    "<input type=\"button\" value=\"Go\" onclick=\"%s\">\n"
                    "<input type=\"hidden\" name=\"max_pg_no\" value=\"%d\">\n",
                    call.c_str(), call.c_str(), pages);
    }
}

std::string user_link(const LinkStyle& style, int start)
{
    return style.path + "?" + style.user + "&" + std::to_string(start);
}

std::string search_link(const LinkStyle& style, int start)
{
    std::string target = style.path + "?" + style.user + "&" + style.search + "&" + std::to_string(start);
    if (style.path == "/smsPhone.html")
        target += "&5"; // a page turn never sorts the book again
    return target;
}

std::string group_link(const LinkStyle& style, int start)
{
    return "javascript:editgrp(" + quoted_js(style.path + "?" + style.user) + ", " + quoted_js(style.search) +
           ", " + std::to_string(start) + ")";
}

// The inbox page reads its modem before its start, so the links give them
// in that order.
std::string inbox_link(const LinkStyle& style, int start)
{
    return style.path + "?" + style.user + "&" + style.extra + "&" + std::to_string(start);
}

// The short lists: "Pages:", one jump each way, no page box.
LinkStyle pages_only_style(int per_page, std::string_view path, std::string_view user)
{
    LinkStyle style;
    style.per_page = per_page;
    style.path = path;
    style.user = user;
    style.page_of_line = false;
    style.first_and_last = false;
    style.page_box = false;
    style.target = user_link;
    return style;
}

std::string box_call(std::string_view path, std::string_view user, std::string_view third)
{
    return "submitpg(" + quoted_js(path) + ", " + quoted_js(user) + ", " + quoted_js(third) + ")";
}

} // namespace

void print_row_start(int row)
{
    put(row % 2 != 0 ? "<tr bgcolor=\"#EEEEEE\">\n" : "<tr bgcolor=\"#FFFFFF\">\n");
}

void print_cell(int row, int column, std::string_view text)
{
    std::printf("<td id='td%d%d' class=\"normal\"> ", row, column);
    put(text);
    put("</td>\n");
}

void print_plain_cell(std::string_view text)
{
    put("<td class=\"normal\">");
    put(text);
    put("</td>\n");
}

void print_file_escaped(const std::string& path)
{
    quillon::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return;
    put("<PRE>\n");
    char chunk[16384];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        put(html_escape(std::string_view(chunk, n)));
    put("</PRE>\n");
}

void print_first_line(const std::string& path)
{
    quillon::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, file.get()) != nullptr) {
        std::string_view piece(chunk);
        const bool ended = !piece.empty() && piece.back() == '\n';
        if (ended)
            piece.remove_suffix(1);
        put(piece);
        if (ended)
            return;
    }
}

std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&#039;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string js_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 end a line inside a JavaScript string as well.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '&') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void page_links(int pages, std::string_view search, std::string_view path, int start, int total,
                std::string_view user)
{
    LinkStyle style;
    style.path = path;
    style.user = user;
    style.search = search;
    style.target = path == "/smsEditgrp.html" ? group_link : path == "/smsSent.html" ? user_link : search_link;
    style.box_call = box_call(path, user, search);
    page_navigation(style, pages, start, total);
}

void page_links_inbox(int pages, std::string_view path, int start, int total, std::string_view user,
                      std::string_view extra)
{
    LinkStyle style;
    style.path = path;
    style.user = user;
    style.extra = extra;
    style.target = inbox_link;
    style.box_call = box_call(path, user, extra);
    page_navigation(style, pages, start, total);
}

void page_links_short(int pages, std::string_view path, int start, int total, std::string_view user)
{
    page_navigation(pages_only_style(10, path, user), pages, start, total);
}

void page_links_five(int pages, std::string_view path, int start, int total, std::string_view user)
{
    page_navigation(pages_only_style(5, path, user), pages, start, total);
}

} // namespace pagesmith
