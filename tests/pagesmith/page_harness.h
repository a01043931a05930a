// Running /bin/pagesmith inside the unit as the web server does, for the
// whole-program tests: one run, its standard output and exit status.
#pragma once

#include <string>
#include <vector>

namespace pagesmith_test {

struct PageResult {
    std::string out;
    std::string errors;
    int status = -1; // raw wait status; -1 when it did not run or end
};

// Runs "/bin/pagesmith" with `arguments`; `session` (when not empty) is
// handed over in the environment as the web front does.
PageResult run_pagesmith(const std::vector<std::string>& arguments, const std::string& session = {});

// Writes `text` as the template at `path` and renders it with `arguments`
// after the path.
std::string render_page(const std::string& path, const std::string& text, const std::vector<std::string>& arguments = {});

} // namespace pagesmith_test
