// Form bodies of the web front: the log-in form, and the command path's
// POST bodies (a relayed command and its route, the send form with its
// number fields, lists and the send request made of them).
#include <cstddef>
#include <cstdint>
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
    form.user = webgate::field_or_empty(*fields, "username");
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
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
