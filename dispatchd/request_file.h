// Taking a send request file out of its requester's hands.
//
// Requesters (the web front as its own user, root's programs) write request
// files in "/tmp" or "/var/tmp" and name them in "send-sms". dispatchd runs
// as root, so a name alone must never make it read or remove a file the
// requester could not touch: the path is walked one directory at a time
// without following any symbolic link, the file is taken only when it is a
// regular file with a single link, owned by root or the web front, and it is
// read and removed through what was opened, never by resolving the path
// again. Nothing is ever written at a requester's path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dispatchd {

// dispatchd's own job files wait in "/tmp" for modemd under these names;
// they are never taken as requests.
inline constexpr const char* kSendJobPattern = "/tmp/smsjobXXXXXX";
inline constexpr const char* kBroadcastJobPattern = "/tmp/bcastjobXXXXXX";

enum class RequestFileOutcome {
    taken,      // read and removed
    refused,    // not a request file we may act on: left untouched
    unreadable, // missing, or it could not be read
};

struct TakenRequest {
    RequestFileOutcome outcome = RequestFileOutcome::refused;
    std::string content;   // at most the limit asked for
    long long size = 0;    // the file's size when it was opened
};

// Whether the text of a path names a place where requesters write: an
// absolute path below "/tmp" or "/var/tmp" without empty, "." or ".."
// components, and not one of our own job files. The file system is looked
// at only when the file is taken.
bool request_path_acceptable(std::string_view path);

// Opens, checks, removes and reads (at most `limit` bytes of) the request
// file at `path`.
TakenRequest take_request_file(const std::string& path, std::size_t limit);

} // namespace dispatchd
