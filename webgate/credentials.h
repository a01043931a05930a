// Who may log in to the unit's web pages and application interfaces: the
// administrator and the SMS users, each with a password hash (crypt(3),
// yescrypt or SHA-512). Passwords are never stored or logged in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webgate {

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

} // namespace webgate
