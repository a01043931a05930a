// dispatchd's request file paths: the check of a named path's text, and the
// walk that takes the file (which refuses whatever the check refuses).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "request_file.h"

namespace {

// Expects a path that starts with a slash: on an empty one substr would throw, so the caller tests
// the prefixes first.
bool has_bad_component(std::string_view path)
{
    std::size_t at = 1;
    for (;;) {
        const auto end = path.find('/', at);
        const std::string_view part = path.substr(at, end == std::string_view::npos ? end : end - at);
        if (part.empty() || part == "." || part == "..")
            return true;
        if (end == std::string_view::npos)
            return false;
        // For "/tmp/a/" this ends at 7, the path's length, so the next part is empty and the path
        // counts as bad.
        at = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const bool accepted = dispatchd::request_path_acceptable(path);
    if (accepted) {
        if (!(path.starts_with("/tmp/") || path.starts_with("/var/tmp/")) || has_bad_component(path) ||
            path.find('\0') != std::string_view::npos || path.starts_with("/tmp/smsjob") ||
            path.starts_with("/tmp/bcastjob"))
            __builtin_trap();
    }
    // Refused paths are walked too, since the walk must turn them down by itself. The reverse is
    // not required: an acceptable path may name no file.
    const auto taken = dispatchd::take_request_file(std::string(path), 64);
    if (!accepted && taken.outcome != dispatchd::RequestFileOutcome::refused)
        __builtin_trap();
    if (taken.content.size() > 64)
        __builtin_trap();
    return 0;
}
