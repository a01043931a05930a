// The page tags of the modem, statistics, user and selector pages: modem
// administration and settings, the SMS, trigger and job statistics (after
// asking the modem process to rewrite its status file), the signal display,
// the SMS users, the send-form selectors, the headers chosen by user level,
// the receive-API and load-balancing settings and the CSV import markers.
// Almost everything comes from small status and settings files read here;
// every value from them is escaped for where it lands (HTML or a JavaScript
// string).
#include "modem_pages.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "byteorder.h"
#include "cgi_common_api.h"
#include "clock.h"
#include "cm/cli_common_api.h"
#include "files.h"
#include "model.h"
#include "page_output.h"
#include "page_run.h"
#include "parsing.h"
#include "unit_paths.h"
#include "wire.h"

namespace pagesmith {
namespace {

using quillon::kPidTable;
constexpr const char* kSigStrengthFile = "/var/run/sigStrength";
using quillon::kInboxCountFile;
using quillon::kTriggerStatsFile;
using quillon::kOutboxCountFile;
using quillon::kJobStatsFile;
using quillon::kSmsStatsFile;
constexpr const char* kLegacyInbox = quillon::kLegacyInboxFile;
constexpr const char* kLegacyOutbox = "/var/Outbox/smsoutbox_new.dat";
constexpr const char* kLbConf = quillon::kLoadBalanceConf;
constexpr const char* kLbJobStats = "/var/tmp/ld_n_job_stats";
constexpr const char* kSmsUsersFile = quillon::kSmsUserNamesFile;
constexpr const char* kUserSmsFile = quillon::kSmsUserFile;
constexpr const char* kPagesmithTrace = "/var/run/mypagesmith";
using quillon::kApiConf;
constexpr const char* kIntlDialing = quillon::kInternationalDialingConf;
using quillon::kSessionUserFile;
constexpr const char* kDialoutAuth = quillon::kDialoutAuthFile;
constexpr const char* kAccessPorts = quillon::kAccessPortsFile;
constexpr const char* kInetdConf = quillon::kInetdConf;
// How each interface gets its address: "IFACE static ADDRESS MASK", "IFACE
// dhcp" or "IFACE pppoe" (the address then in the client's state file).
constexpr const char* kInterfacesFile = quillon::kInterfacesFile;
constexpr const char* kLanInterface = "eth1";
constexpr const char* kAllowedNetworks = "/var/config/allowed_networks";
constexpr const char* kCsvRowFile = "/var/run/max_filled_row";
constexpr const char* kCsvTargetsFile = "/var/run/hp_trg";
constexpr const char* kCsvFormatFile = "/var/run/csv_format";

// These two are plain sleeps after the signal, not upper limits on a wait, so each use adds its
// full length to the time the page takes.
constexpr double kStatsWaitSeconds = 1;
constexpr double kSignalWaitSeconds = 2;
// Inclusive: a signal of 7 is marked weak, 8 is not.
constexpr int kWeakSignalLimit = 7;
constexpr int kMaxSmsUsers = 20;
constexpr int kUserPageSize = 10;
constexpr int kSlaveCount = 4;
constexpr const char* kDefaultSlavePort = "2040";
// Longest piece of a row that tag_csv_format_file handles at once.
constexpr std::size_t kCsvRowLimit = 1999;

// Writes the bytes exactly as given; whoever calls it must already have escaped values for the
// HTML or script they land in.
void out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string number(long long value)
{
    return std::to_string(value);
}

// A key of a key/value file ("key=value" or "key value"); empty when the
// file or the key is missing.
std::string config_value(const char* path, const char* key)
{
    char value[256] = "";
    if (quillon::get_config_value(path, key, value, sizeof value) != 0)
        return {};
    return value;
}

// A key written by the settings pages ("key=value" lines only), as the
// programs that act on the setting read it; none when missing or empty.
std::optional<std::string> setting(const char* path, const char* key)
{
    char value[quillon::cli_line_size + 1] = "";
    // Success is 1 here, while get_config_value above reports it with 0, so the two tests can't be
    // exchanged. A key that is present but empty is treated like a missing one.
    if (quillon::cli_get_value(path, key, value, sizeof value) != 1 || value[0] == '\0')
        return std::nullopt;
    return std::string(value);
}

// The lines of a file without their line ends; none when it cannot be read.
std::optional<std::vector<std::string>> read_lines(const char* path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return std::nullopt;
    std::vector<std::string> lines = quillon::split_lines(content);
    // Files with CRLF line ends would otherwise leave a carriage return on the last word of a
    // line, and comparisons such as the one with "enable" would fail.
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return lines;
}

// For callers to whom a missing file and an empty one mean the same. Those that must tell them
// apart, such as lb_units, use read_lines.
std::vector<std::string> file_lines(const char* path)
{
    return read_lines(path).value_or(std::vector<std::string>{});
}

std::vector<std::string> words_of(std::string_view line)
{
    return quillon::split_words(line, " \t");
}

// The big-endian 32-bit counters of a file, as many whole ones as it holds.
std::vector<std::int32_t> file_counters(const char* path)
{
    std::string content;
    std::vector<std::int32_t> counters;
    if (!quillon::read_file(path, content))
        return counters;
    // The bound drops an incomplete counter at the end: a file of 10 bytes gives two counters and
    // its last two bytes are ignored.
    for (std::size_t at = 0; at + 4 <= content.size(); at += 4)
        counters.push_back(quillon::get_be32s(reinterpret_cast<const unsigned char*>(content.data() + at)));
    return counters;
}

// A counter beyond the end of a short or missing file reads as 0, so the statistics pages still
// print their row.
std::int32_t counter_at(const std::vector<std::int32_t>& counters, std::size_t index)
{
    return index < counters.size() ? counters[index] : 0;
}

// A whole non-negative decimal number, or none.
std::optional<long long> whole_number(std::string_view text)
{
    // Nine digits at most, so the value stays within 999999999 and the sum below can't overflow.
    // Signs, blanks and trailing text are refused, so "-5" and "7 dBm" both give none.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Index 2 is the tag's first argument. A missing word or a value outside plus or minus 1000000
// gives the fallback; the range is tested on the long long, before the narrowing to int could
// change the value.
int number_argument(const TagWords& words, std::size_t index, int fallback)
{
    if (words.size() <= index)
        return fallback;
    const long long value = quillon::leading_number(words[index]);
    return value < -1000000 || value > 1000000 ? fallback : static_cast<int>(value);
}

// The modem number argument: 1 up to the unit's modem count, or none.
std::optional<int> modem_argument(const TagWords& words)
{
    // The fallback 0 lies outside the valid range, so a missing argument ends up as none, and the
    // tags that call this then print nothing.
    const int modem = number_argument(words, 2, 0);
    if (modem < 1 || modem > quillon::get_modem_count())
        return std::nullopt;
    return modem;
}

std::string read_small_file(const std::string& path)
{
    std::string content;
    quillon::read_file(path, content);
    return content;
}

// The modem process of `modem` when it is really running: its pid is in the
// table, the process exists, is no zombie and is our modemd. Anything else
// gets no signal: a stale pid may by now belong to another program.
std::optional<pid_t> running_modemd(int modem)
{
    std::string table;
    if (!quillon::read_file(kPidTable, table))
        return std::nullopt;
    // Records follow one another by modem number from 1, so modem 3 starts at twice the record
    // size. For a modem below 1 this offset is meaningless, which is why the next test looks at
    // the number first and only then at the table size.
    const std::size_t at = static_cast<std::size_t>(modem - 1) * quillon::kPidRecordSize + quillon::kPidRecordPidOffset;
    if (modem < 1 || table.size() < at + 2)
        return std::nullopt;
    // The pid is stored as two bytes, high byte first; the size test above made sure that both are
    // there.
    const pid_t pid = quillon::get_be16(table.data() + at);
    // Zero would make kill signal the page's own process group, and 1 is the init process, so
    // neither may reach the caller.
    if (pid <= 1)
        return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(pid);
    // The kernel ends this name with a newline, which has to go before the exact comparison. If
    // the process is gone the name comes back empty and fails the comparison as well.
    std::string comm = read_small_file(proc + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    if (comm != "modemd")
        return std::nullopt;
    // A zombie keeps its /proc entry and its name, so the name alone doesn't prove that the
    // process can still answer a signal. If the process ends between the two reads, no "State:"
    // line is found and the result is none.
    for (const auto& line : file_lines((proc + "/status").c_str()))
        if (line.starts_with("State:"))
            return line.find("zombie") == std::string::npos ? std::optional<pid_t>(pid) : std::nullopt;
    return std::nullopt;
}

// Asks a running modem process to rewrite its status files and gives it
// `seconds` to do so; false when none runs.
bool refresh_modem_status(int modem, double seconds)
{
    const auto pid = running_modemd(modem);
    // SIGUSR1 ends a process that has not installed a handler for it, so the pid must have passed
    // the checks of running_modemd first. The kill can still fail if the process has just ended,
    // and that counts as not running.
    if (!pid || kill(*pid, SIGUSR1) != 0)
        return false;
    // Nothing tells the page when the files are written, so it sleeps the whole time. True
    // therefore means that the process was asked, not that new figures are there.
    quillon::pause_seconds(seconds);
    return true;
}

// "lb_conf" lines, each as its space-separated fields.
std::optional<std::vector<std::vector<std::string>>> lb_units()
{
    // An unreadable file gives none while an empty one gives an empty list; tag_lb_ldjob_stats
    // shows a different message for each. There is one entry per line of the file, in file order.
    const auto lines = read_lines(kLbConf);
    if (!lines)
        return std::nullopt;
    std::vector<std::vector<std::string>> units;
    for (const auto& line : *lines)
        units.push_back(words_of(line));
    return units;
}

// The first line alone decides, and it must start with "master enable"; a master line further down
// doesn't count.
bool enabled_master(const std::vector<std::vector<std::string>>& units)
{
    return !units.empty() && units[0].size() >= 2 && units[0][0] == "master" && units[0][1] == "enable";
}

// The first line with this name wins. The pointer leads into `units`, so it is valid only while
// that list lives and stays unchanged; null means no such line.
const std::vector<std::string>* lb_unit(const std::vector<std::vector<std::string>>& units, const std::string& name)
{
    for (const auto& unit : units)
        if (!unit.empty() && unit[0] == name)
            return &unit;
    return nullptr;
}

// Accepts the null of lb_unit, so callers can chain the two without a test, and a short line
// simply gives empty fields.
std::string field_or_empty(const std::vector<std::string>* fields, std::size_t index)
{
    return fields && fields->size() > index ? (*fields)[index] : std::string();
}

// The id every link carries: the request's session (or the last log-in's).
std::string user_id()
{
    return std::to_string(page_run().session.id);
}

// The request's own session decides; a page run without one goes by the
// last log-in's user.
bool session_is_admin()
{
    const std::string& user = page_run().session.user;
    // When neither the session nor the file gives a name, an empty string is compared and the
    // answer is false, so such a page gets the ordinary user's menu.
    return (user.empty() ? config_value(kSessionUserFile, "username") : user) == "admin";
}

// The value is taken as finished HTML, which lets a caller add markup or a remark; text from a
// file must go through html_escape before it is passed in.
void print_stat_row(int row, std::string_view label, std::string_view value_html)
{
    print_row_start(row);
    print_plain_cell(label);
    print_plain_cell(value_html);
    out("</tr>\n");
}

// The title is written unescaped, so callers spell special characters as entities, as in
// "&gt;&gt;".
void print_heading_row(std::string_view title)
{
    out("<tr><td class=\"heading\" colspan=\"2\">");
    out(title);
    out("</td></tr>\n");
}

// One labelled row of a settings form around `field` (HTML).
void print_form_row(std::string_view label, const std::string& for_id, const std::string& field)
{
    // `for_id` has to equal the id attribute inside `field`, otherwise a click on the label no
    // longer reaches the input. Label and field are both written as they are.
    out("<tr><td class=\"normal\"><label for=\"" + for_id + "\">");
    out(label);
    out("</label></td><td class=\"normal\">" + field + "</td></tr>\n");
}

std::string text_input(const std::string& name, const std::string& value, std::string_view extra = {})
{
    // The name serves as the id too, so it must be unique in the page. The value alone is escaped;
    // `name` and `extra` go in as markup and must come from the program, not from a file.
    std::string html = "<input type=\"text\" name=\"" + name + "\" id=\"" + name + "\" value=\"" + html_escape(value) + "\"";
    if (!extra.empty()) {
        html += ' ';
        html += extra;
    }
    return html + ">";
}

// A browser sends `value` for a ticked box and nothing at all for an unticked one, so whatever
// receives the form has to read a missing field as off.
std::string checkbox(const std::string& name, bool checked, const char* value = "1")
{
    return "<input type=\"checkbox\" name=\"" + name + "\" id=\"" + name + "\" value=\"" + value + "\"" +
           (checked ? " checked" : "") + ">";
}

// An empty password box: a stored password never reaches the page.
std::string password_input(const std::string& name)
{
    return "<input type=\"password\" name=\"" + name + "\" id=\"" + name +
           "\" value=\"\" autocomplete=\"new-password\" placeholder=\"unchanged when left empty\">";
}

// A missing setting counts as off, just like a stored 0.
bool nonzero_number(const std::optional<std::string>& value)
{
    return value && quillon::leading_number(*value) != 0;
}

// The fields of a CSV row, split at commas outside double quotes; an
// unbalanced quote runs to the end of the row.
std::vector<std::string> csv_fields(std::string_view row)
{
    // The quotes stay in the fields, because csv_value needs them to recognise a quoted field. The
    // row "a,b",c gives two fields, the first still quoted and with its comma. A doubled quote
    // flips the state twice and so changes nothing.
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : row) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.push_back(std::move(field));
            // A moved-from string has an unspecified content, so it is cleared before the next
            // field is gathered.
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it and is added here, even when empty: the row "a," gives
    // "a" and an empty field, and an empty row gives one empty field.
    fields.push_back(std::move(field));
    return fields;
}

// The value of a CSV field: its surrounding quotes removed and doubled
// quotes made single; a field with a stray quote stays as it is.
std::string csv_value(const std::string& field)
{
    // The length test keeps a field that is one single quote from counting as both the opening and
    // the closing one.
    if (field.size() < 2 || field.front() != '"' || field.back() != '"')
        return field;
    std::string value;
    // Walks the characters between the outer quotes. For "a""b" it takes a, then one quote while
    // skipping its twin, then b, which leaves a"b. Looking at i + 1 is in range because the loop
    // stops before the last character.
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        value += field[i];
        if (field[i] == '"' && field[i + 1] == '"')
            ++i;
    }
    return value;
}

// This unit's address: the LAN interface's, as its configuration gives it.
std::string lan_address()
{
    for (const auto& line : file_lines(kInterfacesFile)) {
        const auto w = words_of(line);
        // The first line that names the interface decides, and later ones are not looked at. A
        // line with no mode word is passed over.
        if (w.size() < 2 || w[0] != kLanInterface)
            continue;
        if (w[1] == "static")
            return w.size() > 2 ? w[2] : std::string();
        // With dhcp the address is the first line of "/var/run/dhcpc-eth1.ip", with pppoe that of
        // "/var/run/ppp-eth1.ip". Any other mode gives an empty address, as does a state file that
        // is missing.
        const char* state = w[1] == "dhcp" ? "/var/run/dhcpc-" : w[1] == "pppoe" ? "/var/run/ppp-" : nullptr;
        if (!state)
            return {};
        const auto lines = file_lines((std::string(state) + kLanInterface + ".ip").c_str());
        return lines.empty() ? std::string() : lines[0];
    }
    return {};
}

void print_menu_header(std::string_view page)
{
    // Asked once, so that the script file loaded and the function called always belong together.
    // `page` goes unescaped into a script string, so callers pass fixed words only.
    const bool admin = session_is_admin();
    out("<script type=\"text/javascript\" src=\"/");
    out(admin ? "adminmenu.js" : "usermenu.js");
    out("\"></script>\n<script type=\"text/javascript\">");
    out(admin ? "adminMenu('" : "userMenu('");
    out(page);
    out("');</script>\n");
}

} // namespace

void priority_selector(int priority)
{
    static const char* const labels[] = {"Low", "Normal", "High"};
    out("<tr><td class=\"normal\"><label for=\"priorityopt\">Priority</label></td><td class=\"normal\">"
        "<select name=\"priorityopt\" id=\"priorityopt\">\n");
    // Priorities run from 1 to 3 and the labels from 0, hence the p - 1. With a priority outside
    // that range no option is marked, and a browser then shows the first one, Low.
    for (int p = 1; p <= 3; ++p)
        out("<option value=\"" + number(p) + "\"" + (p == priority ? " selected" : "") + ">" + labels[p - 1] +
            "</option>\n");
    out("</select></td></tr>\n");
}

void encoding_selector(int digit, int form)
{
    // Records without a usable encoding digit get no selector at all, and the limit also protects
    // the table lookups below.
    if (digit < 0 || digit > 6)
        return;
    static const char* const labels[] = {"ASCII", "ExtendedASCII", "Unicode"};
    // Digits 2 to 6 all appear as Unicode in the list; the help call further down is what keeps
    // them apart.
    const int chosen = digit < 2 ? digit : 2;
    out("<tr><td class=\"normal\"><label for=\"enctypes\">Encoding Type</label></td><td class=\"normal\">"
        "<select name=\"enctypes\" id=\"enctypes\" onchange=\"handleOnChange(this)\">\n");
    for (int t = 0; t <= 2; ++t)
        out("<option value=\"" + number(t) + "\"" + (t == chosen ? " selected" : "") + ">" + labels[t] +
            "</option>\n");
    out("</select>\n<span id=\"enc\"></span>\n<script type=\"text/javascript\">");
    // The help for the input form the text is shown in; the action-trigger
    // page has its own set of help calls.
    static const char* const helps[] = {"get7bitLink", "getextLink", "getUnicodeLink", "getUnicode_decLink"};
    const std::string k = number(form);
    // The table of calls has four entries, so digits 0 to 3 index it and 4 to 6 are passed as an
    // argument instead. Digit 3 in form 1 gives getUnicode_decLink(), while digit 5 in form 2
    // gives edit_getUnicode_scriptLink(5, 2).
    if (digit <= 3)
        out(form == 1 ? std::string(helps[digit]) + "()" : "edit_" + std::string(helps[digit]) + "(" + k + ")");
    else
        out(form == 1 ? "getUnicode_scriptLink(" + number(digit) + ")"
                      : "edit_getUnicode_scriptLink(" + number(digit) + ", " + k + ")");
    out(";</script></td></tr>\n");
}

void tag_allowednetworks(const TagWords&)
{
    const auto lines = read_lines(kAllowedNetworks);
    if (!lines)
        return;
    out("<table class=\"list\">\n<tr><th>No.</th><th>Network</th><th>Mask</th><th>Edit</th><th>Delete</th></tr>\n");
    int row = 0;
    for (const auto& line : *lines) {
        auto fields = words_of(line);
        if (fields.size() == 1) { // "network/mask"
            const auto slash = fields[0].find('/');
            // A single word without a slash stays one field, and the test below drops it. Both
            // parts are built before the assignment replaces `fields`, so reading the old first
            // field here is fine.
            if (slash != std::string::npos)
                fields = {fields[0].substr(0, slash), fields[0].substr(slash + 1)};
        }
        if (fields.size() < 2 || fields[0].starts_with("#"))
            continue;
        // Counts the rows printed, not the lines of the file, and this number is what editnetwork
        // and delnetwork receive. Lines skipped above take no number.
        ++row;
        const std::string n = number(row);
        print_row_start(row);
        print_plain_cell(n);
        print_plain_cell(html_escape(fields[0]));
        print_plain_cell(html_escape(fields[1]));
        // The first network is fixed: one cell across both columns takes the place of its links,
        // which keeps the row as wide as the others.
        if (row == 1) {
            out("<td class=\"normal\" colspan=\"2\">Static</td>\n");
        } else {
            out("<td class=\"normal\"><a href=\"javascript:editnetwork(" + n + ")\">Edit</a></td>\n");
            out("<td class=\"normal\"><a href=\"javascript:delnetwork(" + n + ")\">Delete</a></td>\n");
        }
        out("</tr>\n");
    }
    out("</table>\n");
}

void tag_international_dialing(const TagWords&)
{
    // The box is worded as a ban, so it is ticked when the file says "enable".
    const bool restricted = config_value(kIntlDialing, "int-dialing") == "enable";
    print_form_row("Disable International Number", "intdialing", checkbox("intdialing", restricted, "enable"));
    print_form_row("Maximum Digits", "maxdigits",
                   text_input("maxdigits", config_value(kIntlDialing, "max-digits"), "size=\"4\" maxlength=\"4\""));
}

void tag_sms_users(const TagWords& words)
{
    // The page's trace of how it was called.
    std::string trace = "sms_users\n";
    for (std::size_t i = 0; i < words.size(); ++i)
        trace += "argv[" + number(static_cast<long long>(i)) + "] -  " + words[i] + "\n";
    if (std::FILE* file = std::fopen(kPagesmithTrace, "a")) {
        std::fwrite(trace.data(), 1, trace.size(), file);
        std::fclose(file);
    }

    int total = 0;
    // The total, used for the limit and the page links, comes from the names file and stops at its
    // first empty line. The rows shown below are read from a different file.
    for (const auto& line : file_lines(kSmsUsersFile)) {
        if (line.empty())
            break;
        ++total;
    }
    // Line numbers start at 1 for the user, so a zero or negative start is raised to 1 before it
    // is used as an index.
    const int start = std::max(1, number_argument(words, 2, 1));
    const std::string user = user_id();
    const auto users = file_lines(kUserSmsFile);
    int printed = 0;
    for (int index = start; index <= static_cast<int>(users.size()) && printed < kUserPageSize; ++index) {
        const std::string& line = users[static_cast<std::size_t>(index) - 1];
        // Without the separator find returns npos and the whole line becomes the name.
        const std::string name = line.substr(0, line.find("^|^"));
        // An unnamed line is not counted in `printed`, but `index` moves on. delelem thus gets the
        // line's own number in the file, whatever was skipped before it.
        if (name.empty())
            continue;
        // The table is opened only once there is a row for it; `printed` still being 0 after the
        // loop selects the message instead of an empty table.
        if (printed == 0)
            out("<table class=\"list\">\n<tr><th>User Name</th><th>Delete</th></tr>\n");
        print_row_start(++printed);
        print_plain_cell(html_escape(name));
        out("<td class=\"normal\"><input type=\"checkbox\" name=\"list\" onclick=\"delelem('" + js_escape(name) + "', " +
            number(index) + ")\"></td>\n</tr>\n");
    }
    if (printed > 0)
        out("</table>\n");
    else
        out("<p>No SMS Users.</p>\n");
    const std::string add = total >= kMaxSmsUsers
                                ? "alert('Maximum Configurable SMS Users(" + number(kMaxSmsUsers) + ") is reached')"
                                : "window.location='smsAdduser.html?" + js_escape(user) + "'";
    out("<input type=\"button\" value=\"Add\" onclick=\"" + add + "\">\n");
    // The page count rounds up: 11 users give (11 + 9) / 10 = 2 pages, 10 give one and none give
    // 0.
    page_links_short((total + kUserPageSize - 1) / kUserPageSize, "/smsUsers.html", start, total, user);
}

void tag_get_cellModem(const TagWords& words)
{
    const auto modem = modem_argument(words);
    if (!modem)
        return;
    char settings_path[64];
    // Settings files are numbered from 0, so modem 1 uses number 0. The keys "dialout-port1" and
    // "auth1", the form and its scripts keep the number from 1.
    std::snprintf(settings_path, sizeof settings_path, quillon::kModemSettingsFormat, *modem - 1);
    const std::string m = number(*modem);

    // The dial-out TCP service: its inetd line names the port first; a
    // commented-out line means the service is off.
    bool tcp_enabled = false;
    // This port is shown when inetd's file has no line for the service; a line found there
    // replaces it.
    std::string port = config_value(kAccessPorts, ("dialout-port" + m).c_str());
    for (const auto& line : file_lines(kInetdConf)) {
        if (line.find(quillon::kDialoutService) == std::string::npos)
            continue;
        std::string_view entry(line);
        // Must be read before the marks are stripped below, since they are the only sign that the
        // service is off.
        tcp_enabled = !entry.starts_with("#");
        // Removes every leading mark, so the port of a line that was commented out twice can still
        // be shown while the service is reported as disabled.
        while (entry.starts_with("#"))
            entry.remove_prefix(1);
        const auto fields = words_of(entry);
        if (!fields.empty())
            port = fields[0];
        // The first line that mentions the service settles both state and port.
        break;
    }

    out("<table class=\"form\">\n");
    print_heading_row("Network Setup &gt;&gt; Cellular Modem");
    // For display only: a browser doesn't submit a disabled input, so saving the form sends no
    // modem status.
    print_form_row("Modem Status", "modemstatus",
                   "<input type=\"checkbox\" name=\"modemstatus\" id=\"modemstatus\" disabled" +
                       std::string(config_value(settings_path, "status") == "enable" ? " checked" : "") + ">");
    for (int i = 1; i <= 3; ++i) {
        const std::string key = "initstring" + number(i);
        print_form_row("Initialization String " + number(i), key,
                       text_input(key, config_value(settings_path, key.c_str()), "size=\"40\" maxlength=\"126\""));
    }
    // This command has its own Save button, which passes the modem number straight to its script
    // function.
    print_form_row("Signal Strength Command", "sigstrcmd",
                   text_input("sigstrcmd", config_value(settings_path, "signal_strength_cmd"), "maxlength=\"49\"") +
                       " <input type=\"button\" value=\"Save\" onclick=\"setSignalStrengthCmd(" + m + ")\">");
    print_form_row("SIM Number", "simnumber",
                   text_input("simnumber", config_value(settings_path, "sim_number"), "maxlength=\"50\""));
    print_form_row("Dial-out Authentication", "dialoutauth",
                   "<input type=\"checkbox\" name=\"dialoutauth\" id=\"dialoutauth\" value=\"enable\"" +
                       std::string(config_value(kDialoutAuth, ("auth" + m).c_str()) == "enable" ? " checked" : "") +
                       ">");
    print_form_row("TCP Connection", "tcpconn",
                   "<select name=\"tcpconn\" id=\"tcpconn\"><option value=\"enable\"" +
                       std::string(tcp_enabled ? " selected" : "") + ">Enable</option><option value=\"disable\"" +
                       std::string(tcp_enabled ? "" : " selected") + ">Disable</option></select>");
    print_form_row("TCP Port", "tcpport", text_input("tcpport", port, "size=\"6\" maxlength=\"5\""));
    // Carries the modem number along with the form, since none of the visible fields holds it.
    out("</table>\n<input type=\"hidden\" name=\"modemno\" value=\"" + m + "\">\n");
}

void tag_get_adminModem(const TagWords& words)
{
    const auto modem = modem_argument(words);
    if (!modem)
        return;
    const std::string m = number(*modem);
    out("<table class=\"form\">\n");
    print_heading_row("Reset Modem");
    out("<tr><td class=\"normal\">Reset Modem " + m +
        "</td><td class=\"normal\"><input type=\"button\" value=\"Reset\" onclick=\"resetModem(" + m +
        ")\"></td></tr>\n");
    print_heading_row("Cancel Jobs");
    static const char* const kinds[] = {"All Jobs", "Low Priority Jobs", "Normal Priority Jobs", "High Priority Jobs"};
    // The number passed on is 0 for all jobs, or a priority numbered as in priority_selector.
    // Cancelling the high priority jobs of modem 2 is cancelJobs(2, 3).
    for (int p = 0; p <= 3; ++p)
        out("<tr><td class=\"normal\">" + std::string(kinds[p]) +
            "</td><td class=\"normal\"><input type=\"button\" value=\"Cancel\" onclick=\"cancelJobs(" + m + ", " +
            number(p) + ")\"></td></tr>\n");
    out("</table>\n");
}

void tag_sms_stats(const TagWords&)
{
    // The order of the pushes is the interface to the page's script: places 0 to 2 are the
    // server's totals, 3 and 4 the two message stores, and the counters follow from 5.
    std::vector<std::string> values; // numbers only: nothing to escape
    for (const char* list : {"phone_book^|^", "trigger^|^sms^|^", "trigger^|^ctrl_data^|^"}) {
        // A count, or 0 when the server refused or did not answer.
        const auto reply = send_server_command(std::string("get-sms total-entries ") + list);
        // A failed request still takes its place with a 0, as otherwise every later number would
        // move to a wrong index. The requests run one after another, so on a silent server their
        // time-outs add up.
        values.push_back(number(reply ? quillon::leading_number(*reply) : 0));
    }
    // The leading counter of each store is taken as its total; a missing file gives 0.
    values.push_back(number(counter_at(file_counters(kLegacyInbox), 0)));
    values.push_back(number(counter_at(file_counters(kLegacyOutbox), 0)));
    const auto counters = file_counters(kSmsStatsFile);
    for (std::size_t i = 0; i < counters.size(); ++i) {
        // The sixth counts refusals the fifth also counts: shown apart.
        const long long value = i == 5 ? static_cast<long long>(counters[5]) - counters[4] : counters[i];
        values.push_back(number(value));
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        out("sms_stat[" + number(static_cast<long long>(i)) + "]=\"" + values[i] + "\";\n");
}

void tag_get_sms_stats(const TagWords& words)
{
    const auto modem = modem_argument(words);
    if (!modem)
        return;
    // The result is not needed: when no modem process runs there is no wait, and the page shows
    // what the status file last held.
    refresh_modem_status(*modem, kStatsWaitSeconds);

    char stats_path[64];
    std::snprintf(stats_path, sizeof stats_path, "/var/run/sms_stats_modem%d", *modem - 1);
    std::string signal = config_value(stats_path, "sigVal");
    // A missing signal is shown as 0, and since that is within the limit below it also gets the
    // weak mark.
    if (signal.empty())
        signal = "0";
    std::string signal_html = html_escape(signal);
    const auto strength = whole_number(signal);
    // Only a plain number can be marked weak; any other text in the file is shown escaped and
    // without a remark.
    if (strength && *strength <= kWeakSignalLimit)
        signal_html += " (weak signal)";
    std::string sim = config_value(stats_path, "sim_status");
    if (sim.empty())
        sim = "Disabled - SIM Inactive";
    auto stat_number = [&](const char* key) { return number(quillon::leading_number(config_value(stats_path, key))); };

    out("<table class=\"list\">\n");
    print_heading_row("SMS Statistics");
    int row = 0;
    print_stat_row(++row, "SIM Status", html_escape(sim));
    print_stat_row(++row, "Signal Strength", signal_html);
    // This file holds one counter per modem, in modem order from 0.
    print_stat_row(++row, "Messages in Inbox",
                   number(counter_at(file_counters(kInboxCountFile), static_cast<std::size_t>(*modem - 1))));
    print_stat_row(++row, "Messages Sent", stat_number("smsCount"));
    print_stat_row(++row, "Rate of Sent Messages", stat_number("send_rate"));
    print_stat_row(++row, "Rate of Received Messages", stat_number("recv_rate"));

    const auto configured = send_server_command("get-sms total-entries trigger^|^sms^|^");
    // From here on the figures are those of the whole unit: neither the requests nor the paths
    // depend on the modem chosen. Only the outcome of the first section changes with it.
    const auto triggers = file_counters(kTriggerStatsFile);
    print_heading_row("Triggers Statistics");
    row = 0;
    print_stat_row(++row, "Broadcast Triggers Configured",
                   number(configured ? quillon::leading_number(*configured) : 0));
    print_stat_row(++row, "Broadcast Triggers Received", number(counter_at(triggers, 0)));
    print_stat_row(++row, "Action Triggers Received", number(counter_at(triggers, 1)));

    // Six places, filled from as many lines as the file has, the rest staying 0. Place 0 is read
    // but not printed, so place i goes with label i - 1, and place 4 is "Jobs Distributed".
    std::vector<long long> jobs(6, 0);
    const auto job_lines = file_lines(kJobStatsFile);
    for (std::size_t i = 0; i < jobs.size() && i < job_lines.size(); ++i)
        jobs[i] = quillon::leading_number(job_lines[i]);
    const auto units = lb_units();
    if (!units || !enabled_master(*units))
        jobs[4] = 0; // jobs go to other units only from an enabled master
    print_heading_row("Job Statistics");
    row = 0;
    print_stat_row(++row, "Entries in Outbox", number(quillon::leading_number(read_small_file(kOutboxCountFile))));
    static const char* const job_labels[] = {"Low Priority Jobs Queued", "Normal Priority Jobs Queued",
                                             "High Priority Jobs Queued", "Jobs Distributed", "Jobs Dispatched"};
    for (std::size_t i = 1; i < jobs.size(); ++i)
        print_stat_row(++row, job_labels[i - 1], number(jobs[i]));
    out("</table>\n");
}

namespace {

// The signal text's line `index` (0 or 1), after a fresh write by the modem
// process; `placeholder` when the modem was asked but left no file.
void print_signal_line(std::size_t index, const char* placeholder)
{
    // Always asks modem 1, and must do so before the file is read. Each call asks and sleeps anew,
    // so a page that holds both tags waits twice, about four seconds in all.
    const bool signalled = refresh_modem_status(1, kSignalWaitSeconds);
    const auto lines = read_lines(kSigStrengthFile);
    if (!lines) {
        // Without a running modem process and without a file nothing is printed. If an earlier
        // file is still there, its line is shown even though nobody refreshed it.
        if (signalled)
            out(placeholder);
        return;
    }
    // A file with too few lines prints nothing, not the placeholder.
    if (index < lines->size())
        out(html_escape((*lines)[index]));
}

} // namespace

void tag_signal_display(const TagWords&)
{
    print_signal_line(0, "SIG3");
}

void tag_totSentMsg(const TagWords&)
{
    print_signal_line(1, "tot3");
}

void tag_csv_format_file(const TagWords&)
{
    std::string content;
    // No row file means no import is waiting; the targets file then stays as it was.
    if (!quillon::read_file(kCsvRowFile, content))
        return;
    std::string targets;
    std::size_t at = 0;
    while (at < content.size()) {
        auto end = content.find('\n', at);
        // The last row may lack its newline. An empty row has end equal to at, so the loop below
        // does not run and it adds no entries.
        if (end == std::string::npos)
            end = content.size();
        // Rows are read 1999 characters at a time, as the import writes them.
        for (std::size_t piece = at; piece < end; piece += kCsvRowLimit) {
            // A row of 4500 characters is handled as pieces of 1999, 1999 and 502. Each is split
            // into fields by itself, with the quote state starting afresh.
            std::string row = content.substr(piece, std::min(kCsvRowLimit, end - piece));
            if (!row.empty() && row.back() == '\r')
                row.pop_back();
            for (const auto& field : csv_fields(row)) {
                // The page's script must have set up `selarr` and `i` before this tag. The counter
                // lives in the script, so entries from all rows run on in one array.
                out("selarr[i++]=\"" + js_escape(csv_value(field)) + "\";\n");
                // The targets file gets the field as it stood in the row, quotes included, unlike
                // the array, which gets the plain value.
                targets += "target - " + field + "\n";
            }
        }
        at = end + 1;
    }
    quillon::write_file(kCsvTargetsFile, targets);
    // Removed once shown, so the same import is not offered again when the page is loaded a second
    // time.
    quillon::remove_file(kCsvRowFile);
}

void tag_csv_format_file_status(const TagWords&)
{
    // Looked up once and remembered, so that the value printed and the removal below agree. The
    // marker works a single time: the next page reports 0 until the file is made again.
    const bool present = quillon::file_exists(kCsvFormatFile);
    out("<input type=\"hidden\" name=\"csvfrmt\" value=\"");
    out(present ? "1" : "0");
    out("\">\n");
    if (present)
        quillon::remove_file(kCsvFormatFile);
}

void tag_disp_smssend(const TagWords&)
{
    print_menu_header("smssend");
}

void tag_disp_smsinbox(const TagWords&)
{
    print_menu_header("smsinbox");
}

void tag_disp_smsoutbox(const TagWords&)
{
    print_menu_header("smsoutbox");
}

void tag_check_user_level(const TagWords&)
{
    if (!session_is_admin())
        out("<script type=\"text/javascript\">window.location.replace('accessError.html');</script>\n");
}

void tag_disp_homepage(const TagWords&)
{
    print_menu_header("home");
}

void tag_disp_modem_index(const TagWords&)
{
    const int count = quillon::get_modem_count();
    // With one modem there is nothing to choose, so the list stays empty; otherwise 0 stands for
    // any modem and the real numbers start at 1.
    if (count <= 1)
        return;
    out("<option value=\"0\" selected>ANY</option>\n");
    for (int m = 1; m <= count; ++m)
        out("<option value=\"" + number(m) + "\">" + number(m) + "</option>\n");
}

void tag_disp_priority_options(const TagWords&)
{
    out("<option value=\"1\">Low</option>\n<option value=\"2\" selected>Normal</option>\n"
        "<option value=\"3\">High</option>\n");
}

void tag_disp_encoding_styles(const TagWords&)
{
    const char* help = "get7bitLink";
    // Unicode is asked first and so wins when both settings are enabled; with neither, the 7-bit
    // help stays.
    if (config_value(kApiConf, "unicode-status") == "enable")
        help = "getUnicodeLink";
    else if (config_value(kApiConf, "extendedAscii-status") == "enable")
        help = "getextLink";
    out("<span id=\"enc\"></span>\n<script type=\"text/javascript\">");
    out(help);
    out("();</script>\n");
}

void tag_lb_slave_config(const TagWords& words)
{
    int slave = number_argument(words, 2, 1);
    // An unknown slave number falls back to the first, so the page always shows a form.
    if (slave < 1 || slave > kSlaveCount)
        slave = 1;
    const auto units = lb_units();
    // Points into `units`, which therefore has to stay alive until the form is printed. It is null
    // when the file or the slave's line is missing, and the form then shows empty fields with the
    // default port.
    const std::vector<std::string>* fields = units ? lb_unit(*units, "slave" + number(slave)) : nullptr;
    // Places in a slave line as used here: 1 is the status, 2 the user name, 4 the address and 5
    // the port.
    std::string port = field_or_empty(fields, 5);
    if (port.empty())
        port = kDefaultSlavePort;

    out("<table class=\"form\">\n");
    print_heading_row("Slave Configuration");
    out("<tr><td class=\"normal\" colspan=\"2\">");
    for (int s = 1; s <= kSlaveCount; ++s) {
        const std::string n = number(s);
        // The slave being edited is plain bold text; the others link back to this page with their
        // number as its argument.
        if (s == slave)
            out("<b>Slave" + n + "</b> ");
        else
            out("<a href=\"lbdetails.html?" + n + "\">Slave" + n + "</a> ");
    }
    out("</td></tr>\n");
    print_form_row("Status", "status",
                   "<input type=\"checkbox\" name=\"status\" id=\"status\" value=\"enable\"" +
                       std::string(field_or_empty(fields, 1) == "enable" ? " checked" : "") + ">");
    print_form_row("User Name", "username", text_input("username", field_or_empty(fields, 2), "maxlength=\"50\""));
    print_form_row("Password", "password", password_input("password"));
    print_form_row("IP Address", "ipaddr", text_input("ipaddr", field_or_empty(fields, 4), "maxlength=\"15\""));
    print_form_row("TCP API Port", "port", text_input("port", port, "maxlength=\"5\""));
    out("</table>\n<input type=\"hidden\" name=\"slaveno\" value=\"" + number(slave) + "\">\n");
}

void tag_existing_ips(const TagWords&)
{
    out("existing_ips[0]=\"" + js_escape(lan_address()) + "\";\n");
    const auto units = lb_units();
    for (int s = 1; s <= kSlaveCount; ++s) {
        const auto* fields = units ? lb_unit(*units, "slave" + number(s)) : nullptr;
        // Every slave gets its entry, with an empty string when it has no address, so the script
        // can index 0 to 4 without gaps.
        out("existing_ips[" + number(s) + "]=\"" + js_escape(field_or_empty(fields, 4)) + "\";\n");
    }
}

void tag_lb_ldjob_stats(const TagWords&)
{
    const auto units = lb_units();
    // An unreadable file must be told apart from a disabled master: in the first case the unit's
    // role is unknown.
    if (!units) {
        out("Unable to Determine Master or Slave");
        return;
    }
    if (!enabled_master(*units)) {
        out("Statistics Not Available As Master is Disabled");
        return;
    }
    out("<table class=\"list\">\n<tr><th>Slaves</th><th>Load</th><th>Jobs Distributed</th></tr>\n");
    int row = 0;
    for (const auto& line : file_lines(kLbJobStats)) {
        const auto fields = words_of(line);
        // Lines with fewer than three fields would leave holes in the table and are left out;
        // further fields on a longer line are ignored.
        if (fields.size() < 3)
            continue;
        print_row_start(++row);
        for (std::size_t i = 0; i < 3; ++i)
            print_plain_cell(html_escape(fields[i]));
        out("</tr>\n");
    }
    out("</table>\n");
}

void tag_get_prod_variant(const TagWords&)
{
    out("<input type=\"hidden\" name=\"prod_variant\" value=\"");
    out(quillon::get_modem_count() == 1 ? "QN001" : "QN004-008");
    out("\">\n");
}

void tag_get_spec_prod_variant(const TagWords&)
{
    const int count = quillon::get_modem_count();
    out("<input type=\"hidden\" name=\"spec_prod_variant\" value=\"");
    // Counts other than 8 and 4 are all reported as the single-modem variant.
    out(count == 8 ? "QN008" : count == 4 ? "QN004" : "QN001");
    out("\">\n");
}

void tag_display_recvapi_state(const TagWords&)
{
    // The settings are split over two files: status, protocol and timeout are read from this one,
    // everything about the target server from the other.
    const char* general = quillon::kHttpServerConf;
    const char* server = quillon::kHttpServerConf1;
    // A missing status gives an empty optional, which never equals "enable", so the API then
    // counts as off.
    const bool enabled = setting(general, "status") == std::optional<std::string>("enable");
    out("<table class=\"form\">\n");
    print_heading_row("Non Polling Receive API Configuration");
    print_form_row("Status", "status",
                   "<input type=\"checkbox\" name=\"status\" id=\"status\" value=\"enable\"" +
                       std::string(enabled ? " checked" : "") + ">");
    // While the API is off the form offers nothing but the status box; the other rows appear once
    // it has been enabled.
    if (enabled) {
        // A missing protocol is HTTP, as the delivery client reads it.
        const auto protocol = setting(general, "protocol");
        // A stored 0 means TCP and any other number HTTP, matching the values of the two options
        // below.
        const bool http = !protocol || quillon::leading_number(*protocol) != 0;
        print_form_row("Protocol", "protocol",
                       std::string("<select name=\"protocol\" id=\"protocol\"><option value=\"1\"") +
                           (http ? " selected" : "") + ">HTTP</option><option value=\"0\"" + (http ? "" : " selected") +
                           ">TCP</option></select>");
        print_form_row("Server", "hostname",
                       text_input("hostname", setting(server, "hostname").value_or(""), "maxlength=\"100\""));
        print_form_row("Port", "port", text_input("port", setting(server, "port").value_or(""), "maxlength=\"5\""));
        print_form_row("Default Page", "default-page",
                       text_input("default-page", setting(server, "default-page").value_or(""), "maxlength=\"99\""));
        print_form_row("Send Encoding Flag", "send-enc", checkbox("send-enc", nonzero_number(setting(server, "send-enc"))));
        print_form_row("Authentication", "authentication",
                       checkbox("authentication", nonzero_number(setting(server, "authentication"))));
        print_form_row("User Name", "username",
                       text_input("username", setting(server, "username").value_or(""), "maxlength=\"99\""));
        print_form_row("Password", "password", password_input("password"));
        const long long timeout = quillon::leading_number(setting(general, "timeout").value_or("0"));
        // The form never shows less than 30: a stored 10 or a missing timeout appears as 30, while
        // 45 stays 45. The file itself is not changed here.
        print_form_row("Timeout", "timeout", text_input("timeout", number(timeout < 30 ? 30 : timeout), "maxlength=\"6\""));
        const auto max_msgs = setting(server, "max_msgs");
        // A missing limit is shown as one message per post.
        print_form_row("Maximum Messages Per Post", "max_msgs",
                       text_input("max_msgs", number(max_msgs ? quillon::leading_number(*max_msgs) : 1), "maxlength=\"4\""));
        print_form_row("Send Message Index", "send_msgindex",
                       checkbox("send_msgindex", nonzero_number(setting(server, "send_msgindex"))));
    }
    out("</table>\n");
}

} // namespace pagesmith
