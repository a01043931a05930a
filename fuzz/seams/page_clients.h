// The answer every request client of the pages gives in the fuzz targets
// (none: as when no reply came in time).
#pragma once

#include <optional>
#include <string>

namespace pagesmith {

void set_fuzz_reply(std::optional<std::string> reply);

} // namespace pagesmith
