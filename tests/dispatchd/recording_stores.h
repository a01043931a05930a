// Recording stand-ins for the stores behind the dispatcher (tests only).
#pragma once

#include <string>
#include <vector>

namespace recording {

// Every store call since the last clear, as "name(field|field|...)".
std::vector<std::string>& calls();

} // namespace recording
