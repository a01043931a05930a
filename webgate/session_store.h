// Web sessions: one per log-in, found by the random key of its cookie, with a
// token against cross-site requests, ended by log-out or after 30 minutes
// without a request. The store owns "/var/run/webgate/sessions" and keeps the
// session records that the pages' clients read ("/var/run/.session_file":
// 108-byte records of address, user, id and authorisation level) in step
// with it; a log-in also writes "/var/run/tmp_ses_file" and
// "/var/run/user_id" for the pages that still read the last log-in there.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "credentials.h"
#include "session_file.h"
#include "unit_paths.h"

namespace webgate {

inline constexpr const char* kStateDir = "/var/run/webgate";
inline constexpr const char* kSessionStore = "/var/run/webgate/sessions";
inline constexpr const char* kSessionLock = "/var/run/webgate/lock";
inline constexpr const char* kLastUserFile = quillon::kSessionUserFile;
inline constexpr const char* kLastUserIdFile = quillon::kSessionUserIdFile;

inline constexpr int kSessionIdleSeconds = 30 * 60;
using quillon::kSessionFile;

// Authorisation levels in the session records.
inline constexpr int kLevelAdmin = 1;
inline constexpr int kLevelSmsUser = 2;

struct Session {
    std::string key;        // the cookie's value: 32 hexadecimal digits
    std::string csrf_token; // what every changing request must carry
    std::int32_t id = 0;    // the session id of the records and page links
    int level = kLevelSmsUser;
    std::time_t last_seen = 0;
    std::string address;
    std::string user;
};

// Starts a session for `account` from `address`; nothing when the store
// cannot be written.
std::optional<Session> open_session(const Account& account, std::string_view address, std::time_t now);

// The live session of the cookie key `key`, its idle time restarted; expired
// sessions are ended on the way. Nothing for an unknown or expired key.
std::optional<Session> find_session(std::string_view key, std::time_t now);

// Ends the session of `key` (log-out); false when there was none.
bool close_session(std::string_view key);

// `count` random bytes as hexadecimal digits, from the system's random source;
// empty when it cannot be read.
std::string random_hex(std::size_t count);

} // namespace webgate
