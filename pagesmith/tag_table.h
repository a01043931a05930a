// The table of page tags: each name with the generator that writes its HTML.
// A generator gets the tag's words (word 0 "webscript", word 1 the tag name,
// then the tag's own arguments and the page argument string's, at most 10 in
// all) and writes to standard output.
#pragma once

#include <string>
#include <vector>

namespace pagesmith {

using TagWords = std::vector<std::string>;
using TagGenerator = void (*)(const TagWords& words);

struct TagEntry {
    const char* name;
    TagGenerator generate;
    bool prefix; // matches every tag name that begins with `name`
};

// Every page tag, in the order the dispatcher tests them.
const std::vector<TagEntry>& tag_table();

} // namespace pagesmith
