// The address book tree: insertion with splitting of fragments, lookup,
// deletion with pruning and merging, and the walks behind the list pages.
//
// The tree is a compressed trie. Sibling chains are sorted by the first
// character of their fragments, so an insert stops at the first greater
// sibling and a walk visits the keys in ascending order. Each node counts the
// entries below it, which lets a page at any start skip whole subtrees.
#include "book.h"

#include <algorithm>

#include "case_folding.h"
#include "groups.h"
#include "response_file.h"

namespace dispatchd {

namespace {

// The root's sibling link: the first level of the tree.
std::unique_ptr<trie_node> g_first_level;
int g_count = 0;
int g_key_mode = 0;

// Page state of the list operations, valid during one command.
int g_running_index = 1;
int g_search_total = 0;

std::unique_ptr<trie_node> make_leaf(std::string_view fragment, std::unique_ptr<book_entry> entry)
{
    auto node = std::make_unique<trie_node>();
    node->fragment.assign(fragment);
    node->entries.push_back(std::move(entry));
    node->subtree = 1;
    return node;
}

// Adds the entry to the node's list in order of the other text; false on an
// entry with exactly that other text.
bool entry_list_add(trie_node& node, std::unique_ptr<book_entry>& entry)
{
    auto& list = node.entries;
    auto at = std::lower_bound(list.begin(), list.end(), entry->other,
                               [](const std::unique_ptr<book_entry>& e, const std::string& o) { return e->other < o; });
    if (at != list.end() && (*at)->other == entry->other)
        return false;
    list.insert(at, std::move(entry));
    return true;
}

// The slots (links from a parent or a previous sibling) of every node on the
// way down to the node whose full key is `key`; empty when there is none.
// Entries are not required: callers check that themselves.
std::vector<std::unique_ptr<trie_node>*> find_path(std::string_view key)
{
    std::vector<std::unique_ptr<trie_node>*> path;
    if (key.empty())
        return path;
    std::unique_ptr<trie_node>* slot = &g_first_level;
    std::size_t offset = 0;
    while (*slot) {
        trie_node* node = slot->get();
        std::string_view rest = key.substr(offset);
        std::size_t m = common_prefix_length(rest, node->fragment);
        if (m == 0) {
            slot = &node->sibling;
            continue;
        }
        if (m == rest.size()) {
            if (m != node->fragment.size())
                break;
            path.push_back(slot);
            return path;
        }
        if (m != node->fragment.size())
            break;
        path.push_back(slot);
        slot = &node->child;
        offset += m;
    }
    path.clear();
    return path;
}

// After entries left the last node of `path`, restores the shape of the tree
// from there upwards: a node without entries and without children goes (its
// sibling takes its place), one without entries and with a single child is
// joined with that child. Every node without entries keeps two children or
// more, as an insert would have built it.
void prune_path(std::vector<std::unique_ptr<trie_node>*>& path, std::size_t removed)
{
    for (auto* slot : path)
        (*slot)->subtree -= removed;
    for (std::size_t i = path.size(); i-- > 0;) {
        std::unique_ptr<trie_node>& slot = *path[i];
        trie_node* node = slot.get();
        if (!node->entries.empty())
            return;
        if (!node->child) {
            auto sibling = std::move(node->sibling);
            slot = std::move(sibling);
            continue; // the parent lost a child: it may now need the same care
        }
        if (!node->child->sibling) {
            auto child = std::move(node->child);
            child->fragment.insert(0, node->fragment);
            child->sibling = std::move(node->sibling);
            slot = std::move(child);
        }
        return;
    }
}

void remove_entry_at(std::vector<std::unique_ptr<trie_node>*>& path, std::size_t index)
{
    trie_node* node = path.back()->get();
    book_entry* entry = node->entries[index].get();
    group_remove_entry_everywhere(entry, nullptr);
    node->entries.erase(node->entries.begin() + static_cast<std::ptrdiff_t>(index));
    --g_count;
    prune_path(path, 1);
}

void walk_chain(const trie_node* node, const std::function<void(book_entry&)>& visit)
{
    for (; node; node = node->sibling.get()) {
        for (const auto& e : node->entries)
            visit(*e);
        walk_chain(node->child.get(), visit);
    }
}

// Pages over one node and its descendants (not its siblings): entries at
// running positions start..start+9 are written. Returns false once the
// position after the page has been reached.
bool page_subtree(const trie_node* node, std::string& out, int start)
{
    if (g_running_index + static_cast<long>(node->subtree) <= start) {
        g_running_index += static_cast<int>(node->subtree);
        return true;
    }
    for (const auto& e : node->entries) {
        int offset = g_running_index - start;
        if (offset == 10)
            return false;
        if (offset >= 0)
            append_entry_record(out, *e);
        ++g_running_index;
    }
    for (const trie_node* c = node->child.get(); c; c = c->sibling.get())
        if (!page_subtree(c, out, start))
            return false;
    return true;
}

struct SearchWalk {
    std::string_view prefix;
    int start;
    std::string& out;
    std::string key; // full key of the current node
    int matches = 0;
    bool page_done = false;
};

void search_chain(const trie_node* node, SearchWalk& w)
{
    for (; node; node = node->sibling.get()) {
        std::size_t before = w.key.size();
        w.key += node->fragment;
        std::size_t n = std::min(w.key.size(), w.prefix.size());
        if (starts_with_ignoring_case(std::string_view(w.key).substr(0, n), w.prefix.substr(0, n))) {
            if (w.key.size() >= w.prefix.size()) {
                // Every key below this node begins with the prefix.
                w.matches += static_cast<int>(node->subtree);
                if (!w.page_done)
                    w.page_done = !page_subtree(node, w.out, w.start);
            } else {
                search_chain(node->child.get(), w);
            }
        }
        w.key.resize(before);
        // A later page needs no total: stop once it is written.
        if (w.page_done && w.start > 1)
            return;
    }
}

void append_line(std::string& out, const book_entry& e)
{
    out += entry_name(e);
    out += "^|^";
    out += entry_number(e);
    out += "^|^";
    out += e.description;
    out += "^|^\n";
}

} // namespace

const std::string& entry_name(const book_entry& e) { return g_key_mode == 0 ? e.key : e.other; }
const std::string& entry_number(const book_entry& e) { return g_key_mode == 0 ? e.other : e.key; }

int book_key_mode() { return g_key_mode; }
void book_set_key_mode(int mode) { g_key_mode = mode == 1 ? 1 : 0; }
int book_entry_count() { return g_count; }

unsigned char book_fold(unsigned char c) { return g_key_mode == 0 ? fold_case(c) : c; }

std::size_t common_prefix_length(std::string_view text, std::string_view fragment)
{
    std::size_t n = 0;
    while (n < text.size() && n < fragment.size() &&
           book_fold(static_cast<unsigned char>(text[n])) == book_fold(static_cast<unsigned char>(fragment[n])))
        ++n;
    return n;
}

bool book_texts_acceptable(std::string_view key, std::string_view other, std::string_view description)
{
    if (key.size() > kBookMaxText || other.size() > kBookMaxText || description.size() > kBookMaxDescription)
        return false;
    for (std::string_view t : {key, other}) {
        if (t.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
            return false;
        if (t.find("]|[") != std::string_view::npos)
            return false;
    }
    for (std::string_view t : {key, other, description}) {
        if (t.find("^|^") != std::string_view::npos || t.find('\0') != std::string_view::npos)
            return false;
        // A text ending in "^|" would run into the separator written after it.
        if (t.size() >= 2 && t.substr(t.size() - 2) == "^|")
            return false;
    }
    for (std::string_view t : {key, other})
        if (t.size() >= 2 && t.substr(t.size() - 2) == "]|")
            return false;
    return true;
}

BookInsert book_insert(std::string_view key, std::string_view other, std::string_view description)
{
    if (g_count > kBookMaxEntries - 1)
        return {BookResult::full};
    if (key.empty() || !book_texts_acceptable(key, other, description))
        return {BookResult::unstorable};

    auto entry = std::make_unique<book_entry>();
    entry->key.assign(key);
    entry->other.assign(other);
    entry->description.assign(description);

    std::vector<trie_node*> ancestors; // nodes whose child chain we went into
    std::unique_ptr<trie_node>* slot = &g_first_level;
    std::size_t offset = 0;
    trie_node* holder = nullptr;

    while (!holder) {
        trie_node* node = slot->get();
        std::string_view rest = key.substr(offset);
        if (!node) {
            // End of a chain: the new key sorts after every sibling.
            *slot = make_leaf(rest, std::move(entry));
            holder = slot->get();
            break;
        }
        std::size_t m = common_prefix_length(rest, node->fragment);
        if (m == 0) {
            if (book_fold(static_cast<unsigned char>(rest[0])) < book_fold(static_cast<unsigned char>(node->fragment[0]))) {
                auto leaf = make_leaf(rest, std::move(entry));
                leaf->sibling = std::move(*slot);
                *slot = std::move(leaf);
                holder = slot->get();
            } else {
                slot = &node->sibling;
            }
            continue;
        }
        if (m == rest.size()) {
            if (m == node->fragment.size()) {
                if (!entry_list_add(*node, entry))
                    return {BookResult::duplicate};
            } else {
                // The key ends inside the fragment: the tail moves down.
                auto tail = std::make_unique<trie_node>();
                tail->fragment = node->fragment.substr(m);
                tail->entries = std::move(node->entries);
                tail->child = std::move(node->child);
                tail->subtree = node->subtree;
                node->fragment.resize(m);
                node->entries.clear();
                node->entries.push_back(std::move(entry));
                node->child = std::move(tail);
            }
            ++node->subtree;
            holder = node;
            break;
        }
        if (m == node->fragment.size()) {
            if (node->child) {
                ancestors.push_back(node);
                slot = &node->child;
                offset += m;
                continue;
            }
            node->child = make_leaf(rest.substr(m), std::move(entry));
            ++node->subtree;
            holder = node->child.get();
            break;
        }
        // Both continue and differ after m characters: two children.
        auto r = std::make_unique<trie_node>();
        r->fragment = node->fragment.substr(m);
        r->entries = std::move(node->entries);
        r->child = std::move(node->child);
        r->subtree = node->subtree;
        auto t = make_leaf(rest.substr(m), std::move(entry));
        holder = t.get();
        node->fragment.resize(m);
        node->entries.clear();
        if (book_fold(static_cast<unsigned char>(t->fragment[0])) < book_fold(static_cast<unsigned char>(r->fragment[0]))) {
            t->sibling = std::move(r);
            node->child = std::move(t);
        } else {
            r->sibling = std::move(t);
            node->child = std::move(r);
        }
        ++node->subtree;
    }
    for (trie_node* a : ancestors)
        ++a->subtree;
    ++g_count;
    return {BookResult::success, holder};
}

BookInsert book_insert_for_edit(std::string_view key, std::string_view other, std::string_view description)
{
    --g_count;
    BookInsert inserted = book_insert(key, other, description);
    ++g_count;
    return inserted;
}

trie_node* book_find_key(std::string_view key)
{
    auto path = find_path(key);
    if (path.empty() || (*path.back())->entries.empty())
        return nullptr;
    return path.back()->get();
}

book_entry* book_find_entry(trie_node* node, std::string_view other)
{
    if (!node)
        return nullptr;
    for (auto& e : node->entries)
        if (e->other == other)
            return e.get();
    return nullptr;
}

book_entry* book_lookup(std::string_view name, std::string_view number)
{
    std::string_view key = g_key_mode == 0 ? name : number;
    std::string_view other = g_key_mode == 0 ? number : name;
    auto path = find_path(key);
    if (path.empty())
        return nullptr;
    return book_find_entry(path.back()->get(), other);
}

BookResult book_delete(std::string_view name, std::string_view number)
{
    std::string_view key = g_key_mode == 0 ? name : number;
    std::string_view other = g_key_mode == 0 ? number : name;
    auto path = find_path(key);
    if (!path.empty()) {
        auto& list = (*path.back())->entries;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i]->other == other) {
                remove_entry_at(path, i);
                return BookResult::success;
            }
        }
    }
    return BookResult::element_not_found;
}

BookResult book_delete_key(std::string_view key)
{
    auto path = find_path(key);
    if (path.empty() || (*path.back())->entries.empty())
        return BookResult::element_not_found;
    trie_node* node = path.back()->get();
    std::size_t removed = node->entries.size();
    for (auto& e : node->entries)
        group_remove_entry_everywhere(e.get(), nullptr);
    node->entries.clear();
    g_count -= static_cast<int>(removed);
    prune_path(path, removed);
    return BookResult::success;
}

void book_clear()
{
    // Unlink level by level so that releasing a long sibling chain never
    // recurses deeply.
    std::vector<std::unique_ptr<trie_node>> pending;
    if (g_first_level)
        pending.push_back(std::move(g_first_level));
    while (!pending.empty()) {
        auto node = std::move(pending.back());
        pending.pop_back();
        if (node->sibling)
            pending.push_back(std::move(node->sibling));
        if (node->child)
            pending.push_back(std::move(node->child));
    }
    g_count = 0;
    g_search_total = 0;
}

void book_walk(const std::function<void(book_entry&)>& visit) { walk_chain(g_first_level.get(), visit); }

void append_entry_record(std::string& out, const book_entry& e)
{
    out += entry_record(entry_name(e), entry_number(e), e.description);
}

void append_max_elements_trailer(std::string& out, long n) { out += max_elements_trailer(n); }

int book_list_page(std::string& out, int start)
{
    if (start < 1)
        start = 1;
    g_running_index = 1;
    for (const trie_node* n = g_first_level.get(); n; n = n->sibling.get())
        if (!page_subtree(n, out, start))
            break;
    return g_running_index;
}

int book_search_page(std::string& out, std::string_view prefix, int start)
{
    if (!prefix.empty()) {
        bool shared = false;
        for (const trie_node* n = g_first_level.get(); n && !shared; n = n->sibling.get())
            shared = fold_case(n->fragment[0]) == fold_case(prefix[0]);
        if (!shared)
            return 0;
    }
    if (start < 1)
        start = 1;
    g_running_index = 1;
    SearchWalk w{prefix, start, out, {}};
    search_chain(g_first_level.get(), w);
    if (start == 1)
        g_search_total = w.matches;
    return 1;
}

int book_search_total() { return g_search_total; }

int book_find_number(std::string& out, std::string_view number)
{
    int found = 0;
    if (g_key_mode == 1) {
        // Keyed by number and compared exactly: one node holds them all.
        auto path = find_path(number);
        if (!path.empty())
            for (const auto& e : (*path.back())->entries) {
                append_line(out, *e);
                ++found;
            }
        return found;
    }
    book_walk([&](const book_entry& e) {
        if (e.other == number) {
            append_line(out, e);
            ++found;
        }
    });
    return found;
}

int book_find_name(std::string& out, std::string_view name)
{
    int found = 0;
    if (g_key_mode == 0) {
        // Names that fold alike share one node; keep the exact ones.
        auto path = find_path(name);
        if (!path.empty())
            for (const auto& e : (*path.back())->entries)
                if (e->key == name) {
                    append_line(out, *e);
                    ++found;
                }
        return found;
    }
    book_walk([&](const book_entry& e) {
        if (e.other == name) {
            append_line(out, e);
            ++found;
        }
    });
    return found;
}

const trie_node* book_first_level() { return g_first_level.get(); }

} // namespace dispatchd
