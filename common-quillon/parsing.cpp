// Text routines shared by every program: field splitting, character
// replacement, key/value lookup, file sizes, SQL quoting, number reading and
// hex dumps.
// The only state is the process-wide continuation position of next_field.
#include "parsing.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "unique_file.h"

namespace quillon {

namespace {

// Continuation position of next_field; one text is split at a time.
char* field_position = nullptr;

// One piece of a key/value line: 1023 characters and the terminator.
constexpr int config_line_size = 1024;

} // namespace

char* next_field_r(char* text, const char* separator, char** position)
{
    if (position == nullptr)
        return nullptr;
    // An empty separator would match everywhere and cut the text to nothing.
    if (separator == nullptr || *separator == '\0') {
        *position = nullptr;
        return nullptr;
    }
    char* start = text;
    // A null text means "go on from the stored position"; a position that is null or at the
    // terminator ends the split.
    if (start == nullptr) {
        start = *position;
        if (start == nullptr || *start == '\0')
            return nullptr;
    }
    // With "a;b;c" and ";" the calls give "a", "b" and then null: no separator follows "c", so the
    // search fails and the position is cleared, which keeps later calls at null too.
    char* found = std::strstr(start, separator);
    if (found == nullptr) {
        *position = nullptr;
        return nullptr;
    }
    *found = '\0';
    *position = found + std::strlen(separator);
    return start;
}

char* next_field(char* text, const char* separator)
{
    return next_field_r(text, separator, &field_position);
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        // Steps over the line feed. For "a\n" this lands on the size, so no empty last line is
        // added; for a last line without a line feed it lands one past the size, which also ends
        // the loop.
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> split_words(std::string_view text, std::string_view separators)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(separators, at)) != std::string_view::npos) {
        // The last word may have no separator after it; the minimum turns npos into the text's
        // size, so `at` stays a valid start for the next search.
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

char* lame_imitation_tr(char* text, char oldc, char newc)
{
    if (text == nullptr)
        return nullptr;
    std::fprintf(stderr, "debug: %s: entering %s(str:[%s], oldc:[%c], newc:[%c]\n", "parsing.c", __func__, text,
                 oldc, newc);
    if (oldc != '\0') {
        for (char* p = text; *p != '\0'; ++p) {
            if (*p == oldc)
                *p = newc;
        }
    }
    std::fprintf(stderr, "debug: %s: exiting  %s(str:[%s], oldc:[%c], newc:[%c]\n", "parsing.c", __func__, text,
                 oldc, newc);
    return text;
}

char* strip_newline(char* text)
{
    if (text == nullptr)
        return nullptr;
    // A line from fgets holds at most one line feed, at its end, so the last one is the right one
    // to cut. In a text of several lines the earlier ones stay.
    char* lf = std::strrchr(text, '\n');
    if (lf != nullptr)
        *lf = '\0';
    return text;
}

int get_config_value(const char* path, const char* key, char* out, int size)
{
    if (path == nullptr || key == nullptr || out == nullptr || size <= 0)
        return -1;
    UniqueFile file(std::fopen(path, "r"));
    if (!file)
        return -2;
    const std::size_t key_length = std::strlen(key);
    char line[config_line_size];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        strip_newline(line);
        char* p = line;
        while (*p == ' ' || *p == '=')
            ++p;
        char* name = p;
        while (*p != '\0' && *p != ' ' && *p != '=')
            ++p;
        const std::size_t name_length = static_cast<std::size_t>(p - name);
        if (name_length == 0 || *p == '\0')
            continue;
        // Exactly one separator character is dropped: "port=80" gives "80", while in "port  80"
        // the second space belongs to the value.
        const char* value = p + 1;
        // Comparing the lengths first keeps "port" from matching "port2". A matching key with an
        // empty value does not end the search, so a later line can still supply one.
        if (*value == '\0' || name_length != key_length || std::strncmp(name, key, key_length) != 0)
            continue;
        std::size_t n = std::strlen(value);
        if (n > static_cast<std::size_t>(size - 1))
            n = static_cast<std::size_t>(size - 1);
        std::memcpy(out, value, n);
        out[n] = '\0';
        return 0;
    }
    return -3;
}

long long get_file_size(const char* path)
{
    struct stat st {};
    // 0 also stands for an empty file, so a caller cannot tell that from a failed stat.
    if (path == nullptr || ::stat(path, &st) != 0)
        return 0;
    return static_cast<long long>(st.st_size);
}

std::optional<std::string> sql_double_quotes(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const std::size_t length = std::strlen(text);
    // The limit counts the characters before doubling; the result can be twice as long, which is
    // what the reserve below allows for.
    if (length == 0 || length > sql_quote_limit)
        return std::nullopt;
    std::string quoted;
    quoted.reserve(length * 2);
    for (const char* p = text; *p != '\0'; ++p) {
        quoted.push_back(*p);
        if (*p == '\'')
            quoted.push_back('\'');
    }
    return quoted;
}

long long leading_number(std::string_view text, NumberRule rule)
{
    const bool wide = rule == NumberRule::wide;
    const auto white = [wide](char c) {
        return wide ? std::isspace(static_cast<unsigned char>(c)) != 0 : c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    // For int32 the limit is 2147483648, one past INT_MAX, so a saturated value cannot be confused
    // with a valid 32-bit one when positive.
    const long long limit = wide ? LLONG_MAX : static_cast<long long>(INT_MAX) + 1;
    std::size_t i = 0;
    while (i < text.size() && white(text[i]))
        ++i;
    bool negative = false;
    // At most one sign is consumed, so "+-5" stops at the minus and reads as 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, so the product cannot overflow. With the int32 rule and
        // 214748364 read so far, a digit 8 passes (2147483640 / 10 = 214748364) and gives
        // 2147483648, while a digit 9 lowers the bound to 214748363 and saturates.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    // The value never exceeds the limit, and even -LLONG_MAX fits in a long long.
    return negative ? -value : value;
}

void hex_dump(const void* buffer, std::size_t count)
{
    if (buffer == nullptr)
        return;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (std::size_t offset = 0; offset < count; offset += 16) {
        const std::size_t n = count - offset < 16 ? count - offset : 16;
        std::fprintf(stderr, "%06zx: ", offset);
        for (std::size_t i = 0; i < 16; ++i) {
            // A short last line is padded with three blanks per absent byte, the width of "%02x ",
            // so that its character column lines up with the lines above.
            if (i < n)
                std::fprintf(stderr, "%02x ", bytes[offset + i]);
            else
                std::fputs("   ", stderr);
        }
        std::fputc(' ', stderr);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[offset + i];
            std::fputc(std::isprint(c) ? c : '.', stderr);
        }
        std::fputc('\n', stderr);
    }
}

} // namespace quillon
