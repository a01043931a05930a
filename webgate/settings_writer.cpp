// The settings forms of the administrator's pages, checked and written to
// the unit's fixed settings files. Key/value files keep every line the form
// does not set; a file is rewritten only once all of the form's values have
// passed their checks.
#include "settings_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "credentials.h"
#include "files.h"
#include "http_request.h"
#include "login_guard.h"
#include "model.h"
#include "parsing.h"
#include "unit_paths.h"

namespace webgate {

namespace {

// Takes one posted settings form from the request to the files. handle_settings checks the method,
// origin, body and token, apply_settings checks the level and finds the form's kind in kKinds, and
// the handler listed there checks its fields and then writes. Handlers return a SettingsAnswer, an
// HTTP status with a text, and handle_settings sends it. No settings are held in memory between
// calls: the handlers read the present values from the files, merge the form into them and replace
// the whole file. Account passwords go through set_sms_user_password and set_admin_password
// instead.
constexpr const char* kLbConf = quillon::kLoadBalanceConf;
constexpr const char* kSmsUserNames = quillon::kSmsUserNamesFile;
constexpr const char* kDialoutAuth = quillon::kDialoutAuthFile;
constexpr const char* kAccessPorts = quillon::kAccessPortsFile;
constexpr const char* kInetdConf = quillon::kInetdConf;
constexpr std::string_view kDialoutService = quillon::kDialoutService;
constexpr std::string_view kDialoutEntryTail = " stream tcp nowait root /bin/telnet-dialout telnet-dialout";
constexpr int kMaxSmsUsers = 20;
constexpr int kSlaveCount = 4;
constexpr std::size_t kMaxServerText = 99;
constexpr std::size_t kMaxLbText = 50;
constexpr std::size_t kMaxInitString = 126;
constexpr std::size_t kMaxSimNumber = 50;

// Gives status 400. handle_settings counts only a 403 as a wrong password, so a refusal made here
// never adds to the failed log-ins.
SettingsAnswer refused(std::string_view why)
{
    return {400, "ERROR: " + std::string(why)};
}

SettingsAnswer done()
{
    return {200, "SUCCESS"};
}

// A field that was not sent reads the same as one sent empty. The checks rely on this: flag,
// status_word and port_number refuse an empty value, while an empty password has its own meaning
// in some forms.
std::string field(const std::map<std::string, std::string>& form, const char* name)
{
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

// A file that cannot be read counts as one without lines, so a first save builds it from the
// form's values alone.
std::vector<std::string> lines_of(const char* path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return {};
    return quillon::split_lines(content);
}

// Every line gets its line break, the last one too; no lines give empty content.
std::string joined_lines(const std::vector<std::string>& lines)
{
    std::string content;
    for (const auto& line : lines)
        content += line + "\n";
    return content;
}

// One line of printable text: no control bytes (line breaks above all),
// at most `limit` bytes; UTF-8 passes.
bool one_line(std::string_view value, std::size_t limit)
{
    if (value.size() > limit)
        return false;
    // Read as unsigned, the bytes of UTF-8 letters lie above 0x7f and pass. As signed characters
    // they could be negative and fail the test against the space. The limit therefore counts
    // bytes, not letters.
    for (const unsigned char c : value)
        if (c < ' ' || c == 0x7f)
            return false;
    return true;
}

// Unlike one_line this refuses an empty value. It also lets through no space, "^" or "|", so a
// name that passes cannot break the space-separated load-balancing lines or the "^|^" of the
// account lines.
bool plain_word(std::string_view value, std::size_t limit)
{
    if (value.empty() || value.size() > limit)
        return false;
    for (const char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// A host name or dotted address: letters, digits, dots and hyphens.
bool host_name(std::string_view value)
{
    if (value.empty() || value.size() > kMaxServerText || value.front() == '-' || value.front() == '.')
        return false;
    for (const char c : value) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<long> whole_number(std::string_view value, long low, long high)
{
    // At most nine digits keep n at or below 999999999, which fits a 32-bit long, so the sum below
    // cannot overflow. Signs and spaces are refused as non-digits. Leading zeros pass: "0080" is
    // 80, and callers that store the field's text keep the zeros.
    if (value.empty() || value.size() > 9)
        return std::nullopt;
    long n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high)
        return std::nullopt;
    return n;
}

bool port_number(std::string_view value)
{
    return whole_number(value, 1, 65535).has_value();
}

bool ipv4_address(std::string_view value)
{
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        const auto dot = value.find('.', at);
        const auto part = value.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (part.size() > 3 || !whole_number(part, 0, 255))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    // The loop stops after four parts and would not look at a fifth. Counting the dots refuses
    // "1.2.3.4.5" and "1.2.3.4.", which have four; "1.2.3" fails with three parts.
    return parts == 4 && std::count(value.begin(), value.end(), '.') == 3;
}

bool flag(std::string_view value)
{
    return value == "0" || value == "1";
}

bool status_word(std::string_view value)
{
    return value == "enable" || value == "disable";
}

// A key/value file with `changes` applied: replaced where the key stands,
// appended where it does not; every other line as it was.
std::string with_values(const char* path, const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> lines = lines_of(path);
    for (const auto& [key, value] : changes) {
        bool found = false;
        // The search goes on after a match, so a key that stands on several lines gets the new
        // value on each of them.
        for (auto& line : lines) {
            // The "=" belongs to the comparison: without it the key "port" would also overwrite a
            // line such as "port2=5".
            if (line.starts_with(key + "=")) {
                line = key + "=" + value;
                found = true;
            }
        }
        if (!found)
            lines.push_back(key + "=" + value);
    }
    return joined_lines(lines);
}

// The mode is for the whole file, so a caller whose file holds a password must pass 0600; the
// default lets everyone read it.
bool write_values(const char* path, const std::vector<std::pair<std::string, std::string>>& changes, mode_t mode = 0644)
{
    return quillon::replace_file(path, with_values(path, changes), mode);
}

SettingsAnswer not_written()
{
    return {500, "ERROR: the settings could not be stored"};
}

// The receive interface's server: protocol in the general file, the rest
// in modem slot 1's. Status and retry interval go through dispatchd, which
// starts and stops the delivery client.
SettingsAnswer receive_api(const std::map<std::string, std::string>& form)
{
    const std::string protocol = field(form, "protocol");
    const std::string host = field(form, "hostname");
    const std::string port = field(form, "port");
    std::string page = field(form, "default-page");
    const std::string user = field(form, "username");
    const std::string password = field(form, "password");
    const std::string max_msgs = field(form, "max_msgs");
    if (!flag(protocol))
        return refused("choose HTTP or TCP");
    if (!host_name(host))
        return refused("the server is a host name or an address of letters, digits, dots and hyphens, at most 99");
    if (!port_number(port))
        return refused("the port is a number from 1 to 65535");
    // Leading slashes go before the length check, so "//in/post" is checked and stored as
    // "in/post". An empty page is accepted.
    while (page.starts_with("/"))
        page.erase(0, 1);
    if (!one_line(page, kMaxServerText) || page.find_first_of(" =") != std::string::npos)
        return refused("the page is a path of at most 99 characters without spaces or \"=\"");
    // A box that is not ticked has to arrive as "0"; if its field is missing, the form is refused.
    for (const char* name : {"send-enc", "authentication", "send_msgindex"})
        if (!flag(field(form, name)))
            return refused("a check box sent something other than 0 or 1");
    if (!one_line(user, kMaxServerText) || user.find('=') != std::string::npos)
        return refused("the user name is one line of at most 99 characters without \"=\"");
    if (!one_line(password, kMaxServerText))
        return refused("the password is one line of at most 99 characters");
    if (!whole_number(max_msgs, 0, 1000))
        return refused("the messages per post are a number from 0 (no limit) to 1000");
    if (field(form, "authentication") == "1" && user.empty())
        return refused("authentication needs a user name");

    std::vector<std::pair<std::string, std::string>> server = {
        {"hostname", host},
        {"port", port},
        {"default-page", page},
        {"send-enc", field(form, "send-enc")},
        {"authentication", field(form, "authentication")},
        {"username", user},
        {"send_msgindex", field(form, "send_msgindex")},
        {"max_msgs", max_msgs},
    };
    // An empty password box leaves the key out of the changes, and with_values then keeps the
    // password line already in the file.
    if (!password.empty())
        server.emplace_back("password", password);
    // The password lives in the slot file: readable by its owner only.
    if (!write_values(quillon::kHttpServerConf1, server, 0600) ||
        !write_values(quillon::kHttpServerConf, {{"protocol", protocol}}))
        return not_written();
    return done();
}

// Each line becomes its words, and lines without words are dropped. Callers can therefore read
// word 0 of a unit without a check.
std::vector<std::vector<std::string>> lb_lines()
{
    std::vector<std::vector<std::string>> units;
    for (const auto& line : lines_of(kLbConf)) {
        std::vector<std::string> words = quillon::split_words(line, " ");
        if (!words.empty())
            units.push_back(std::move(words));
    }
    return units;
}

bool write_lb(const std::vector<std::vector<std::string>>& units)
{
    std::vector<std::string> lines;
    for (const auto& words : units) {
        std::string line;
        for (const auto& w : words)
            line += (line.empty() ? "" : " ") + w;
        lines.push_back(line);
    }
    // Slave lines hold passwords in plain text, so the file is readable by its owner only.
    return quillon::replace_file(kLbConf, joined_lines(lines), 0600);
}

// The master's line stays first: the pages and the load-balancing program
// read this unit's role from the first line.
SettingsAnswer lb_master(const std::map<std::string, std::string>& form)
{
    const std::string status = field(form, "status");
    if (!status_word(status))
        return refused("the master status is enable or disable");
    auto units = lb_lines();
    // Used as it stands when the file has no master line yet.
    std::vector<std::string> master = {"master", status};
    for (auto it = units.begin(); it != units.end(); ++it) {
        if ((*it)[0] == "master") {
            master = *it;
            // Words after the status are kept. A line of just "master" is widened to two words
            // first, or master[1] would lie outside it.
            master.resize(std::max<std::size_t>(master.size(), 2));
            master[1] = status;
            // The erase makes the iterator invalid, so the loop has to end here. The line goes
            // back in at the front below, wherever it stood before.
            units.erase(it);
            break;
        }
    }
    units.insert(units.begin(), master);
    return write_lb(units) ? done() : not_written();
}

SettingsAnswer lb_slave(const std::map<std::string, std::string>& form)
{
    const auto slave = whole_number(field(form, "slave"), 1, kSlaveCount);
    const std::string status = field(form, "status");
    const std::string user = field(form, "username");
    std::string password = field(form, "password");
    const std::string address = field(form, "ipaddr");
    const std::string port = field(form, "port");
    if (!slave)
        return refused("there are slaves 1 to 4");
    if (!status_word(status))
        return refused("the slave status is enable or disable");
    if (!plain_word(user, kMaxLbText))
        return refused("the user name is a word of letters, digits, \".\", \"_\" and \"-\", at most 50");
    if (!password.empty() && (!one_line(password, kMaxLbText) || password.find(' ') != std::string::npos))
        return refused("the password is at most 50 characters without spaces");
    if (!ipv4_address(address))
        return refused("the IP address is four numbers from 0 to 255 with dots between");
    if (!port_number(port))
        return refused("the port is a number from 1 to 65535");

    const std::string name = "slave" + std::to_string(*slave);
    auto units = lb_lines();
    // The value units.size() stands for "this slave has no line yet"; the steps below test for it
    // before they use the index.
    std::size_t at = units.size();
    // The slave's own line is left out of the address check, so it can be saved again with its
    // address unchanged. Word 4 is the address, hence the test for more than four words. A clash
    // returns before anything is written.
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i][0] == name)
            at = i;
        else if (units[i].size() > 4 && units[i][0].starts_with("slave") && units[i][4] == address)
            return refused("another slave has that address already");
    }
    // An empty box keeps the stored password, word 3 of the slave's line. A new slave, or a line
    // too short to have that word, must be given one.
    if (password.empty()) {
        if (at == units.size() || units[at].size() < 4 || units[at][3].empty())
            return refused("give the slave's password");
        password = units[at][3];
    }
    // The order of the words is the file's format: the password at 3 and the address at 4 are read
    // back by position above. That is why user and password may hold no space; one in the user
    // name would move every later word.
    const std::vector<std::string> line = {name, status, user, password, address, port};
    if (at == units.size())
        units.push_back(line);
    else
        units[at] = line;
    return write_lb(units) ? done() : not_written();
}

std::string account_name(const std::string& line)
{
    // "bob^|^x" gives "bob". Without the separator find returns npos and the whole line is the
    // name.
    return line.substr(0, line.find("^|^"));
}

// The list of names beside the accounts, one a line, that the users page counts.
bool write_user_names(const std::vector<std::string>& names)
{
    return quillon::replace_file(kSmsUserNames, joined_lines(names));
}

// Reads the names from the account file, not from the list beside it, so the list is made anew
// from the accounts at every change and a stale list corrects itself.
std::vector<std::string> user_names()
{
    std::vector<std::string> names;
    for (const auto& line : lines_of(kSmsUserFile))
        if (!account_name(line).empty())
            names.push_back(account_name(line));
    return names;
}

SettingsAnswer add_sms_user(const std::map<std::string, std::string>& form)
{
    const std::string user = field(form, "username");
    const std::string password = field(form, "password");
    // The administrator's name is refused here, so that no SMS account can share it.
    if (!plain_word(user, 49) || user == kAdminUser)
        return refused("the user name is a word of letters, digits, \".\", \"_\" and \"-\" (not admin), at most 49");
    if (password.size() < 4 || password.size() > kMaxPasswordLength)
        return refused("the password has 4 to 256 characters");
    auto names = user_names();
    if (std::find(names.begin(), names.end(), user) != names.end())
        return refused("that user exists already");
    // Tested before the new name is added: with 19 accounts one more is accepted, with 20 it is
    // refused.
    if (static_cast<int>(names.size()) >= kMaxSmsUsers)
        return refused("Maximum Configurable SMS Users(20) is reached");
    // The account comes first and the name list second, so a failure here leaves the list as it
    // was.
    if (!set_sms_user_password(user, password))
        return not_written();
    names.push_back(user);
    return write_user_names(names) ? done() : not_written();
}

SettingsAnswer delete_sms_user(const std::map<std::string, std::string>& form)
{
    const std::string user = field(form, "username");
    std::vector<std::string> kept;
    bool found = false;
    // Every line with this name is left out, not just the first, and blank lines go as well. The
    // other account lines are copied unchanged.
    for (const auto& line : lines_of(kSmsUserFile)) {
        if (account_name(line) == user)
            found = true;
        else if (!line.empty())
            kept.push_back(line);
    }
    if (!found)
        return refused("no such user");
    if (!quillon::replace_file(kSmsUserFile, joined_lines(kept), 0600))
        return not_written();
    // user_names reads the account file again after its replacement, so the list no longer holds
    // the deleted name.
    return write_user_names(user_names()) ? done() : not_written();
}

// inetd.conf with its dial-out TCP entry set to `port`, commented out when
// the service is off; the entry's program and arguments and every other
// line are kept. The pages read the port from the first word of that line.
std::string with_dialout_entry(bool enabled, const std::string& port)
{
    std::vector<std::string> lines = lines_of(kInetdConf);
    const std::string prefix = enabled ? "" : "#";
    for (auto& line : lines) {
        if (line.find(kDialoutService) == std::string::npos)
            continue;
        // Skips comment marks and blanks to the first word, the port, so an entry that is switched
        // off is handled like a live one. With port 6000 and the service on, "#5000 stream tcp"
        // becomes "6000 stream tcp": the tail starts at the blank after 5000.
        const auto start = line.find_first_not_of("# \t");
        const auto tail = start == std::string::npos ? std::string::npos : line.find_first_of(" \t", start);
        line = prefix + port + (tail == std::string::npos ? std::string(kDialoutEntryTail) : line.substr(tail));
        // Only the first line that names the service is changed; dialout_port reads that same
        // line.
        return joined_lines(lines);
    }
    lines.push_back(prefix + port + std::string(kDialoutEntryTail));
    return joined_lines(lines);
}

// The port of the dial-out entry as it stands, or empty.
std::string dialout_port()
{
    for (const auto& line : lines_of(kInetdConf)) {
        if (line.find(kDialoutService) == std::string::npos)
            continue;
        // An entry that is commented out still gives its port, so the service can be switched on
        // again without typing it.
        const auto start = line.find_first_not_of("# \t");
        if (start == std::string::npos)
            return {};
        const auto end = line.find_first_of(" \t", start);
        return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return {};
}

// A modem's own settings: its initialisation strings and SIM number, and
// the dial-out access to it.
SettingsAnswer modem_settings(const std::map<std::string, std::string>& form)
{
    // Modems are numbered from 1 in the form, up to the present modem count.
    const auto modem = whole_number(field(form, "modem"), 1, quillon::get_modem_count());
    if (!modem)
        return refused("no such modem");
    std::vector<std::pair<std::string, std::string>> values;
    for (const char* key : {"initstring1", "initstring2", "initstring3"}) {
        const std::string value = field(form, key);
        if (!one_line(value, kMaxInitString))
            return refused("an initialization string is one line of at most 126 characters");
        values.emplace_back(key, value);
    }
    const std::string sim = field(form, "sim_number");
    // "+4912" and "4912" pass. "49+12" fails because the search for "+" starts at the second
    // character. An empty number passes too and clears the stored one.
    if (sim.size() > kMaxSimNumber || sim.find_first_not_of("+0123456789") != std::string::npos ||
        sim.find('+', 1) != std::string::npos)
        return refused("the SIM number is digits with an optional leading +, at most 50");
    values.emplace_back("sim_number", sim);
    const std::string dialout = field(form, "dialoutauth");
    const std::string port = field(form, "tcpport");
    if (!status_word(dialout))
        return refused("dial-out authentication is enable or disable");
    if (!port.empty() && !port_number(port))
        return refused("the TCP port is a number from 1 to 65535");
    const std::string tcp = field(form, "tcpconn");
    if (!status_word(tcp))
        return refused("the TCP connection is enable or disable");
    // An empty port box keeps the port the entry has.
    const std::string entry_port = port.empty() ? dialout_port() : port;
    // With the connection enabled a valid port is required, typed or from the entry. With it
    // disabled, having no port at all is fine and inetd.conf is left alone; a port that is present
    // must still be a valid number, since it would be written back.
    if (!port_number(entry_port) && (tcp == "enable" || !entry_port.empty()))
        return refused("the TCP connection needs its port, a number from 1 to 65535");

    char path[64];
    // The file name counts modems from 0 while the keys count from 1: modem 2 uses index 1 in the
    // path but "auth2" and "dialout-port2" as keys.
    std::snprintf(path, sizeof path, quillon::kModemSettingsFormat, static_cast<int>(*modem - 1));
    const std::string m = std::to_string(*modem);
    if (!write_values(path, values) || !write_values(kDialoutAuth, {{"auth" + m, dialout}}))
        return not_written();
    // Only a port typed in the form is recorded here; one taken over from the inetd entry is not
    // copied.
    if (!port.empty() && !write_values(kAccessPorts, {{"dialout-port" + m, port}}))
        return not_written();
    if (!entry_port.empty() && !quillon::replace_file(kInetdConf, with_dialout_entry(tcp == "enable", entry_port)))
        return not_written();
    return done();
}

// The administrator's own password: only with the current one, and the
// new one typed twice. Neither is ever written anywhere but as a hash.
SettingsAnswer admin_password(const std::map<std::string, std::string>& form)
{
    const std::string current = field(form, "current");
    const std::string password = field(form, "password");
    // This 403 is the sign by which handle_settings recognises a wrong current password. The other
    // refusals of this form must keep a different status, or a mistyped new password would count
    // as a failed log-in.
    if (current.empty() || !check_login(kAdminUser, current))
        return {403, "ERROR: the current password is wrong"};
    if (password.size() < 4 || password.size() > kMaxPasswordLength)
        return refused("the new password has 4 to 256 characters");
    if (password != field(form, "password2"))
        return refused("the two new passwords differ");
    return set_admin_password(password) ? done() : not_written();
}

// Ties the value of the form's "kind" field to its handler. All handlers share this signature, so
// a new form needs a function and a row in kKinds.
struct SettingsKind {
    const char* name;
    SettingsAnswer (*apply)(const std::map<std::string, std::string>&);
};

constexpr std::array kKinds = {
    SettingsKind{"receive-api", receive_api},     SettingsKind{"lb-master", lb_master},
    SettingsKind{"lb-slave", lb_slave},           SettingsKind{"sms-user-add", add_sms_user},
    SettingsKind{"sms-user-delete", delete_sms_user}, SettingsKind{"modem", modem_settings},
    SettingsKind{"admin-password", admin_password},
};

} // namespace

SettingsAnswer apply_settings(const std::map<std::string, std::string>& form, int level)
{
    // The one check of the level for all kinds; the handlers do not repeat it, so they must be
    // reached through here.
    if (level != kLevelAdmin)
        return {403, "ERROR: command not allowed"};
    const std::string kind = field(form, "kind");
    for (const auto& k : kKinds)
        if (kind == k.name)
            return k.apply(form);
    return refused("unknown settings form");
}

// Each check answers and returns by itself, and the result is 0 in every case: the outcome is in
// the HTTP status, not in the return value. The order matters, since the token and the kind can be
// read only once the body has been parsed.
int handle_settings(const WebRequest& request, const Session& session)
{
    if (request.method != "POST") {
        answer_text(405, "ERROR: use POST");
        return 0;
    }
    if (cross_site(request)) {
        answer_text(403, "ERROR: cross-site request refused");
        return 0;
    }
    const auto body = read_body(request);
    // A body that could not be read and one that does not parse both end as an empty optional and
    // get the same answer.
    const auto form = body ? form_fields(*body) : std::nullopt;
    if (!form) {
        answer_text(400, "ERROR: malformed form");
        return 0;
    }
    const auto token = form->find("token");
    // The token must equal the one kept in the session, so a form from an earlier session is
    // refused after a new log-in.
    if (token == form->end() || token->second != session.csrf_token) {
        answer_text(403, "ERROR: missing or wrong request token");
        return 0;
    }
    // A wrong current password counts as a failed log-in from that address,
    // so a taken-over session cannot guess the password at leisure.
    const bool password_form = field(*form, "kind") == "admin-password";
    const auto now = std::time(nullptr);
    // Asked before the handler runs, so while the address is locked out even the right password is
    // not tried.
    if (password_form && !login_allowed(request.remote_address, now)) {
        answer_text(429, "ERROR: too many wrong passwords; try again later");
        return 0;
    }
    const SettingsAnswer answer = apply_settings(*form, session.level);
    // apply_settings also gives 403 for a level that is too low. The test for the administrator's
    // level keeps that case from being recorded as a wrong password.
    if (password_form && answer.status == 403 && session.level == kLevelAdmin)
        record_login_failure(request.remote_address, now);
    answer_text(answer.status, answer.text);
    return 0;
}

} // namespace webgate
