// The settings writer: the settings pages' forms that the unit keeps in
// files of its own rather than behind an administration command (the
// receive interface's server, the load-balancing units, the SMS users, a
// modem's settings, the administrator's password). Each form names one
// fixed kind; every value is checked before anything is written, and each
// file is replaced whole, through a temporary file, so a reader never sees
// half of it. No path or file name comes from the request. Stored
// passwords are never read back to a page: an empty password box keeps the
// stored one.
#pragma once

#include <map>
#include <string>

#include "session_store.h"
#include "web_request.h"

namespace webgate {

struct SettingsAnswer {
    int status = 200;       // HTTP status of the answer
    std::string text;       // "SUCCESS" or "ERROR: " and what is wrong, in words
};

// Applies one settings form (its field "kind" chooses the form) for a
// session of `level`.
SettingsAnswer apply_settings(const std::map<std::string, std::string>& form, int level);

// The POST /settings.gate request: session, origin and token checked, then
// apply_settings; writes the answer.
int handle_settings(const WebRequest& request, const Session& session);

} // namespace webgate
