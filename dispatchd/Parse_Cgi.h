// The administration protocol: one command text in, one reply text out.
//
// `dispatch_admin_command` parses every command word, sub-keyword and field
// of the protocol, refuses fields over the stores' limits, and calls the
// store that acts on the command (book_commands.h, trigger_commands.h,
// settings_commands.h). It owns `reply_text`, the status area a command
// starts from; the stores return results, which the command layers word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dispatchd {

// Field separators of the protocol.
inline constexpr std::string_view kFieldSeparator = "^|^";
inline constexpr std::string_view kItemSeparator = "]|[";
inline constexpr std::string_view kWordSeparator = " ";

// Replies every store shares.
inline constexpr std::string_view kInvalidString = "Invalid String to Parse";
inline constexpr std::string_view kSuccess = "SUCCESS";
inline constexpr std::string_view kError = "ERROR";

// Field limits of the stores: longer fields refuse the command with "ERROR".
inline constexpr std::size_t kMaxNameLength = 49;
inline constexpr std::size_t kMaxNumberLength = 49;
inline constexpr std::size_t kMaxDescriptionLength = 199;
inline constexpr std::size_t kMaxGroupNameLength = 49;
inline constexpr std::size_t kMaxListWordLength = 7;
// Settings values: the digit limit fits the short lines of
// "/var/config/international_dialing" and an int; the delivery timer is
// seconds that fit an int; the delivery status is read back in 39
// characters; a modem's signal-strength query is kept in 49.
inline constexpr std::size_t kMaxDigitsLength = 9;
inline constexpr std::size_t kMaxTimerLength = 9;
inline constexpr std::size_t kMaxStatusLength = 39;
inline constexpr std::size_t kMaxSignalCommandLength = 49;

// The 256-byte status area: at most 255 characters, cut beyond.
class ReplyText {
public:
    static constexpr std::size_t kCapacity = 255;
    void set(std::string_view text);
    void append(std::string_view text);
    void clear() { text_.clear(); }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// The one status area of the dispatcher: "Invalid String to Parse" as a
// command starts; the settings read-backs leave their value here.
ReplyText& reply_text();

// The field most recently taken, and whether its separator was there.
struct Token {
    std::string text;
    bool found = false;
};

// When `separator` occurs in `position`, the token becomes the text before its
// first occurrence (found set) and the result is the position behind it;
// otherwise the token is dropped (found cleared) and `position` comes back.
std::string_view take_token(std::string_view position, std::string_view separator, Token& token);

// Every `separator`-terminated field of the text, in order; text after the
// last separator is no field, and two separators in a row make an empty one.
// The shape of commands, list items, trigger records and send requests.
std::vector<std::string_view> terminated_fields(std::string_view text, std::string_view separator);

// Copies the text before the first `pattern` into `out` and gives the
// position behind it. Without an occurrence `out` holds the whole text and
// the result is none; a one-character pattern that is the text's last
// character also gives none. No text gives none (and an empty `out`).
std::optional<std::string_view> split_at(std::optional<std::string_view> text, std::string_view pattern,
                                         std::string& out);

// A name and number pair of the command lists.
struct NamePair {
    std::string name;
    std::string number;
};

// The leading decimal number of a field, as atoi reads it (0 when none).
int leading_int(std::string_view text);

// Runs one command and gives its reply (at most 255 characters).
std::string dispatch_admin_command(std::string_view command);

} // namespace dispatchd
