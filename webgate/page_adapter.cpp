// Rules of the page adapter: template names, page access by user level, and
// the pagesmith run of one page.
#include "page_adapter.h"

#include <array>
#include <cstdlib>

#include "files.h"
#include "page_run.h"

namespace webgate {

namespace {

// Answers three questions for a page request: which template file its path names, whether the
// session's level may open it, and with what command line and environment it runs. The access
// rules look only at the path and the level, while template_of also asks the file system.
// page_run_plan checks nothing itself, so template_of and page_allowed have to come before it.
// Nothing is started here; the plan is only data for the caller.
constexpr std::array kPublicPages = {"/login.html"};
constexpr std::array kSmsUserPages = {"/home.html",    "/smsSend.html",      "/smsInbox.html", "/smsSent.html",
                                      "/viewGrp.html", "/viewPhoneBook.html", "/accessError.html"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& pages, std::string_view script)
{
    for (const char* page : pages) {
        // The string_view makes this a comparison of text, not of pointers; it is exact and
        // case-sensitive.
        if (script == page)
            return true;
    }
    return false;
}

bool plain_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One request argument as a single word of the page.
std::string page_word(const std::string& argument)
{
    if (argument.empty())
        return "[null]";
    std::string word;
    for (const char c : argument)
        word += c == ' ' ? std::string("*^*") : std::string(1, c);
    return word;
}

} // namespace

std::optional<std::string> template_of(std::string_view script)
{
    constexpr std::string_view suffix = ".html";
    // The shortest path that passes has seven characters, such as "/a.html". The size test comes
    // first, so front() is never called on an empty path.
    if (script.size() < 2 + suffix.size() || script.front() != '/' || !script.ends_with(suffix))
        return std::nullopt;
    const auto name = script.substr(1, script.size() - 1 - suffix.size());
    // The name may hold no dot or slash, so "/../x.html" is refused before a path is built from
    // it.
    for (const char c : name) {
        if (!plain_name_character(c))
            return std::nullopt;
    }
    std::string path = std::string(kWebRoot) + std::string(script);
    if (!quillon::is_regular_file(path))
        return std::nullopt;
    return path;
}

bool public_page(std::string_view script) { return listed(kPublicPages, script); }

bool page_allowed(std::string_view script, int level)
{
    // A level other than kLevelAdmin, even an unknown one, gets just the two lists.
    return level == kLevelAdmin || listed(kSmsUserPages, script) || public_page(script);
}

bool page_takes_user_id(std::string_view script)
{
    return script.starts_with("/sms") || script.starts_with("/view") || script.starts_with("/trig");
}

PageRunPlan page_run_plan(const std::string& template_path, const std::vector<std::string>& arguments,
                          const Session& session)
{
    PageRunPlan plan;
    plan.argv.push_back(kPagesmith);
    plan.argv.push_back(template_path);
    for (const std::string& argument : arguments)
        plan.argv.push_back(page_word(argument));
    plan.environment = {
        "PATH=/usr/bin:/usr/sbin:/bin:/sbin",
        std::string(pagesmith::kSessionIdVariable) + "=" + std::to_string(session.id),
    };
    // The unit's pacing reaches the page's reply waits too.
    if (const char* scale = std::getenv("UNIT_TIME_SCALE"); scale != nullptr)
        plan.environment.push_back(std::string("UNIT_TIME_SCALE=") + scale);
    return plan;
}

} // namespace webgate
