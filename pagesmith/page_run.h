// What one run of pagesmith knows about its page and its unit: the page
// argument string, the product information, the independent-subnet flag and
// the session the web front gave the request. Filled once at start-up; every
// tag reads it, none writes it.
#pragma once

#include <string>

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

} // namespace pagesmith
