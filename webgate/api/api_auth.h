// Who is calling: HTTP Basic credentials (or the user name and password of
// a Kannel-style query) checked against the unit's account hashes.
//
// A password check costs a slow hash by design, which would cap the send
// rate of one application at a few hundred requests a second; so a check
// that succeeded is remembered for a minute, under the name and a keyed hash
// (SipHash, with a key made at start) of name and password, never the
// password itself, and forgotten as soon as an account file changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "credentials.h"

namespace webgate {

struct BasicCredentials {
    std::string user;
    std::string password;
};

// "Basic <base64 of user:password>"; nothing for any other form.
std::optional<BasicCredentials> parse_basic_authorization(std::string_view header);

// The account of `user` when `password` is theirs.
std::optional<Account> authenticate(std::string_view user, std::string_view password);

} // namespace webgate
