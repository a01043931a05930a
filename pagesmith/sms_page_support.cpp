// The tag arguments, the page's user and the unit state that the SMS
// administration pages read.
#include "sms_page_support.h"

#include <climits>
#include <cstdio>

#include "files.h"
#include "page_run.h"
#include "parsing.h"
#include "unit_paths.h"

namespace pagesmith {

namespace {

using quillon::kSessionUserFile;
using quillon::kJobStatsFile;
constexpr const char* kSortStatusFile = "/var/AddressBook/sort_status";

int clamp_to_int(long long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

std::string config_value(const char* path, const char* key)
{
    char value[256];
    if (quillon::get_config_value(path, key, value, sizeof value) != 0)
        return {};
    return value;
}

// The first line of a small file, without its line end; empty when missing.
std::string first_line(const char* path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return {};
    return content.substr(0, content.find_first_of("\r\n"));
}

} // namespace

std::string tag_word(const TagWords& words, std::size_t index)
{
    return index < words.size() ? words[index] : std::string();
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = from.empty() ? std::string_view::npos : text.find(from, at);
        out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
        if (found == std::string_view::npos)
            return out;
        out.append(to);
        at = found + from.size();
    }
}

std::string decode_spaces(std::string_view text) { return replace_all(text, kSpaceMark, " "); }

std::string encode_spaces(std::string_view text) { return replace_all(text, " ", kSpaceMark); }

int tag_number(const TagWords& words, std::size_t index)
{
    return index < words.size() ? clamp_to_int(quillon::leading_number(words[index])) : 0;
}

int list_start(int start)
{
    // The largest start whose page and next start still fit in an int.
    constexpr int kLargestStart = INT_MAX - 100;
    return start < 1 ? 1 : start > kLargestStart ? kLargestStart : start;
}

int page_count(long total, int per_page)
{
    if (total <= 0)
        return 0;
    const long pages = (total + per_page - 1) / per_page;
    return pages > INT_MAX ? INT_MAX : static_cast<int>(pages);
}

int page_user_id() { return page_run().session.id; }

std::string page_user_name()
{
    // The shared file holds whoever logged in last; the session record of
    // the request, when there is one, says who is asking.
    if (!page_run().session.user.empty())
        return page_run().session.user;
    return config_value(kSessionUserFile, "username");
}

bool send_jobs_pending() { return quillon::leading_number(first_line(kJobStatsFile)) > 0; }

int book_key_mode()
{
    const std::string line = first_line(kSortStatusFile);
    return !line.empty() && line[0] == '1' ? 1 : 0;
}

void emit(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_table_head(std::initializer_list<std::string_view> columns)
{
    std::string out = "<table class=\"list\">\n<tr class=\"head\">\n";
    for (std::string_view c : columns)
        out += "<th class=\"head\">" + std::string(c) + "</th>\n";
    out += "</tr>\n";
    emit(out);
}

void print_message(std::string_view text) { emit("<p class=\"message\">" + std::string(text) + "</p>\n"); }

std::string html_button(std::string_view name, std::string_view value, std::string_view onclick)
{
    return "<input type=\"button\" class=\"button\" name=\"" + std::string(name) + "\" value=\"" + std::string(value) +
        "\" onclick=\"" + std::string(onclick) + "\">";
}

} // namespace pagesmith
