// Form bodies of the web front: the log-in form, and the command path's
// POST bodies (a relayed command and its route, the send form with its
// number fields, lists and the send request made of them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_path.h"
#include "http_request.h"
#include "session_store.h"

namespace {

void check_list(const std::vector<std::string>& items, std::size_t bound)
{
    std::size_t total = 0;
    for (const auto& item : items) {
        if (item.empty())
            __builtin_trap();
        total += item.size();
    }
    if (total > bound)
        __builtin_trap();
}

int hex_unit(std::string_view digits)
{
    return static_cast<int>(std::strtol(std::string(digits).c_str(), nullptr, 16));
}

// A Unicode text of the request: whole UTF-16 units, every surrogate in a
// pair, as only valid UTF-8 gives.
void check_unicode_text(std::string_view request)
{
    std::string_view rest = request;
    for (int skip = 0; skip < 3; ++skip)
        rest.remove_prefix(rest.find(")|(") + 3);
    const std::string_view hex = rest.substr(0, rest.find(")|("));
    if (hex.size() % 4 != 0)
        __builtin_trap();
    for (std::size_t at = 0; at < hex.size(); at += 4) {
        const int unit = hex_unit(hex.substr(at, 4));
        if (unit >= 0xdc00 && unit <= 0xdfff)
            __builtin_trap();
        if (unit >= 0xd800 && unit <= 0xdbff) {
            at += 4;
            if (at >= hex.size())
                __builtin_trap();
            const int low = hex_unit(hex.substr(at, 4));
            if (low < 0xdc00 || low > 0xdfff)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto fields = webgate::form_fields(body);
    if (!fields)
        return 0;
    std::size_t total = 0;
    for (const auto& [name, value] : *fields)
        total += name.size() + value.size();
    if (total > size)
        __builtin_trap();

    const std::string command = webgate::field_or_empty(*fields, "command");
    // No SMS user relays a command, and nothing over the limit is relayed.
    if (webgate::command_route(command, webgate::kLevelSmsUser) != webgate::CommandRoute::refused)
        __builtin_trap();
    if (webgate::command_route(command, webgate::kLevelAdmin) != webgate::CommandRoute::refused &&
        command.size() > webgate::kMaxCommandLength)
        __builtin_trap();

    webgate::SendForm form;
    form.user = "fuzz";
    form.encoding = webgate::clamp_field(*fields, "encoding", 0);
    form.modem = webgate::clamp_field(*fields, "modem", 1);
    form.priority = webgate::clamp_field(*fields, "priority", 2);
    form.text = webgate::field_or_empty(*fields, "text");
    form.numbers = webgate::split_list(webgate::field_or_empty(*fields, "numbers"), true);
    form.names = webgate::split_list(webgate::field_or_empty(*fields, "names"), false);
    form.groups = webgate::split_list(webgate::field_or_empty(*fields, "groups"), false);
    for (const auto* list : {&form.numbers, &form.names, &form.groups})
        check_list(*list, size);
    std::string error;
    if (const auto text = webgate::send_request_text(form, &error)) {
        // Unicode texts take four digits, or eight for a pair, per character.
        if (text->size() > 8 * size + 256)
            __builtin_trap();
        if (form.encoding == 2)
            check_unicode_text(*text);
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
