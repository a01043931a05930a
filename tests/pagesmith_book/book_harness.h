// Rendering pages with the real pagesmith inside the unit, for the tests and
// the benchmark of the address-book, group, inbox and sent-message pages:
// templates written under /tmp/www, the program run once per page like the
// web server runs it, and the daemons it talks to started and filled.
#pragma once

#include <string>
#include <vector>

#include "programs.h"

namespace pagesmith_test {

// Writes a template "/tmp/www/<page>" holding `text`; its path.
std::string write_template(const std::string& page, const std::string& text);

// Runs "/bin/pagesmith <template> <arguments...>" and gives what it wrote to
// standard output. `session` (when not empty) is handed over in the
// environment as the web front does. Runs may go on side by side: each has
// its own pipe.
std::string render(
    const std::string& template_path, const std::vector<std::string>& arguments = {}, const std::string& session = {});

// One tag on a page of its own: "/tmp/www/<page>" holding only the tag.
std::string render_tag(const std::string& page, const std::string& tag, const std::vector<std::string>& arguments = {},
    const std::string& session = {});

// Starts dispatchd (the unit's /bin/modemd must be a double) and waits until
// it answers; vaultd the same, until its sockets are bound.
bool start_dispatchd(unit_test::Program& dispatchd);
bool start_vaultd(unit_test::Program& vaultd);

// An administration command through dispatchd's port; its reply or "<no reply>".
std::string admin(const std::string& command);

// Writes an address book of `count` entries for dispatchd to load at its
// start: names "Name00001" ... in name order, numbers "+4470000000001" ...
void write_book_file(int count);
std::string book_name(int i);
std::string book_number(int i);

// The row opener and plain cell of every list page, for expected bytes.
inline std::string row_start(int row) { return row % 2 ? "<tr bgcolor=\"#EEEEEE\">\n" : "<tr bgcolor=\"#FFFFFF\">\n"; }
inline std::string cell(const std::string& html) { return "<td class=\"normal\">" + html + "</td>\n"; }

inline bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

} // namespace pagesmith_test
