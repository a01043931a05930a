// The page adapter: which page templates a request may name, who may open
// them, and the pagesmith run that makes the page (the template's path and
// the request's arguments, with the request's own session in the
// environment, as the web server gives a CGI program its REMOTE_USER).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session_store.h"

namespace webgate {

// The unit's web directory: the only place templates come from.
inline constexpr const char* kWebRoot = "/var/www";
inline constexpr const char* kPagesmith = "/bin/pagesmith";


// The template file of a request path ("/smsPhone.html" gives
// "/var/www/smsPhone.html"): a plain name ending in ".html", of a regular file
// of the web directory. Nothing otherwise.
std::optional<std::string> template_of(std::string_view script);

// Pages that open without a session.
bool public_page(std::string_view script);

// Pages an SMS user may open: sending (with its pickers), the inbox, the
// sent messages, the home page and the access error page. The
// administrator opens every page.
bool page_allowed(std::string_view script, int level);

// True when the page's first argument is the user id of its links (the SMS,
// picker and trigger pages); then it must be the session's own id, and it is
// not passed on: pagesmith's page rules count the arguments after it.
bool page_takes_user_id(std::string_view script);

// The pagesmith command line and environment for one page: the template's
// path and the arguments, the session's id in the environment (pagesmith
// finds the user and level in the session records). Pagesmith splits its
// arguments into words at spaces, so an empty argument would vanish and a
// space would make two, moving every later argument: an empty one is passed
// as "[null]" (the pages' word for no text) and spaces as "*^*", as the
// pages' own links write them.
struct PageRunPlan {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};
PageRunPlan page_run_plan(const std::string& template_path, const std::vector<std::string>& arguments,
                          const Session& session);

} // namespace webgate
