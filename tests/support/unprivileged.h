// Acting as an unprivileged local process inside the unit (uid and gid
// 65534), to show what such a process can and cannot make the daemons do.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace unit_test {

inline constexpr unsigned kNobody = 65534;

// Runs `action` in a child that has dropped to uid and gid 65534 and gives
// the child's exit status (action's result). Nothing when this unit cannot
// switch to that user: a sandbox in a user namespace maps only root.
std::optional<int> run_as_nobody(const std::function<int()>& action);

// Sends `bytes` `count` times as uid 65534 from an unbound UNIX datagram
// socket to `path`: 0 when every send went out, else the errno of the first
// refused one. Nothing when the unit cannot switch user.
std::optional<int> send_as_nobody(const std::string& path, const std::string& bytes, int count = 1);

// The reason to give a skipped test when run_as_nobody gives nothing.
inline constexpr const char* kNoOtherUser =
    "this unit runs in a user namespace that maps only root: uid 65534 does not exist here";

} // namespace unit_test
