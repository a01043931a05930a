// The response file of the list commands and the length-prefixed records.
#include "response_file.h"

#include "files.h"
#include "paths.h"

namespace dispatchd {

// Builds counted records and puts a finished list in place of the response file. The writer only
// gathers bytes in memory until commit.
std::string length_prefixed(std::string_view body)
{
    std::string out = std::to_string(body.size());
    out.append(body);
    return out;
}

std::string entry_record(std::string_view name, std::string_view number, std::string_view description)
{
    // Neighbouring fields share one separator: "Al", "12" and an empty description give
    // "16^|^Al^|^12^|^^|^".
    std::string body = "^|^";
    for (const std::string_view field : {name, number, description}) {
        body += field;
        body += "^|^";
    }
    return length_prefixed(body);
}

std::string max_elements_trailer(long count)
{
    // A count of 12 gives "18^|^MAX_ELEMENTS=12".
    return length_prefixed("^|^MAX_ELEMENTS=" + std::to_string(count));
}

bool clear_response_file()
{
    return quillon::truncate_file(kResponseFile);
}

bool ResponseFileWriter::commit() const
{
    return quillon::replace_file(kResponseFile, content_);
}

} // namespace dispatchd
