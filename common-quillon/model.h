// Which model this unit is, how many modems it has, which modem a modem
// process serves, and which software version is installed. The model and
// version files are written by the unit's start-up scripts and installation.
#pragma once

namespace quillon {

inline constexpr const char* model_file = "/var/run/model-no";
inline constexpr const char* version_file = "/var/config/version";
inline constexpr const char* default_model = "QN-001A";

// Fills `out` with the first line of the model file as read (at most 63
// characters, its line feed included, and at most size - 1), or "QN-001A"
// when the file is missing; an empty file leaves `out` as it was. Returns
// `out`, or null for no area or a size of 0 or less.
char* detect_model_no(char* out, int size);

// 8, 4 or 1, from the model identifier.
int get_modem_count();

// The modem index this system's modem process serves: always 0.
int get_modem_index();

// The installed version (at most 15 characters), or "0.0". The text lives in
// a static area that the next call overwrites.
const char* get_version();

} // namespace quillon
