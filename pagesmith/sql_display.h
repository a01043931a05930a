// The display exchange of the inbox and sent-message pages: a request to a
// service's UNIX datagram socket, a reply "<count> <result file>" to a fixed
// path the page binds, and the result file of length-prefixed records that
// the page reads and deletes.
//
// The reply path is fixed, so two pages of the same kind would take each
// other's replies: each exchange holds the lock beside the reply path
// (exchange_lock.h). The reply and the result file are outside input: the file is read
// (and deleted) only when it is a regular file directly in "/var/tmp",
// reached without a symbolic link, which is where both services write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "unique_fd.h"
#include "unit_paths.h"

namespace pagesmith {

inline constexpr const char* kInboxRequestSocket = quillon::kInboxPageSocket;
inline constexpr const char* kInboxReplySocket = quillon::kInboxPageReplySocket;
inline constexpr const char* kOutboxRequestSocket = quillon::kOutboxPageSocket;
inline constexpr const char* kOutboxReplySocket = quillon::kOutboxPageReplySocket;

// How long a page waits for the service's reply, in system seconds.
inline constexpr double kDisplayReplyWait = 20.0;

// Binds a fresh socket at `reply_path`, sends `text` and its terminating
// zero byte to `request_path` and waits for one reply of at most 100 bytes;
// the reply up to its first zero byte, or none. Prints "Socket creation
// error" or "Socket bind error" when the socket cannot be made.
std::optional<std::string> sql_display_request(
    const std::string& reply_path, const std::string& request_path, std::string_view text);

struct DisplayReply {
    long count = 0;
    std::string path; // empty when the reply names none
};

// "<count> <path>"; none when the count is not a decimal number.
std::optional<DisplayReply> parse_display_reply(std::string_view reply);

// A result file, opened only where the services write them.
class ResultFile {
public:
    // False (and nothing opened) for any other path or file.
    bool open(const std::string& path);
    // The file's bytes (at most a bound far above ten records).
    bool read(std::string& content) const;
    // Deletes the file that was opened, and no other that took its name since.
    void remove() const;

private:
    quillon::UniqueFd dir_;
    quillon::UniqueFd file_;
    std::string name_;
};

// The records of a result file: a 4-byte big-endian length, then that many
// bytes. A length of 0, a negative one, one that runs past the end, or the
// end of the file ends the list.
std::vector<std::string> result_records(std::string_view bytes);

// The `count` "^|^"-separated fields of a record (a last separator after the
// final field is allowed); missing fields are empty, and separators beyond
// `count` fields belong to field `free_field`, the message text.
std::vector<std::string> record_fields(std::string_view body, std::size_t count, std::size_t free_field);

} // namespace pagesmith
