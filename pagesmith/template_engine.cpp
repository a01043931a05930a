// Template processing and tag dispatch. Everything goes to standard output
// through stdio, so a page is written in a few large writes.
#include "template_engine.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cgi_common_api.h"
#include "page_output.h"
#include "page_run.h"
#include "unique_file.h"

namespace pagesmith {

namespace {

// A string_view need not end in a zero byte, so the text is written by its counted length; slices
// of the line buffer can go out without a copy.
void put(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool contains(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

// A block opened by this line is shown only on the model it names.
bool block_kept(std::string_view line)
{
    const int modems = page_run().product.modem_count;
    return (contains(line, "eightmodems") && modems == 8) || (contains(line, "fourmodems") && modems == 4);
}

// A name shorter than a prefix entry cannot match, because substr then gives the whole short name:
// a prefix entry "list" takes "list_a" but not "lis".
bool tag_matches(const TagEntry& entry, std::string_view name)
{
    return entry.prefix ? name.substr(0, std::strlen(entry.name)) == entry.name : name == entry.name;
}

} // namespace

void process_template(const char* path)
{
    if (path == nullptr) {
        std::fputs("Source File is NULL\n", stderr);
        return;
    }
    quillon::UniqueFile file(std::fopen(path, "r"));
    if (!file) {
        std::printf("Unable to open : %s\n", path);
        return;
    }
    // The extra byte holds the terminator fgets adds. Each piece is searched for block markers and
    // tags on its own.
    char piece[kTemplatePiece + 1];
    bool skipping = false;
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
        const std::string_view line(piece);
        if (skipping) {
            // The line that closes a hidden block is still shown.
            if (!contains(line, "ENDTAG"))
                continue;
            skipping = false;
        } else if (contains(line, "STARTTAG") && !block_kept(line)) {
            // The opening line of a hidden block is dropped with the block, while that of a kept
            // block is printed. Blocks do not nest: the first ENDTAG line ends the skipping.
            skipping = true;
            continue;
        }
        expand_line(line);
    }
}

void expand_line(std::string_view line)
{
    for (;;) {
        // For "a~get x~b" this prints "a", hands "get x" to process_tag and loops on with "b". A
        // "~" without a partner is printed as ordinary text.
        const auto open = line.find('~');
        const auto close = open == std::string_view::npos ? open : line.find('~', open + 1);
        if (close == std::string_view::npos) {
            put(line);
            return;
        }
        put(line.substr(0, open));
        process_tag(line.substr(open + 1, close - open - 1));
        line.remove_prefix(close + 1);
    }
}

void process_tag(std::string_view tag)
{
    const bool query = tag.substr(0, 4) == "get ";
    const bool page_tag = tag.substr(0, 10) == "webscript ";
    if (!query && !page_tag)
        return;
    std::string text(tag);
    text += page_run().argument_string;
    // The argument string comes last, so an overlong tag loses the end of its arguments first.
    if (text.size() > kTagLimit)
        text.resize(kTagLimit);
    if (query) {
        // The service's answer is a setting's value: shown as text, never as markup.
        if (auto answer = config_query(text))
            put(html_escape(*answer));
        return;
    }
    dispatch_tag(split_tag_words(text));
}

TagWords split_tag_words(std::string_view text)
{
    text = text.substr(0, text.find('\n'));
    TagWords words;
    while (words.size() < kMaxTagWords) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        const auto end = text.find(' ');
        // The words are copies, so they do not depend on the caller's buffer. When no space
        // follows, end is npos and substr takes the rest as the last word.
        words.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end);
    }
    return words;
}

void dispatch_tag(const TagWords& words)
{
    if (words.size() < 2)
        return;
    // The first match ends the search, so table order matters: a prefix entry placed early hides
    // later entries whose names begin the same way. A name that matches no entry prints nothing.
    for (const TagEntry& entry : tag_table()) {
        if (tag_matches(entry, words[1])) {
            entry.generate(words);
            return;
        }
    }
}

} // namespace pagesmith
