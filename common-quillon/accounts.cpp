// Looking the unit's accounts up by name.
#include "accounts.h"

#include <pwd.h>
#include <vector>

#include "unit_paths.h"

namespace quillon {

std::optional<uid_t> web_front_uid()
{
    // Looked up each time: the account may be made after a daemon started.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwnam_r(kWebFrontUser, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return found->pw_uid;
}

bool is_trusted_owner(uid_t uid)
{
    if (uid == 0)
        return true;
    const auto web = web_front_uid();
    return web && *web == uid;
}

} // namespace quillon
