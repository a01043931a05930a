// The recipient set of one job: an ordered set of unique numbers, filled
// from the address book and the groups and written out as the job file's
// 50-byte records.
//
// A std::set with a case-folding order gives the same order and uniqueness
// as a second radix tree shaped like the address book, without one.
#include "recipient_set.h"

#include <algorithm>

#include "book.h"
#include "case_folding.h"
#include "dialled_number.h"
#include "files.h"
#include "groups.h"

namespace dispatchd {

namespace {

bool add_from_store(std::string_view number, RecipientSet& set)
{
    return recipients_add(number, set, false);
}

} // namespace

bool RecipientLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold_case(x) < fold_case(y); });
}

bool recipients_add(std::string_view number, RecipientSet& set, bool direct)
{
    // A number the modem could not dial as written is never added: the
    // modem process would drop what it cannot dial and send elsewhere.
    if (!quillon::is_dialled_number(number))
        return false;
    if (!direct && set.numbers.size() >= kRecipientLimit)
        return false;
    return set.numbers.emplace(number).second;
}

void recipients_add_all_entries(RecipientSet& set)
{
    book_walk([&](book_entry& e) { add_from_store(entry_number(e), set); });
}

int recipients_add_group(std::string_view group, RecipientSet& set)
{
    group_record* g = group_find(group);
    if (g == nullptr || g->members.empty() || set.numbers.size() >= kRecipientLimit)
        return 1;
    for (const book_entry* member : g->members)
        add_from_store(entry_number(*member), set);
    return 0;
}

void recipients_add_all_groups(RecipientSet& set)
{
    for (const auto& g : groups_all())
        recipients_add_group(g->name, set);
}

bool recipients_add_name(std::string_view name, RecipientSet& set)
{
    if (name.empty())
        return false;
    if (book_key_mode() == 0) {
        trie_node* node = book_find_key(name);
        if (node == nullptr)
            return false;
        for (const auto& e : node->entries)
            add_from_store(entry_number(*e), set);
        return true;
    }
    // Keyed by number: the name is the other text of each entry.
    bool found = false;
    book_walk([&](book_entry& e) {
        if (entry_name(e) == name) {
            found = true;
            add_from_store(entry_number(e), set);
        }
    });
    return found;
}

bool recipients_add_file(const std::string& path, RecipientSet& set)
{
    std::string content;
    const bool read = quillon::read_file(path, content);
    if (read) {
        std::string_view rest = content;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            recipients_add(line, set, true);
        }
    }
    quillon::remove_file(path);
    return read;
}

void recipients_write(const RecipientSet& set, std::string& job)
{
    job.reserve(job.size() + set.numbers.size() * kRecipientRecord);
    for (const std::string& number : set.numbers) {
        job.append(number);
        job.append(kRecipientRecord - number.size(), '\0');
    }
}

void recipients_release(RecipientSet& set)
{
    set.numbers.clear();
}

} // namespace dispatchd
