// Who may log in to the unit's web pages and application interfaces: the
// administrator and the SMS users, each with a password hash (crypt(3),
// yescrypt or SHA-512). Passwords are never stored or logged in the clear.
//
// Where the hashes live: the administrator's in "/var/config/web_admin", the
// SMS users' in "/var/config/user-sms", one account a line in both, as
// "name^|^hash^|^" (the user list of the SMS users page reads the first
// field of the same lines).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "unit_paths.h"

namespace webgate {

inline constexpr const char* kAdminAccountFile = "/var/config/web_admin";
using quillon::kSmsUserFile;
inline constexpr const char* kAdminUser = "admin";

// Passwords longer than this are refused outright: hashing them would only
// cost time, and no person types them.
inline constexpr std::size_t kMaxPasswordLength = 256;

enum class UserLevel { sms_user, admin };

struct Account {
    std::string name;
    UserLevel level;
};

// The account when `password` is that user's password; nothing otherwise
// (unknown user and wrong password alike).
std::optional<Account> check_login(std::string_view user, std::string_view password);

// A new hash of `password` with a fresh random salt, for storing.
std::string make_password_hash(std::string_view password);

// Sets the administrator's password (the file holds only the hash); false
// when the file cannot be written or the password is empty or too long.
bool set_admin_password(std::string_view password);

// Sets the password of SMS user `user`, adding the user's line when it is
// new and keeping every other line as it was. False for a name that is empty,
// "admin", too long or not a plain word, and when the file cannot be written.
bool set_sms_user_password(std::string_view user, std::string_view password);

} // namespace webgate
