// Reads the text form of a send request into its fields. The text is
// exactly as long as the request announces, so it may hold the separator
// itself; sections come in a fixed order and a missing one is left out.
#include "send_request_text.h"

#include "send_request.h"

namespace dispatchd {

namespace {

constexpr std::string_view kRequestSeparator = ")|(";

struct SectionTag {
    std::string_view tag;
    RequestSection SendRequest::*section;
};
constexpr SectionTag kSections[] = {
    {"NUMBER:", &SendRequest::numbers},
    {"NAME:", &SendRequest::names},
    {"GROUP:", &SendRequest::groups},
};

// Splits off the next ")|(" field; the last field is the rest of the text.
std::string_view take_field(std::string_view& rest, bool& more)
{
    const std::size_t at = rest.find(kRequestSeparator);
    if (at == std::string_view::npos) {
        std::string_view field = rest;
        rest = {};
        more = false;
        return field;
    }
    std::string_view field = rest.substr(0, at);
    rest.remove_prefix(at + kRequestSeparator.size());
    more = true;
    return field;
}

} // namespace

std::optional<SendRequest> parse_text_request(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    SendRequest r;
    std::string_view rest = text;
    bool more = true;
    const std::string_view user = take_field(rest, more);
    r.user = std::string(user.substr(0, kUserNameWidth - 1));
    r.encoding = static_cast<std::int32_t>(request_number(more ? take_field(rest, more) : std::string_view{}));
    const long long length = more ? request_number(take_field(rest, more)) : 0;
    // A length beyond what a request file can hold is a lie, like a negative one.
    if (length < 0 || length > static_cast<long long>(kRequestReadLimit))
        return std::nullopt;
    const auto L = static_cast<std::size_t>(length);

    // The text is exactly L bytes, so it may itself hold ")|("; when the
    // bytes after it are not a separator the length lied, and the text
    // field is then the text up to the next separator, cut or zero-filled.
    std::string_view body;
    if (more && L <= rest.size() && (rest.size() == L || rest.substr(L, kRequestSeparator.size()) == kRequestSeparator)) {
        body = rest.substr(0, L);
        rest.remove_prefix(L);
        more = !rest.empty();
        if (more)
            rest.remove_prefix(kRequestSeparator.size());
    } else if (more) {
        body = take_field(rest, more);
    }
    r.text = std::string(body.substr(0, L));
    r.text.resize(L, '\0');

    for (const auto& [tag, member] : kSections) {
        if (!more || !rest.starts_with(tag))
            continue; // a missing tag leaves the section out
        std::string_view field = take_field(rest, more);
        field.remove_prefix(tag.size());
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue; // length and list not separated: left out
        const long long declared = request_number(field.substr(0, colon));
        std::string_view list = field.substr(colon + 1);
        if (declared <= 0)
            list = {};
        else if (static_cast<unsigned long long>(declared) < list.size())
            list = list.substr(0, static_cast<std::size_t>(declared));
        RequestSection& section = r.*member;
        section.present = true;
        section.list = std::string(list);
    }
    return r;
}

} // namespace dispatchd
