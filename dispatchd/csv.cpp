// CSV import and export of the address book.
//
// The import reads the whole upload, checks every line first and only then
// adds the entries, name first or number first as the book is keyed. The
// export writes the book as CSV, lengthens the web server's time-out for
// the download and has the outside packing script run.
#include "csv.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "book.h"
#include "book_commands.h"
#include "book_files.h"
#include "paths.h"

#include "debug.h"
#include "files.h"
#include "process.h"

namespace dispatchd {

namespace {

constexpr std::array<std::size_t, 4> kFieldLimits = {49, 49, 49, 199};

// The lines of the upload as the import sees them: the line feed (and a
// carriage return before it) is not part of the last column, a NUL byte ends
// the line as it would a C string, an over-long line is cut to the limit
// rather than read as two entries, and blank lines are no entries.
std::vector<std::string_view> csv_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (std::size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = line.substr(0, kCsvMaxLine);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool has_digit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void blank_out_breaks_and_quotes(std::string& text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '"')
            c = ' ';
}

// A failed check: the marker for the upload page and an emptied upload.
void refuse_upload(const char* marker, const std::string& path)
{
    quillon::truncate_file(marker);
    quillon::truncate_file(path);
}

} // namespace

bool csv_read_column_map(const std::string& path, CsvColumns& columns)
{
    std::string text;
    if (!quillon::read_file(path, text))
        return false;
    columns = {-1, -1, -1, -1};
    std::size_t pos = 0;
    for (int& column : columns) {
        if (pos >= text.size())
            break;
        std::size_t end = text.find('\n', pos);
        std::string line(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
        column = std::atoi(line.c_str());
        if (column < 1)
            column = -1;
    }
    return true;
}

CsvFields csv_split_line(std::string_view line, const CsvColumns& columns)
{
    CsvFields fields;
    int last_column = *std::max_element(columns.begin(), columns.end());
    if (last_column < 1)
        return fields;
    int column = 1;
    std::string text;
    bool quoted = false;
    auto finish = [&] {
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (columns[f] == column)
                fields[f] = text.substr(0, kFieldLimits[f]);
        text.clear();
        ++column;
    };
    for (std::size_t i = 0; i < line.size() && column <= last_column; ++i) {
        char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                text += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            finish();
        } else if (text.size() <= kCsvMaxLine) {
            text += c;
        }
    }
    if (column <= last_column)
        finish();
    return fields;
}

void import_address_book_csv(const std::string& path)
{
    CsvColumns columns;
    if (!csv_read_column_map(kCsvFormatFile, columns))
        return;
    std::string text;
    if (!quillon::read_file(path, text))
        return;
    auto lines = csv_lines(text);

    for (std::string_view line : lines) {
        CsvFields f = csv_split_line(line, columns);
        if (f[kCsvFirstName].empty() || f[kCsvNumber].empty()) {
            refuse_upload(kCsvEmptyErrorMarker, path);
            return;
        }
        if (f[kCsvFirstName][0] == ' ' || f[kCsvNumber][0] == ' ') {
            refuse_upload(kCsvSpaceErrorMarker, path);
            return;
        }
    }

    int imported = 0;
    for (std::string_view line : lines) {
        CsvFields f = csv_split_line(line, columns);
        if (!has_digit(f[kCsvNumber]))
            continue; // a heading line
        std::string name = f[kCsvFirstName];
        if (!f[kCsvLastName].empty())
            name += " " + f[kCsvLastName];
        name = name.substr(0, kBookMaxText);
        std::string& number = f[kCsvNumber];
        std::string& description = f[kCsvDescription];
        blank_out_breaks_and_quotes(name);
        blank_out_breaks_and_quotes(number);
        blank_out_breaks_and_quotes(description);
        bool by_name = book_key_mode() == 0;
        if (book_insert(by_name ? name : number, by_name ? number : name, description).node)
            ++imported;
    }
    QUILLON_DEBUG("imported %d of %zu lines", imported, lines.size());
}

std::string export_address_book_csv(bool& fatal)
{
    fatal = false;
    std::string current;
    if (quillon::read_file(kHttpTimeoutFile, current)) {
        std::string first = current.substr(0, current.find('\n')).substr(0, 127);
        if (!quillon::replace_file(kSavedHttpTimeoutFile, first + "\n")) {
            fatal = true;
            return {};
        }
    }
    quillon::replace_file(kHttpTimeoutFile, "3600\n");
    if (!quillon::replace_file(kCsvExportLocationFile, std::string(kCsvExportFile) + "\n"))
        return {};
    // Without the export there is nothing to fetch: the page is not sent to
    // a file that is missing or holds an earlier book.
    if (!book_export_csv(kCsvExportFile)) {
        QUILLON_DEBUG("cannot write %s", kCsvExportFile);
        return {};
    }
    // The packing script works on the export file, so it has finished before
    // the page is told where to fetch the book.
    int status = quillon::run_program({kAddressBookTarProgram});
    if (status != 0)
        QUILLON_DEBUG("%s ended with %d", kAddressBookTarProgram, status);
    return kCsvExportFile;
}

} // namespace dispatchd
