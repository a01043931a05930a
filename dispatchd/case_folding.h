// Letter case in the stores: names, group names, trigger texts and numbers
// that are compared "without regard to case" fold A-Z to a-z and leave every
// other byte as it is, the C locale's rule, which the stored files and the
// pages were written under. One definition, so that the book, the groups,
// the trigger lists and the recipient set never disagree on what is equal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace dispatchd {

constexpr unsigned char fold_case(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr unsigned char fold_case(char c)
{
    return fold_case(static_cast<unsigned char>(c));
}

// strcasecmp's order: negative, 0 or positive.
constexpr int compare_ignoring_case(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = static_cast<int>(fold_case(a[i])) - static_cast<int>(fold_case(b[i]));
        if (d != 0)
            return d;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && compare_ignoring_case(a, b) == 0;
}

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

} // namespace dispatchd
