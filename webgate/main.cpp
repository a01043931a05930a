// webgate: the web front's CGI program. The web server runs it for every page
// template and for the front's own addresses; it checks the session, then
// runs pagesmith for the page (page adapter), logs people in and out, relays
// the pages' commands for their session and takes the send form and the
// address book's CSV files.
//
//   /login.html     the log-in form (no session needed)
//   /login.gate     POST username, password: starts a session
//   /logout.gate    POST token: ends it
//   /command.gate   POST token, command: one command for the session's unit
//   /send.gate      POST token and the send form: one send request to dispatchd
//   /csvimport.gate POST token, the CSV file and its column map
//   /csvexport.gate GET: the address book as a CSV download
//   /NAME.html      the page NAME through pagesmith
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cgi_common_api.h"
#include "command_path.h"
#include "credentials.h"
#include "files.h"
#include "http_request.h"
#include "login_guard.h"
#include "page_adapter.h"
#include "session_store.h"
#include "settings_writer.h"
#include "signal_handlers.h"
#include "sockets.h"
#include "unique_fd.h"
#include "unit_paths.h"
#include "web_request.h"

namespace {

using namespace webgate;

using quillon::kCsvUpload;
// Answers one web request per process: main reads the request from the environment and route picks
// a handler by script name. The log-in addresses are handled before the session lookup; everything
// behind it receives the session that was found. Form handlers pass through checked_form before
// they act, while the CSV import makes the same checks itself because its body is multipart.
// Handlers write their answer to standard output and return 0, even for a refusal. A page is
// different: serve_page writes the header and then replaces the process with the page generator.
constexpr const char* kCsvColumnMap = quillon::kCsvFormatFile;
constexpr const char* kCsvExport = quillon::kCsvExportFile;
constexpr const char* kHttpTimeout = quillon::kHttpTimeoutFile;
constexpr const char* kSavedHttpTimeout = quillon::kSavedHttpTimeoutFile;
using quillon::kInboxPageSocket;
using quillon::kOutboxPageSocket;
constexpr unsigned kFailedLoginDelaySeconds = 1;

std::string session_cookies(const Session& s)
{
    // The session key is HttpOnly, so scripts in a page cannot read it. The token cookie is not,
    // which lets a page's script copy it into the "token" field that checked_form compares. The
    // quillon_user cookie joins id and level with a dot: id 7 at level 1 gives "7.1".
    return std::string("Set-Cookie: ") + kSessionCookie + "=" + s.key +
           "; Path=/; HttpOnly; SameSite=Strict\r\n" + "Set-Cookie: " + kTokenCookie + "=" + s.csrf_token +
           "; Path=/; SameSite=Strict\r\n" + "Set-Cookie: quillon_user=" + std::to_string(s.id) + "." +
           std::to_string(s.level) + "; Path=/; SameSite=Strict\r\n" + "Set-Cookie: quillon_name=" + s.user +
           "; Path=/; SameSite=Strict\r\n";
}

std::string expired_cookies()
{
    // A browser drops a cookie only when name and path match the stored one, so this list must
    // follow session_cookies: a cookie added there needs its line here.
    return std::string("Set-Cookie: ") + kSessionCookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict\r\n" +
           "Set-Cookie: " + kTokenCookie + "=; Path=/; Max-Age=0; SameSite=Strict\r\n" +
           "Set-Cookie: quillon_user=; Path=/; Max-Age=0; SameSite=Strict\r\n" +
           "Set-Cookie: quillon_name=; Path=/; Max-Age=0; SameSite=Strict\r\n";
}

std::optional<Session> request_session(const WebRequest& request)
{
    // Without the cookie the lookup runs with an empty key.
    return find_session(cookie_value(request.cookies, kSessionCookie), std::time(nullptr));
}

// The log-in page: the template file with the message in its place.
int serve_login_page(std::string_view message)
{
    std::string page;
    if (!quillon::read_file(std::string(kWebRoot) + "/login.html", page)) {
        answer_text(500, "The log-in page is missing.");
        return 0;
    }
    // The marker is an HTML comment, so a page without a message can go out with it unchanged. The
    // message is inserted as markup without escaping; callers pass fixed texts only, and must keep
    // doing so.
    const std::string marker = "<!--message-->";
    const auto at = page.find(marker);
    if (at != std::string::npos && !message.empty())
        page.replace(at, marker.size(), "<p class=\"error\" role=\"alert\">" + std::string(message) + "</p>");
    answer_html_header();
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
}

int handle_login(const WebRequest& request)
{
    // Any other method just shows the form.
    if (request.method != "POST")
        return serve_login_page({});
    if (cross_site(request)) {
        answer_text(403, "Cross-site log-in refused.");
        return 0;
    }
    const auto now = std::time(nullptr);
    // Asked before the body is read and before any hashing, so a locked address costs little. The
    // refused attempt is not counted, so it does not raise the count.
    if (!login_allowed(request.remote_address, now)) {
        answer_redirect("/login.html?locked");
        return 0;
    }
    const auto body = read_body(request);
    const auto fields = body ? form_fields(*body) : std::nullopt;
    // Stays empty for an unreadable body, a malformed form, a missing field or a wrong password
    // alike; all of them count as one failure and get the same answer.
    std::optional<Account> account;
    if (fields) {
        const auto user = fields->find("username");
        const auto password = fields->find("password");
        if (user != fields->end() && password != fields->end())
            account = check_login(user->second, password->second);
    }
    if (!account) {
        // Recorded before the delay, so that attempts running in parallel already see it. The lock
        // is released when this call returns and is not held through the sleep.
        record_login_failure(request.remote_address, now);
        ::sleep(kFailedLoginDelaySeconds);
        answer_redirect("/login.html?failed");
        return 0;
    }
    forget_login_failures(request.remote_address);
    const auto session = open_session(*account, request.remote_address, now);
    if (!session) {
        answer_text(500, "The session could not be stored.");
        return 0;
    }
    // The cookies travel with the redirect, so the request for the home page already carries the
    // new session.
    answer_redirect("/home.html", session_cookies(*session));
    return 0;
}

// The form fields of a changing request, once its session, origin and token
// are checked; nothing (with the refusal answered) otherwise.
std::optional<std::map<std::string, std::string>> checked_form(const WebRequest& request, const Session& session)
{
    // Each check answers its own refusal, so a caller that gets nothing must return without
    // writing more.
    if (request.method != "POST") {
        answer_text(405, "ERROR: use POST");
        return std::nullopt;
    }
    if (cross_site(request)) {
        answer_text(403, "ERROR: cross-site request refused");
        return std::nullopt;
    }
    const auto body = read_body(request);
    if (!body) {
        answer_text(413, "ERROR: request too large");
        return std::nullopt;
    }
    auto fields = form_fields(*body);
    if (!fields) {
        answer_text(400, "ERROR: malformed form");
        return std::nullopt;
    }
    const auto token = fields->find("token");
    // Compared with the token stored in the session, not with the token cookie; a request that
    // merely carries the cookies does not pass.
    if (token == fields->end() || token->second != session.csrf_token) {
        answer_text(403, "ERROR: missing or wrong request token");
        return std::nullopt;
    }
    return fields;
}

// The reply of one datagram request on a UNIX socket, or nothing.
bool send_unix_request(const char* socket_path, const std::string& text)
{
    quillon::UnixDatagram socket;
    if (!socket.open())
        return false;
    // The closing NUL is sent as part of the datagram: "clear 2" goes out as 8 bytes.
    std::string datagram = text;
    datagram.push_back('\0');
    // True means only that the datagram was sent; no reply is read.
    return socket.send_to(socket_path, datagram) >= 0;
}

int handle_command(const WebRequest& request, const Session& session)
{
    const auto fields = checked_form(request, session);
    if (!fields)
        return 0;
    const std::string command = field_or_empty(*fields, "command");
    // Still empty after the switch means that the unit could not be reached or gave no answer,
    // which becomes the 502 below.
    std::optional<std::string> reply;
    // The route depends on the command and on the session's level, so a command may be refused for
    // one user and passed for another.
    switch (command_route(command, session.level)) {
    case CommandRoute::refused:
        answer_text(403, "ERROR: command not allowed");
        return 0;
    // This route hands the session's id along with the command; the dispatchd route sends the
    // command alone.
    case CommandRoute::session_client:
        reply = pagesmith::cli_set_parameter(command, session.id);
        break;
    case CommandRoute::dispatchd:
        reply = pagesmith::send_server_command(command);
        break;
    case CommandRoute::clear_inbox: {
        // Pages count modems from 1; the inbox keeps them from 0.
        const long long modem = std::atoll(command.c_str() + std::strlen("clear-inbox"));
        // Text without a number reads as 0 and is refused here too. "clear-inbox 3" gives 3 and is
        // sent on as "clear 2".
        if (modem < 1 || modem > 8) {
            answer_text(400, "ERROR: no such modem");
            return 0;
        }
        reply = send_unix_request(kInboxPageSocket, "clear " + std::to_string(modem - 1))
                    ? std::optional<std::string>("SUCCESS")
                    : std::nullopt;
        break;
    }
    case CommandRoute::clear_outbox:
        // The name comes from the session, not from the command, so users can clear only their own
        // outbox.
        reply = send_unix_request(kOutboxPageSocket, "clear " + session.user) ? std::optional<std::string>("SUCCESS")
                                                                             : std::nullopt;
        break;
    }
    if (!reply) {
        answer_text(502, "ERROR: the unit did not answer");
        return 0;
    }
    // The unit's reply is passed on with status 200 even when its text reports an error, so the
    // page has to look at the text.
    answer_text(200, *reply);
    return 0;
}

int handle_send(const WebRequest& request, const Session& session)
{
    const auto fields = checked_form(request, session);
    if (!fields)
        return 0;
    SendForm form;
    // The sender is taken from the session; a "user" field in the form has no effect.
    form.user = session.user;
    form.encoding = clamp_field(*fields, "encoding", 0);
    form.modem = clamp_field(*fields, "modem", 1);
    form.priority = clamp_field(*fields, "priority", 2);
    form.text = field_or_empty(*fields, "text");
    form.numbers = split_list(field_or_empty(*fields, "numbers"), true);
    form.names = split_list(field_or_empty(*fields, "names"), false);
    form.groups = split_list(field_or_empty(*fields, "groups"), false);
    std::string error;
    // Nothing is written until the whole form has passed; on failure the reason in `error` goes
    // back to the page.
    const auto text = send_request_text(form, &error);
    if (!text) {
        answer_text(400, "ERROR: " + error);
        return 0;
    }
    // The file must exist before the command is sent, since the command carries only its path.
    const auto path = write_send_request(form, *text);
    if (!path) {
        answer_text(500, "ERROR: the request could not be written");
        return 0;
    }
    // What pagesmith's "/sendmsg" path sends, sent here so that the form
    // can say whether dispatchd took the request (that path prints nothing).
    const auto reply = pagesmith::cli_set_parameter("send-sms " + *path, session.id);
    // No reply, "ERROR" anywhere in it, or exactly "TIMEOUT" counts as refused. The request file
    // is then removed, so that a send reported as failed does not leave its file behind. After a
    // success the file is left in place.
    if (!reply || reply->find("ERROR") != std::string::npos || *reply == "TIMEOUT") {
        ::unlink(path->c_str());
        answer_text(502, "ERROR: the unit did not take the request");
        return 0;
    }
    answer_text(200, "SUCCESS");
    return 0;
}

// Writes `content` over a file the front prepared at start-up, in place:
// the web front may not create files beside the unit's own.
bool overwrite_file(const char* path, std::string_view content)
{
    // O_TRUNC keeps the tail of a longer old content from surviving behind a shorter new one.
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link.
    quillon::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid() && quillon::write_all(fd.get(), content.data(), content.size());
}

int handle_csv_import(const WebRequest& request, const Session& session)
{
    if (request.method != "POST" || cross_site(request)) {
        answer_text(403, "ERROR: refused");
        return 0;
    }
    // Decided before the body is read, so an upload without the right level is not taken in at
    // all.
    if (session.level != kLevelAdmin) {
        answer_text(403, "ERROR: command not allowed");
        return 0;
    }
    const auto body = read_body(request);
    if (!body) {
        answer_text(413, "ERROR: the file is too large (at most 2 MB)");
        return 0;
    }
    // A Content-Type without a usable boundary gives an empty one, which ends here as a malformed
    // upload.
    const auto parts = multipart_parts(*body, multipart_boundary(request.content_type));
    if (!parts) {
        answer_text(400, "ERROR: malformed upload");
        return 0;
    }
    std::map<std::string, std::string> fields;
    // A repeated part name keeps its first content, as in form_fields.
    for (const auto& part : *parts)
        fields.emplace(part.name, part.content);
    // The token is itself a part of the upload, so it can be checked only after the body is split;
    // nothing has been stored by then.
    if (field_or_empty(fields, "token") != session.csrf_token) {
        answer_text(403, "ERROR: missing or wrong request token");
        return 0;
    }
    const std::string csv = field_or_empty(fields, "csvfile");
    if (csv.empty() || !looks_like_csv(csv)) {
        answer_text(400, "ERROR: not a CSV text file");
        return 0;
    }
    std::string column_map;
    for (const char* name : {"first", "last", "number", "description"}) {
        const int column = clamp_field(fields, name, -1);
        // -1 passes beside 1 to 50; 0 and other negative numbers are refused, before either file
        // is touched.
        if (column != -1 && (column < 1 || column > 50)) {
            answer_text(400, "ERROR: columns are numbered from 1");
            return 0;
        }
        column_map += std::to_string(column) + "\n";
    }
    // Both files must be in place before the command below, which names neither of them.
    if (!overwrite_file(kCsvUpload, csv) || !overwrite_file(kCsvColumnMap, column_map)) {
        answer_text(500, "ERROR: the file could not be stored");
        return 0;
    }
    // Taken before the command, so that a marker made during the import cannot be older. Both
    // times are in whole seconds, hence the "not earlier than" comparison.
    const std::time_t started = std::time(nullptr);
    const auto reply = pagesmith::cli_set_parameter("CSVFILE", session.id);
    if (!reply) {
        answer_text(502, "ERROR: the unit did not answer");
        return 0;
    }
    // The markers belong to dispatchd and stay; only one made by this
    // import counts.
    const auto marked = [started](const char* marker) {
        // A marker that does not exist makes stat fail and counts as not set.
        struct stat st {};
        return ::stat(marker, &st) == 0 && st.st_mtime >= started;
    };
    std::string message = "SUCCESS";
    // If both markers are new, this message wins.
    if (marked("/var/tmp/csv_empty_err"))
        message = "ERROR: a line lacks a first name or a number; nothing was imported";
    else if (marked("/var/tmp/csv_lsp_err"))
        message = "ERROR: a first name or a number begins with a space; nothing was imported";
    // Import errors are also sent with status 200; the page tells them apart by the text.
    answer_text(200, message);
    return 0;
}

int handle_csv_export(const Session& session)
{
    if (session.level != kLevelAdmin) {
        answer_text(403, "ERROR: command not allowed");
        return 0;
    }
    const auto reply = pagesmith::cli_set_parameter("CSVEXPORT", session.id);
    std::string csv;
    // Only the export's own file is ever served, whatever the reply names.
    if (!reply || reply->find(kCsvExport) != 0 || !quillon::read_file(kCsvExport, csv)) {
        answer_text(502, "ERROR: the address book could not be exported");
        return 0;
    }
    // The download is done: the web server's usual time-out again.
    std::string saved;
    // Without a saved value the current time-out is left as it is.
    if (quillon::read_file(kSavedHttpTimeout, saved))
        overwrite_file(kHttpTimeout, saved);
    std::printf("Status: 200 OK\r\n%sContent-Type: text/csv; charset=utf-8\r\n"
                "Content-Disposition: attachment; filename=\"AddressBook.csv\"\r\n\r\n",
                common_headers().c_str());
    // Written by length, so the content does not end early at a NUL byte.
    std::fwrite(csv.data(), 1, csv.size(), stdout);
    return 0;
}

int handle_logout(const WebRequest& request, const Session& session)
{
    // The token is required here too, so another site cannot log the user out.
    const auto fields = checked_form(request, session);
    if (!fields)
        return 0;
    // The stored session is ended first, so the key is no longer usable even if the browser keeps
    // its cookies.
    close_session(session.key);
    answer_redirect("/login.html?out", expired_cookies());
    return 0;
}

int serve_page(const WebRequest& request, const Session& session)
{
    const auto path = template_of(request.script);
    if (!path) {
        answer_text(404, "No such page.");
        return 0;
    }
    if (!page_allowed(request.script, session.level)) {
        answer_redirect("/accessError.html?" + std::to_string(session.id));
        return 0;
    }
    const auto arguments = page_arguments(request.query);
    if (!arguments) {
        answer_text(400, "The page's arguments are not acceptable.");
        return 0;
    }
    // On these pages the first argument is a user id and must be the session's own. For session 7,
    // "7&3" passes and "8&3" is sent to the error page; a query without arguments passes as well.
    if (page_takes_user_id(request.script) && !arguments->empty() &&
        arguments->front() != std::to_string(session.id)) {
        answer_redirect("/accessError.html?" + std::to_string(session.id));
        return 0;
    }
    std::vector<std::string> passed = *arguments;
    // The id has done its work and is dropped: of "7&3" only "3" goes into the plan.
    if (page_takes_user_id(request.script) && !passed.empty())
        passed.erase(passed.begin());
    // The pointers collected below point into this plan's strings, so it must stay alive and
    // unchanged until execve.
    const PageRunPlan plan = page_run_plan(*path, passed, session);
    // Output still in the stdio buffer is lost when execve replaces the process, so whatever is
    // written here has to be flushed before that call.
    answer_html_header();
    std::vector<char*> args, env;
    for (const auto& a : plan.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execve finds the end of both lists by a null pointer. The program gets exactly the plan's
    // environment; this process's own variables are not passed on.
    args.push_back(nullptr);
    for (const auto& e : plan.environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    ::execve(args[0], args.data(), env.data());
    // Reached only when execve fails. The header is already out, so the error can only appear in
    // the page's body.
    std::printf("<p>The page generator could not be started.</p>\n");
    return 0;
}

int route(const WebRequest& request)
{
    const std::string& script = request.script;
    // Must come before the session lookup: requests without a session are redirected here, and
    // would otherwise be redirected again without end.
    if (script == "/login.html") {
        // The query only selects one of the fixed messages; its own text does not reach the page.
        if (request.query == "failed")
            return serve_login_page("The user name or the password is wrong.");
        if (request.query == "locked")
            return serve_login_page("Too many failed log-ins. Try again in a few minutes.");
        if (request.query == "out")
            return serve_login_page("You are logged out.");
        return serve_login_page({});
    }
    if (script == "/login.gate")
        return handle_login(request);
    const auto session = request_session(request);
    if (!session) {
        // A page request goes to the log-in form, and its stale cookies are removed. Other
        // addresses get a plain refusal that a page's script can read, where a redirect would hand
        // it the log-in page as an answer.
        if (script.ends_with(".html"))
            answer_redirect("/login.html", expired_cookies());
        else
            answer_text(403, "ERROR: not logged in");
        return 0;
    }
    if (script == "/logout.gate")
        return handle_logout(request, *session);
    if (script == "/command.gate")
        return handle_command(request, *session);
    if (script == "/send.gate")
        return handle_send(request, *session);
    if (script == "/csvimport.gate")
        return handle_csv_import(request, *session);
    if (script == "/csvexport.gate")
        return handle_csv_export(*session);
    if (script == "/settings.gate")
        return handle_settings(request, *session);
    // Every other name is treated as a page; those without a template end in the 404 there.
    return serve_page(request, *session);
}

} // namespace

// The ignored signal stays ignored across execve, so the page generator starts with it ignored
// too. A write to a closed connection then fails with an error instead of ending the process.
int main()
{
    // A browser that goes away must not kill a half-done change.
    quillon::ignore_signal(SIGPIPE);
    return route(request_from_environment());
}
