// The accounts of the unit that programs check files and peers against,
// looked up by name in the system's user database.
#pragma once

#include <optional>
#include <sys/types.h>

namespace quillon {

// The uid of the web front's account (kWebFrontUser); none when the unit
// has no such account.
std::optional<uid_t> web_front_uid();

// Root, or the web front's account: the owners whose files the daemons act
// on for a requester.
bool is_trusted_owner(uid_t uid);

} // namespace quillon
