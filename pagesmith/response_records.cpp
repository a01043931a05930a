// The entry records and group lines of dispatchd's response file.
#include "response_records.h"

#include <cctype>
#include <climits>

#include "files.h"
#include "parsing.h"

namespace pagesmith {

namespace {

constexpr std::string_view kSeparator = "^|^";
constexpr std::string_view kTrailer = "^|^MAX_ELEMENTS=";
constexpr std::string_view kGroupTrailer = "MAX_ELEMENTS=";

// Group names are at most 49 characters: a line is read into a buffer of 51
// (name, line feed, terminator), and whatever a longer line holds beyond
// that is not part of the name.
constexpr std::size_t kGroupLineLimit = 50;

// No record of a page comes near this; a count beyond it is not believed.
constexpr std::size_t kMaxCountDigits = 7;

// The next "^|^"-terminated field of `body` from `at`; the whole rest when
// the terminator is missing.
std::string next_field(std::string_view body, std::size_t& at)
{
    const std::size_t end = body.find(kSeparator, at);
    std::string field(body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? body.size() : end + kSeparator.size();
    return field;
}

// A trailer's total: never negative, and within int.
int list_total(std::string_view text)
{
    const long long total = quillon::leading_number(text);
    return total < 0 ? 0 : total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

} // namespace

BookList parse_book_records(std::string_view bytes)
{
    BookList list;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t digits = 0;
        while (at + digits < bytes.size() && digits <= kMaxCountDigits &&
            std::isdigit(static_cast<unsigned char>(bytes[at + digits])))
            ++digits;
        if (digits == 0 || digits > kMaxCountDigits)
            break;
        const std::size_t count = static_cast<std::size_t>(quillon::leading_number(bytes.substr(at, digits)));
        at += digits;
        if (count > bytes.size() - at)
            break;
        const std::string_view body = bytes.substr(at, count);
        at += count;
        if (body.substr(0, kSeparator.size()) != kSeparator)
            break;
        if (body.substr(0, kTrailer.size()) == kTrailer) {
            list.total = list_total(body.substr(kTrailer.size()));
            break;
        }
        std::size_t field = kSeparator.size();
        BookRecord record;
        record.name = next_field(body, field);
        record.number = next_field(body, field);
        record.description = next_field(body, field);
        list.entries.push_back(std::move(record));
    }
    return list;
}

GroupList parse_group_lines(std::string_view bytes)
{
    GroupList list;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kGroupTrailer.size()) == kGroupTrailer) {
            list.total = list_total(line.substr(kGroupTrailer.size()));
            break;
        }
        list.names.emplace_back(line.substr(0, kGroupLineLimit));
    }
    return list;
}

bool read_response_file(std::string& content) { return quillon::read_file(kResponseFile, content); }

bool response_entry_at(int n, BookRecord& record)
{
    std::string content;
    if (n <= 0 || !read_response_file(content))
        return false;
    const int position = n % 10 == 0 ? 10 : n % 10;
    BookList list = parse_book_records(content);
    if (static_cast<std::size_t>(position) > list.entries.size())
        return false;
    record = std::move(list.entries[static_cast<std::size_t>(position) - 1]);
    return true;
}

} // namespace pagesmith
