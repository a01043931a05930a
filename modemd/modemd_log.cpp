// The device label of the diagnostics.
#include "modemd_log.h"

namespace modemd {

namespace {

std::string device_label;

} // namespace

const char* tty_name() { return device_label.c_str(); }
void set_tty_name(const std::string& device) { device_label = device; }

} // namespace modemd
