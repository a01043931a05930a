// Saving, loading, re-keying and exporting the address book.
//
// A book file holds one record per entry: key "^|^" other "^|^" description
// "^|^" memberships "^|^" and a line feed, where the memberships are the
// 1-based positions of the entry's groups, each followed by a comma. The file
// is kept in byte order of its records; the records are sorted here, whole,
// because a description may span lines and a sort by line would tear it.
#include "book_files.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "book.h"
#include "groups.h"

#include "debug.h"
#include "files.h"

namespace dispatchd {

namespace {

constexpr std::string_view kSep = "^|^";

// The membership field of every entry that is in a group, by entry. Entries
// are matched by address: the walk and the member lists need not agree on an
// order, and no membership can be lost or given to a look-alike entry.
std::unordered_map<const book_entry*, std::string> membership_fields()
{
    std::unordered_map<const book_entry*, std::string> fields;
    int position = 1;
    for (const auto& g : groups_all()) {
        std::string pos = std::to_string(position) + ",";
        for (const book_entry* e : g->members)
            fields[e] += pos;
        ++position;
    }
    return fields;
}

std::string_view record_body(std::string_view record)
{
    if (!record.empty() && record.back() == '\n')
        record.remove_suffix(1);
    return record;
}

void sort_records(std::vector<std::string_view>& records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](std::string_view a, std::string_view b) { return record_body(a) < record_body(b); });
}

// "0" or "1" and a line feed in the file's first line; `fallback` otherwise.
int read_mode_file(const char* path, int fallback, bool& present)
{
    std::string text;
    present = quillon::read_file(path, text);
    if (!present)
        return 0;
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    if (line == "0")
        return 0;
    if (line == "1")
        return 1;
    return fallback;
}

std::string mode_line(int mode) { return mode == 1 ? "1\n" : "0\n"; }

void load_texts(std::string_view groups_text, std::string_view book_text)
{
    groups_clear();
    book_clear();
    groups_load_text(groups_text);
    book_load_records(book_text);
}

} // namespace

std::vector<std::string_view> split_book_records(std::string_view text)
{
    std::vector<std::string_view> records;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        for (int i = 0; i < 4 && end != std::string_view::npos; ++i) {
            end = text.find(kSep, end);
            if (end != std::string_view::npos)
                end += kSep.size();
        }
        std::size_t stop = end == std::string_view::npos ? text.size() : text.find('\n', end);
        stop = stop == std::string_view::npos ? text.size() : stop + 1;
        records.push_back(text.substr(pos, stop - pos));
        pos = stop;
    }
    return records;
}

std::string sort_book_records(std::string_view text)
{
    auto records = split_book_records(text);
    sort_records(records);
    std::string out;
    out.reserve(text.size() + 1);
    for (std::string_view r : records) {
        out += r;
        if (r.empty() || r.back() != '\n')
            out += '\n';
    }
    return out;
}

std::string book_file_text(bool other_first)
{
    auto fields = membership_fields();
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(book_entry_count()));
    std::size_t total = 0;
    book_walk([&](book_entry& e) {
        std::string r;
        const std::string& first = other_first ? e.other : e.key;
        const std::string& second = other_first ? e.key : e.other;
        r.reserve(first.size() + second.size() + e.description.size() + 24);
        r += first;
        r += kSep;
        r += second;
        r += kSep;
        r += e.description;
        r += kSep;
        if (auto it = fields.find(&e); it != fields.end())
            r += it->second;
        r += kSep;
        r += '\n';
        total += r.size();
        records.push_back(std::move(r));
    });
    std::vector<std::string_view> views(records.begin(), records.end());
    sort_records(views);
    std::string out;
    out.reserve(total);
    for (std::string_view v : views)
        out += v;
    return out;
}

void book_load_records(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\n') {
            ++pos;
            continue;
        }
        std::size_t line_end = text.find('\n', pos);
        if (line_end == std::string_view::npos)
            line_end = text.size();
        std::size_t next_line = line_end == text.size() ? line_end : line_end + 1;

        // Key and other text must be on the record's first line; a line
        // without them is not a record.
        std::size_t s1 = text.find(kSep, pos);
        if (s1 == std::string_view::npos || s1 > line_end) {
            pos = next_line;
            continue;
        }
        std::size_t s2 = text.find(kSep, s1 + kSep.size());
        if (s2 == std::string_view::npos || s2 > line_end) {
            pos = next_line;
            continue;
        }
        // The description runs on over following lines up to its separator.
        std::size_t s3 = text.find(kSep, s2 + kSep.size());
        if (s3 == std::string_view::npos)
            break; // a record cut short at the end of the file
        std::string_view key = text.substr(pos, s1 - pos);
        std::string_view other = text.substr(s1 + kSep.size(), s2 - s1 - kSep.size());
        std::string_view description = text.substr(s2 + kSep.size(), s3 - s2 - kSep.size());

        std::size_t field = s3 + kSep.size();
        std::size_t end = text.find('\n', field);
        if (end == std::string_view::npos)
            end = text.size();
        std::size_t s4 = text.find(kSep, field);
        std::string_view members = text.substr(field, (s4 != std::string_view::npos && s4 < end ? s4 : end) - field);
        pos = end == text.size() ? end : end + 1;

        trie_node* node = book_insert(key, other, description).node;
        if (!node)
            continue; // duplicate, full book or unusable texts: skipped
        book_entry* entry = book_find_entry(node, other);
        while (!members.empty()) {
            std::size_t comma = members.find(',');
            std::string number(members.substr(0, comma));
            members = comma == std::string_view::npos ? std::string_view() : members.substr(comma + 1);
            group_record* g = group_at_position(std::atoi(number.c_str()));
            // The same position twice in one field must not make two members.
            if (g && (g->members.empty() || g->members.back() != entry))
                group_append_member(g, entry);
        }
    }
    // The file is in byte order, members belong in member order.
    groups_sort_members();
}

bool book_save()
{
    quillon::replace_file(kSortBootupFile, mode_line(book_key_mode()));
    if (!quillon::replace_file(kBookFile, book_file_text(false))) {
        QUILLON_DEBUG("cannot write %s", kBookFile);
        return false;
    }
    // The book file names groups by their positions in the groups file: a
    // book saved without it would lose every membership at the next start.
    if (group_count() > 0) {
        if (!groups_save(kGroupsFile)) {
            QUILLON_DEBUG("cannot write %s", kGroupsFile);
            return false;
        }
    } else {
        quillon::remove_file(kGroupsFile);
    }
    return true;
}

bool book_sort(std::string_view list_word)
{
    std::string_view word = list_word.substr(0, list_word.find('?'));
    // Only the two key modes exist; re-keying to the mode in force would
    // swap every name and number.
    if (word != "0" && word != "1")
        return false;
    int mode = word == "1" ? 1 : 0;
    if (mode == book_key_mode())
        return false;

    std::string book_text = book_file_text(true);
    std::string groups_text = groups_file_text();
    if (!quillon::replace_file(kTempBookFile, book_text))
        return false;
    if (group_count() > 0 && !quillon::replace_file(kTempGroupsFile, groups_text)) {
        quillon::remove_file(kTempBookFile);
        return false;
    }
    if (!quillon::replace_file(kSortStatusFile, std::string(word) + "\n")) {
        quillon::remove_file(kTempBookFile);
        quillon::remove_file(kTempGroupsFile);
        return false;
    }
    // Rebuilt from the very text just written to the temporary files, so a
    // file that cannot be read back can never leave the book empty.
    int old_mode = book_key_mode();
    int old_count = book_entry_count();
    std::string old_text = book_file_text(false);
    book_set_key_mode(mode);
    load_texts(groups_text, book_text);
    quillon::remove_file(kTempBookFile);
    quillon::remove_file(kTempGroupsFile);
    if (book_entry_count() != old_count) {
        // Two entries that differ only in the letter case of their name are
        // one key by name: re-keying would silently drop one of them. Keep
        // the book as it was instead.
        QUILLON_DEBUG("re-keying would merge entries: %d of %d", book_entry_count(), old_count);
        book_set_key_mode(old_mode);
        load_texts(groups_text, old_text);
        quillon::replace_file(kSortStatusFile, mode_line(old_mode));
        return false;
    }
    return true;
}

void book_load()
{
    groups_clear();
    book_clear();
    bool present = false;
    int mode = read_mode_file(kSortBootupFile, book_key_mode(), present);
    book_set_key_mode(mode);
    quillon::replace_file(kSortStatusFile, mode_line(mode));

    std::string groups_text;
    quillon::read_file(kGroupsFile, groups_text);
    std::string book_text;
    quillon::read_file(kBookFile, book_text);
    load_texts(groups_text, book_text);

    // The saved files stay until the next save replaces them: a process that
    // ends before saving again must find the same book at its next start.
    quillon::remove_file(kInitAddressBookFile);
}

namespace {

// One CSV field. A line break becomes a space, as the import would make it,
// so every entry stays one line; a comma or quote would split the column on
// re-import, so such a field goes in quotes with its quotes doubled.
void append_csv_field(std::string& out, std::string_view field)
{
    const bool quote = field.find_first_of(",\"") != std::string_view::npos;
    if (quote)
        out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c == '\r' || c == '\n' ? ' ' : c;
    }
    if (quote)
        out += '"';
}

} // namespace

bool book_export_csv(const std::string& path)
{
    std::string out = "Firstname,Lastname,Description,Phone-Number\r\n";
    out.reserve(static_cast<std::size_t>(book_entry_count()) * 64);
    book_walk([&](book_entry& e) {
        std::string_view name = entry_name(e);
        std::size_t space = name.find(' ');
        std::string_view first = name.substr(0, space);
        std::string_view last = space == std::string_view::npos ? std::string_view() : name.substr(space + 1);
        const std::string_view description = std::string_view(e.description).substr(0, 199);
        append_csv_field(out, first.substr(0, 50));
        out += ',';
        append_csv_field(out, last.substr(0, 50));
        out += ',';
        append_csv_field(out, description);
        out += ',';
        append_csv_field(out, entry_number(e));
        out += "\r\n";
    });
    return quillon::replace_file(path, out);
}

} // namespace dispatchd
