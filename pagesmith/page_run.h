// What one run of pagesmith knows about its page and its unit: the page
// argument string, the product information, the independent-subnet flag and
// the session the web front gave the request. Filled once at start-up; every
// tag reads it, none writes it.
#pragma once

#include <string>
#include <vector>

#include "unit_paths.h"

namespace pagesmith {

struct ProductInfo {
    std::string model;                    // first line of the model file
    std::string product_name = "VX510";
    int wan_ports = 1;                    // 1 or 2
    int second_ports = 0;
    int cellular = 0;                     // 0 none, 1 and 2 the two module kinds
    int wireless = 0;                     // 0 none, 1 access point, 2 other
    int modem_count = 1;                  // 1, 4 or 8, by the model
};

// The session of this request, as the web front hands it over (empty user
// and id 0 when the page was run without one).
struct PageSession {
    int id = 0;
    std::string user;
    int level = -1;                       // authorisation level; -1 unknown
};

struct PageRun {
    std::string template_path;
    std::string argument_string;          // appended to every tag
    bool independent_subnet = false;
    ProductInfo product;
    PageSession session;
};

// The one run of this process.
PageRun& page_run();

// Where the web front hands a request's session over: the environment of
// the page run, as the web server's adapter sets it (like REMOTE_USER).
inline constexpr const char* kSessionIdVariable = "QUILLON_SESSION_ID";
// The id of the last log-in, for pages run without a session of their own.
inline constexpr const char* kUserIdFile = quillon::kSessionUserIdFile;

// The page argument string for the invocation arguments after the program
// name (`arguments[0]` the template path): the listed arguments of the first
// page rule whose name occurs in the path, each after one space, then one
// final space; empty when no rule names the path or its count does not fit.
// `append_to_debug` says whether the page's rule also appends the string to
// the debug file.
std::string build_argument_string(const std::vector<std::string>& arguments, bool* append_to_debug = nullptr);

// The "wifi-ind-subnet" setting begins with "e" (enabled).
bool read_independent_subnet();

// The session of this request: the id the web front handed over, else the
// id of the last log-in; user and level from its session record when there
// is one.
PageSession read_request_session();

// The unit's model and what it has: ports, cellular and wireless modules,
// modems, from the model file and our product table.
ProductInfo load_product_info();

} // namespace pagesmith
