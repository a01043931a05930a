// The text form of a send request, as requesters write it: user, encoding,
// text length, text, then the "NUMBER:", "NAME:" and "GROUP:" sections,
// separated by ")|(". It keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parsing.h"

namespace dispatchd {

inline constexpr std::size_t kRequestReadLimit = 5300;
inline constexpr std::size_t kUserNameWidth = 50;

// The numbers of a request and of its name, read as atoi reads them and
// saturated to 32 bits.
inline long long request_number(std::string_view text)
{
    return quillon::leading_number(text, quillon::NumberRule::int32);
}

// One recipient section of a request: its list, cut to the length the
// request announced.
struct RequestSection {
    bool present = false;
    std::string list;
};

struct SendRequest {
    std::string user; // at most 49 characters
    std::int32_t encoding = 0;
    // Exactly text_length bytes (zero bytes where the text was shorter).
    std::string text;
    RequestSection numbers;
    RequestSection names;
    RequestSection groups;
};

// The sections in the order a request writes them.
inline constexpr RequestSection SendRequest::*kRequestSections[] = {&SendRequest::numbers, &SendRequest::names,
                                                                    &SendRequest::groups};

// The text form: user, encoding, text length, text, "NUMBER:<n>:<list>",
// "NAME:<n>:<list>", "GROUP:<n>:<list>", separated by ")|(". None for an
// empty text, a negative text length or one beyond what a request can hold.
std::optional<SendRequest> parse_text_request(std::string_view text);

} // namespace dispatchd
