// The command path: which commands of the pages' scripts a session may
// relay to the unit, and the send request file of the send form.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webgate {

inline constexpr std::size_t kMaxCommandLength = 5000;

// How a permitted command travels.
enum class CommandRoute {
    refused,
    session_client,  // through the session-checked client (dispatchd or the configuration service)
    dispatchd,       // straight to dispatchd's administration port
    clear_inbox,     // "clear-inbox M": vaultd empties modem M's inbox
    clear_outbox,    // "clear-outbox": the outbox store forgets the session user's sent messages
};

// The route of `command` for a session of `level`; refused for a word the
// level may not use, an empty or overlong command, and bytes no page sends.
CommandRoute command_route(std::string_view command, int level);

// What the send form asks for.
struct SendForm {
    std::string user;
    int encoding = 0;                 // 0 ASCII, 1 extended ASCII, 2 Unicode
    int modem = 0;                    // 1 to 8 as the pages count; 0 any (the first)
    int priority = 2;                 // 1 to 3
    std::string text;                 // UTF-8 as the browser sent it
    std::vector<std::string> numbers;
    std::vector<std::string> names;   // address-book names
    std::vector<std::string> groups;
};

// The text form of the send request: user, encoding, text length, text,
// then the number, name and group sections. An error text in `error` and
// nothing when the form cannot be sent as it stands.
std::optional<std::string> send_request_text(const SendForm& form, std::string* error);

// Creates the request file exclusively (mode 0600) under /tmp, named with
// the modem index and priority after "-" signs; its path, or nothing.
std::optional<std::string> write_send_request(const SendForm& form, const std::string& text);

// Splits a list the browser sent (items separated by line breaks, and by
// commas and semicolons when `commas_separate`: numbers, not names) into
// trimmed, non-empty items.
std::vector<std::string> split_list(std::string_view text, bool commas_separate);

// The value of form field `name`; empty when the form has none.
std::string field_or_empty(const std::map<std::string, std::string>& fields, const std::string& name);

// A small number field of a form (at most three characters): `fallback`
// when it is absent, empty or longer, -1 when it is not a number.
int clamp_field(const std::map<std::string, std::string>& fields, const std::string& name, int fallback);

// A CSV file people can make: text lines, no control bytes but tab and line ends.
bool looks_like_csv(std::string_view content);

} // namespace webgate
