// The page tags of the system, network and log pages: selectors of the
// platform's networks, services, interfaces and e-mail settings, system and
// product information, interface counters, the addresses the browser is
// sent to, the configuration archive's name, the CSV export markers and the
// log viewers with the send interface's status reports. They read the
// platform's files and the output of its tools and change nothing but their
// own report files; every name from a file is escaped before it is printed.
#include "system_pages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <string_view>
#include <vector>

#include "api_status_record.h"
#include "files.h"
#include "model.h"
#include "page_output.h"
#include "page_run.h"
#include "parsing.h"
#include "process.h"
#include "unique_file.h"
#include "unit_paths.h"

namespace pagesmith {

namespace {

// Each tag generator takes the words of its tag, reads the option it needs through `word`, and
// prints its HTML or script text to standard output. The small readers at the top turn an
// unreadable file or a missing key into an empty result, so a generator then prints less or falls
// back to a default. The product's modem count, WAN ports and wireless settings come from the
// shared `page_run()` and decide which ports and networks are shown. The sent and failure logs
// take one step more: `build_api_status_report` turns binary status records into a text file,
// which `tag_logs` then prints.
constexpr const char* kRunNetworks = "/var/run/networks";
constexpr const char* kNetworks = "/var/config/networks";
constexpr const char* kServices = "/var/config/services";
constexpr const char* kAdminNetworks = "/var/config/admin_networks";
constexpr const char* kAdminEmails = "/var/config/admin_emailid";
constexpr const char* kResolvConf = "/var/config/resolv.conf";
constexpr const char* kWins = "/var/config/wins";
constexpr const char* kAliases = "/var/config/if-aliases";
constexpr const char* kInterfaces = quillon::kInterfacesFile;
constexpr const char* kUpgradeInterfaces = "/var/upgrade/config/interfaces";
constexpr const char* kEmailNotify = "/var/config/email_notify";
constexpr const char* kBoaConf = "/var/config/boa.conf";
constexpr const char* kUpgradeBoaConf = "/var/upgrade/config/boa.conf";
constexpr const char* kBinImageMarker = "/var/run/o-binimage";
constexpr const char* kHttpAccessIp = "/var/run/http_access_ip";
constexpr const char* kIpRedirect = "/var/run/ip-redirect";
constexpr const char* kWifiMac = "/var/run/wifi-mac";
constexpr const char* kCsvExportMarker = "/var/run/csv_export";
constexpr const char* kCsvArchive = "/var/run/ab_csv.tar.gz";
constexpr const char* kSentReport = "/var/run/http-sent-logs";
constexpr const char* kFailureReport = "/var/run/http-send-failure-log";
constexpr const char* kBootConfig = "/bin/redboot_config";
constexpr const char* kDate = "/bin/date";

// The unit's own address whenever nothing better is known.
constexpr const char* kDefaultAddress = "192.168.2.1";
// A mask with all bits set covers a single address, so `host_network` takes it as the sign of one
// host.
constexpr const char* kHostMask = "255.255.255.255";

// Writes by length, so the view need not end in a null byte and a percent sign in the text is not
// read as a format.
void put(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A tag written with too few words yields an empty view here, which matches none of the options
// the generators compare with. The view points into `words` and must not outlive it.
std::string_view word(const TagWords& words, std::size_t i)
{
    return i < words.size() ? std::string_view(words[i]) : std::string_view{};
}

// The carriage return counts as a separator, so lines ending in CR LF leave no stray character on
// their last word.
std::vector<std::string> split_words(std::string_view line)
{
    return quillon::split_words(line, " \t\r\n");
}

// The words of each line of a platform file that is neither empty nor a
// comment.
std::vector<std::vector<std::string>> file_lines(const std::string& path)
{
    std::vector<std::vector<std::string>> lines;
    std::string content;
    if (!quillon::read_file(path, content))
        return lines;
    for (const std::string& line : quillon::split_lines(content)) {
        auto words = split_words(line);
        // The emptiness test must come first, since `words[0]` does not exist on a blank line.
        // Callers rely on it too and use `w[0]` unchecked, but must test the size before any later
        // word. A `#` further along the line is kept as an ordinary word.
        if (!words.empty() && words[0][0] != '#')
            lines.push_back(std::move(words));
    }
    return lines;
}

// An unreadable file and an empty first line give the same empty string; callers treat both as not
// known.
std::string first_line(const std::string& path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return {};
    // Without a line feed `find` returns `npos`, and `substr` then keeps the whole content.
    content = content.substr(0, content.find('\n'));
    if (!content.empty() && content.back() == '\r')
        content.pop_back();
    return content;
}

// A missing key comes back as an empty string, just like a key with an empty value. The buffer of
// 256 bytes bounds the length of a value.
std::string key_value(const std::string& path, const char* key)
{
    char value[256] = {};
    if (quillon::get_config_value(path.c_str(), key, value, sizeof value) != 0)
        return {};
    std::string text(value);
    // Trailing line ends are removed so that comparisons such as the one with "1" in
    // `tag_admin_email_notify` hold.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Both parts are escaped here, so callers pass raw text; escaping it beforehand would show the
// entities themselves on the page.
void print_option(std::string_view value, std::string_view label)
{
    const std::string v = html_escape(value), l = html_escape(label);
    std::printf("<option value=\"%s\">%s\n", v.c_str(), l.c_str());
}

// Accepts a full dotted address and nothing else: `inet_pton` refuses host names, an empty string
// and short forms such as "10.1".
bool is_ipv4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// True when wireless has its own subnet, and so its own network and interface entries. It is the
// counterpart of the bridged case in `lan_interface`.
bool wireless_subnet()
{
    const PageRun& run = page_run();
    return run.product.wireless == 1 && run.independent_subnet;
}

// The LAN's interface: the bridge when wireless shares the LAN's subnet.
const char* lan_interface()
{
    const PageRun& run = page_run();
    return run.product.wireless == 1 && !run.independent_subnet ? "br0" : "eth1";
}

// --- networks -------------------------------------------------------------

struct Network {
    std::string name, address, mask;
};

std::vector<Network> networks(const char* path)
{
    std::vector<Network> out;
    // Columns missing from a line become empty strings, so a network given by name alone is still
    // listed but never passes as a host.
    for (auto& w : file_lines(path))
        out.push_back({w[0], w.size() > 1 ? w[1] : "", w.size() > 2 ? w[2] : ""});
    return out;
}

// The file under /var/run takes precedence as soon as it exists, even when it is empty; the
// configured file is read just when the other is absent.
std::vector<Network> configured_networks()
{
    return networks(quillon::file_exists(kRunNetworks) ? kRunNetworks : kNetworks);
}

// Interface networks of ports the unit does not have are not offered.
bool network_present(const Network& n)
{
    if (n.name == "WAN2")
        return page_run().product.wan_ports == 2;
    if (n.name == "WLAN")
        return wireless_subnet();
    // Names other than the two optional ports are kept, including LAN, WAN1 and the networks a
    // user defined.
    return true;
}

bool interface_network(const std::string& name)
{
    return name == "LAN" || name == "WAN1" || name == "WAN2" || name == "WLAN";
}

bool host_network(const Network& n)
{
    return n.mask == kHostMask && !interface_network(n.name);
}

// --- boot configuration -----------------------------------------------------

std::string boot_config_dump()
{
    // If the tool gives no output to read, the dump is empty and each later lookup in it finds
    // nothing.
    return quillon::read_program_output({kBootConfig, "-s"}).value_or("");
}

std::string dump_value(const std::string& dump, std::string_view key)
{
    for (const std::string& line : quillon::split_lines(dump)) {
        // The character after the key must be an equals sign, so looking up "npe_eth0_esa" does
        // not stop at a longer key with the same beginning. The size test comes first and keeps
        // that index within the line. The first matching line wins.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
            std::string value = line.substr(key.size() + 1);
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            return value;
        }
    }
    return {};
}

// Units with 4 or 8 modems have a fixed number and the tool is not run for them; for other counts
// the number comes from the boot configuration.
std::string product_model_number()
{
    const int modems = page_run().product.modem_count;
    if (modems == 4)
        return "QN004-A";
    if (modems == 8)
        return "QN008-A";
    std::string number = quillon::read_program_output({kBootConfig, "-r", "-n", "model_number"}).value_or("");
    number = number.substr(0, number.find_first_of("\r\n"));
    // These two values are not shown as a model number; the caller then prints nothing. The second
    // test matches any number that starts with the given text.
    if (number == "AUTO" || number.rfind("VXSEC1", 0) == 0)
        return {};
    return number;
}

// --- addresses --------------------------------------------------------------

// The unit's address on the interface (or interface network) named in the
// web front's note of where the browser came in: a static address from the
// interfaces file, or what the DHCP or PPP client obtained.
std::string access_address(bool prefer_upgrade)
{
    const std::string noted = first_line(kHttpAccessIp);
    if (noted.empty())
        return {};
    // The note may hold an address instead of a name; it is then the answer and no interface is
    // looked up.
    if (is_ipv4(noted))
        return noted;
    std::string iface = noted;
    // LAN cannot be mapped to a fixed name, since it is `br0` on a bridged wireless unit and
    // `eth1` otherwise. A note that is none of the four names is used as the interface name
    // itself.
    if (noted == "LAN")
        iface = lan_interface();
    else if (noted == "WAN1")
        iface = "eth0";
    else if (noted == "WAN2")
        iface = "eth2";
    else if (noted == "WLAN")
        iface = "ra0";
    // With `prefer_upgrade` the interfaces file of the upgrade directory is used if present, so a
    // redirect can lead to the address set there.
    const char* file = prefer_upgrade && quillon::file_exists(kUpgradeInterfaces) ? kUpgradeInterfaces : kInterfaces;
    for (auto& w : file_lines(file)) {
        // A line naming the interface without a method is passed over, and the search goes on.
        if (w[0] != iface || w.size() < 2)
            continue;
        std::string address;
        if (w[1] == "static" && w.size() > 2)
            address = w[2];
        else if (w[1] == "dhcp")
            address = first_line("/var/run/dhcpc-" + iface + ".ip");
        else if (w[1] == "pppoe")
            address = first_line("/var/run/ppp-" + iface + ".ip");
        // The first usable line for the interface decides, even when it yields no address. Text
        // that is not an IPv4 address, such as an empty lease file, becomes an empty string, and
        // callers put the default address in its place.
        return is_ipv4(address) ? address : std::string();
    }
    return {};
}

// Returns the word after the first `Port` entry, or 80 when there is none. The file in the upgrade
// directory replaces the usual one entirely: if it lacks a port, the usual file is not consulted.
std::string web_server_port()
{
    const char* file = quillon::file_exists(kUpgradeBoaConf) ? kUpgradeBoaConf : kBoaConf;
    for (auto& w : file_lines(file))
        if (w[0] == "Port" && w.size() > 1)
            return w[1];
    return "80";
}

// --- the send interface's status log -----------------------------------------

const char* status_text(int number) { return quillon::api_status_text(number); }

// The record's time as asctime writes it, without its line feed; fields
// out of their range (a torn or foreign record) are shown, never used as
// indexes.
std::string record_time(const quillon::ApiStatusRecord& r)
{
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto& t = r.time;
    const char* day = t[6] >= 0 && t[6] < 7 ? days[t[6]] : "???";
    const char* month = t[4] >= 0 && t[4] < 12 ? months[t[4]] : "???";
    char text[96];
    // The fields stand in the order of `struct tm`: second, minute, hour, day, month from 0, years
    // since 1900, weekday from Sunday. The values 9, 8, 7, 5, 2, 124, 2 give "Tue Mar  5 07:08:09
    // 2024". The long long sum keeps a wild year from overflowing.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", day, month, t[3], t[2], t[1], t[0],
                  1900LL + t[5]);
    return text;
}

// The address is expected in network byte order, as `in_addr` holds it, so it is stored without
// conversion.
std::string dotted(std::uint32_t address_be)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address_be;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// " 10.0.0.5[77,78] 10.0.0.6[90]": the other units of a distributed
// message with the ids they gave it. None when the entries cannot be read.
std::optional<std::string> slave_list(const quillon::ApiStatusRecord& r)
{
    if (r.entry_count <= 0)
        return std::nullopt;
    quillon::UniqueFile file(std::fopen(quillon::kSlaveMessageIdFile, "rb"));
    if (!file)
        return std::nullopt;
    const long offset = static_cast<long>(quillon::kSlaveMessageIdHeaderSize +
                                          static_cast<unsigned long long>(r.first_entry) * quillon::kSlaveMessageIdEntrySize);
    // The product is computed in a wide unsigned type; if narrowing it to long gives a negative
    // offset, the list is given up before seeking.
    if (offset < 0 || std::fseek(file.get(), offset, SEEK_SET) != 0)
        return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::string>> units;
    for (int i = 0; i < r.entry_count; ++i) {
        char bytes[quillon::kSlaveMessageIdEntrySize];
        // One short read drops the whole list, so a report line never shows part of the units as
        // if they were all.
        if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes)
            return std::nullopt;
        const auto e = quillon::decode_slave_message_id(std::string_view(bytes, sizeof bytes));
        auto it = units.begin();
        while (it != units.end() && it->first != e->address_be)
            ++it;
        if (it == units.end()) {
            units.emplace_back(e->address_be, std::to_string(e->other_id));
        } else {
            it->second += "," + std::to_string(e->other_id);
        }
    }
    std::string list;
    for (const auto& [address, ids] : units)
        list += " " + dotted(address) + "[" + ids + "]";
    return list;
}

// Builds one line: time, message id and status text, and for statuses 6 and 8 of the sent report
// the units involved. The line feed is added here, so records can be joined as they are.
std::string report_line(const quillon::ApiStatusRecord& r, bool failures)
{
    char head[160];
    std::snprintf(head, sizeof head, "[%s] : [MSG ID] : %5u [STATUS] : ", record_time(r).c_str(), r.message_id);
    std::string line = head;
    line += status_text(r.status);
    if (!failures && r.status == 6) {
        // A master's report names the one unit it went to; a slave's lists
        // the units and the ids they gave it.
        if (r.peer_address_be != 0) {
            line += std::to_string(r.number) + " [" + dotted(r.peer_address_be) + "(" +
                    std::to_string(r.third_number) + ")]";
        } else {
            line += std::to_string(r.number) + slave_list(r).value_or("");
        }
    } else if (!failures && r.status == 8) {
        line += slave_list(r).value_or("");
    }
    return line + "\n";
}

// Splits the records between the two reports: one keeps those for which this is true, the other
// the rest, so no record belongs to both.
bool failure_status(int status)
{
    return status == 4 || status >= 601;
}

// Where the sent report starts in a large store: near the last 50 records
// before the last message done.
long report_start(const std::string& store, std::uint32_t first_id)
{
    constexpr long long kLargeStore = 511999;
    constexpr long long kRecentRecords = 50;
    const long long size = quillon::get_file_size(store.c_str());
    const std::string last_done = key_value(quillon::kApiConf, "last-done");
    // Up to 511999 bytes, or with no last message noted, the report starts at the first record.
    if (size <= kLargeStore || last_done.empty())
        return 0;
    const long long records = (size - static_cast<long long>(quillon::kApiStatusHeaderSize)) /
                              static_cast<long long>(quillon::kApiStatusRecordSize);
    // Treats message ids as running on by one per record from `first_id`. With a first id of 1000
    // and a last done of 5000 the index is 5000 - 1000 - 50 = 3950.
    long long index = quillon::leading_number(last_done) - static_cast<long long>(first_id) - kRecentRecords;
    // Keeps the start inside the store when ids and records do not run in step: with 3000 records,
    // 3950 becomes 2950. The lower bound of 0 below covers a negative result.
    index = std::min(index, records - kRecentRecords);
    return static_cast<long>(std::max(0LL, index));
}

// --- log viewers --------------------------------------------------------------

// A per-modem log has the kind of its file ("/var/log/modem<n>_<kind>.log");
// the others one path.
struct LogFile {
    std::string_view name;
    const char* modem_kind;
    const char* path;
    bool prefix = false;
};

// An entry has either a modem kind or a path, and `tag_logs` tells them apart by whether the path
// is null. A new entry must set exactly one of them.
constexpr std::array<LogFile, 10> kLogFiles = {{
    {"smssent", "sent", nullptr},
    {"smsinbox", "recv", nullptr},
    {"smsfailure", "fail", nullptr},
    {"livelog", "live", nullptr},
    {"loadbalancelog", nullptr, "/var/log/loadbalance_live.log", true},
    {"httprecvfailurelog", nullptr, "/var/log/recv_api_fail.log"},
    {"httprecvlog", nullptr, "/var/log/recv_api_live.log"},
    {"systemlog", nullptr, "/var/log/system.log"},
    {"httpsentlivelog", nullptr, "/var/log/send_http_api_live.log"},
    {"tcpsentlivelog", nullptr, "/var/log/send_tcp_api_live.log"},
}};

// Highest modem number a page may ask for, counted from 1.
constexpr int kMaxModems = 8;

} // namespace

// Collects the report in memory and writes it in one go. If the status store cannot be opened, an
// empty report is still written, which replaces an older one; the result tells whether the writing
// worked, not whether records were found.
bool build_api_status_report(bool failures, const std::string& report_path)
{
    std::string report;
    quillon::UniqueFile store(std::fopen(quillon::kApiStatusFile, "rb"));
    if (store && std::fseek(store.get(), static_cast<long>(quillon::kApiStatusHeaderSize), SEEK_SET) == 0) {
        char bytes[quillon::kApiStatusRecordSize];
        bool first = true;
        // An incomplete record at the end of the store ends the loop and is left out.
        while (std::fread(bytes, 1, sizeof bytes, store.get()) == sizeof bytes) {
            const auto r = quillon::decode_api_status_record(std::string_view(bytes, sizeof bytes));
            // The first record is needed for its message id before the starting point can be
            // worked out. The failure report skips this step and goes through the whole store.
            if (first && !failures) {
                first = false;
                const long start = report_start(quillon::kApiStatusFile, r->message_id);
                if (start > 0) {
                    const long offset = static_cast<long>(quillon::kApiStatusHeaderSize) +
                                        start * static_cast<long>(quillon::kApiStatusRecordSize);
                    std::fseek(store.get(), offset, SEEK_SET);
                    // The first record is dropped here because reading resumes at the new
                    // position. When `start` is 0 it falls through and is reported like the
                    // others.
                    continue;
                }
            }
            if (failure_status(r->status) == failures)
                report += report_line(*r, failures);
        }
    }
    return quillon::write_file(report_path, report);
}

// Reads the counters into a map first and then prints by port, so the rows follow the order of
// `ports` and not that of the file. Nothing is printed if the file cannot be read.
void print_interface_rows(const std::string& dev_path)
{
    struct Port {
        const char* iface;
        const char* label;
    };
    std::vector<Port> ports = {{"eth1", "LAN"}, {"eth0", "WAN1"}};
    if (page_run().product.wan_ports == 2)
        ports.push_back({"eth2", "WAN2"});
    std::map<std::string, std::vector<std::string>> counters;
    std::string content;
    if (!quillon::read_file(dev_path, content))
        return;
    for (const std::string& line : quillon::split_lines(content)) {
        const auto colon = line.find(':');
        // The heading lines of the file have no colon and are passed over here.
        if (colon == std::string::npos)
            continue;
        auto name = split_words(line.substr(0, colon));
        auto fields = split_words(line.substr(colon + 1));
        // receive: bytes packets ... (8 fields); transmit: bytes packets ...
        if (name.size() == 1 && fields.size() >= 10)
            counters[name[0]] = fields;
    }
    int row = 1;
    for (const Port& port : ports) {
        auto it = counters.find(port.iface);
        if (it == counters.end())
            continue;
        const auto& f = it->second;
        // The number advances just for ports that are printed, so an interface without counters
        // leaves no gap in the numbering.
        print_row_start(row++);
        print_plain_cell(port.label);
        // With 8 receive fields first, the transmit bytes are field 8 and the transmit packets
        // field 9. The cells are therefore packets received, packets sent, bytes received and
        // bytes sent; the check for 10 fields above keeps these indexes valid.
        print_plain_cell(html_escape(f[1]));
        print_plain_cell(html_escape(f[9]));
        print_plain_cell(html_escape(f[0]));
        print_plain_cell(html_escape(f[8]));
        put("</tr>\n");
    }
}

void tag_networklist(const TagWords& words)
{
    // The filter is optional: "host" keeps single hosts, "no_any" leaves out the entry named any,
    // and another word or none lists each network present.
    const std::string_view filter = word(words, 2);
    for (const Network& n : configured_networks()) {
        if (!network_present(n))
            continue;
        if (filter == "host" && !host_network(n))
            continue;
        if (filter == "no_any" && n.name == "any")
            continue;
        print_option(n.name, n.name);
    }
}

void tag_servicelist(const TagWords&)
{
    for (auto& w : file_lines(kServices))
        print_option(w[0], w[0]);
}

void tag_service_type_array(const TagWords&)
{
    put("var prtocolArr = new Array(");
    // The values land inside a script string, hence `js_escape` and not `html_escape`. A service
    // without a second word still prints an empty element, so the array positions match the
    // options of `tag_servicelist`.
    for (auto& w : file_lines(kServices))
        std::printf("\"%s\",", js_escape(w.size() > 1 ? w[1] : "").c_str());
    // The closing empty string takes up the comma left by the last element, and makes the array
    // one longer than the list of services.
    put("\"\");");
}

void tag_admin_networks(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    if (which != "allowed" && which != "available")
        return;
    std::vector<std::string> allowed;
    for (auto& w : file_lines(kAdminNetworks))
        allowed.push_back(w[0]);
    for (const Network& n : configured_networks()) {
        if (!network_present(n))
            continue;
        const bool listed = std::find(allowed.begin(), allowed.end(), n.name) != allowed.end();
        // The two options split the same networks: "allowed" prints those named in the admin file,
        // "available" the others. An allowed name that is no longer a configured network appears
        // in neither.
        if (listed == (which == "allowed"))
            print_option(n.name, n.name);
    }
}

void tag_admin_emailid(const TagWords&)
{
    for (auto& w : file_lines(kAdminEmails))
        print_option(w[0], w[0]);
}

void tag_interface(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    if (which == "ext_name_server") {
        for (auto& w : file_lines(kResolvConf)) {
            if (w[0] == "nameserver" && w.size() > 1) {
                const std::string a = html_escape(w[1]);
                std::printf("<option value=\"%s\"> %s \n", a.c_str(), a.c_str());
            }
        }
    } else if (which == "wins_name_server") {
        for (auto& w : file_lines(kWins)) {
            const std::string a = html_escape(w[0]);
            std::printf("<option value=\"%s\">%s \n", a.c_str(), a.c_str());
        }
    } else if (which == "alias") {
        std::map<std::string, int> per_interface;
        for (auto& w : file_lines(kAliases)) {
            if (w.size() < 3)
                continue;
            // Aliases are numbered from 1 for each interface in file order, and lines with fewer
            // than three words do not count. Two `eth1` lines around one `eth0` line get 1, 1 and
            // 2.
            const int index = ++per_interface[w[0]];
            // Counting uses the name in the file, while the page shows the bridge in place of
            // `eth1` when wireless shares the LAN.
            const std::string iface = html_escape(w[0] == "eth1" ? lan_interface() : w[0]);
            const std::string address = html_escape(w[1]), mask = html_escape(w[2]);
            std::printf("<option value=\"%s:%d:%s:%s\"> %s : %d : %s : %s\n", iface.c_str(), index, address.c_str(),
                        mask.c_str(), iface.c_str(), index, address.c_str(), mask.c_str());
        }
    }
}

void tag_interfacelist(const TagWords&)
{
    // The option values are interface names and the labels are what the user sees;
    // `access_address` maps the same labels to the same names.
    std::printf("<option value=\"%s\">LAN</option>\n", lan_interface());
    if (wireless_subnet())
        put("<option value=\"ra0\">WLAN</option>\n");
    put("<option value=\"eth0\">WAN1</option>\n");
    if (page_run().product.wan_ports == 2)
        put("<option value=\"eth2\">WAN2</option>\n");
}

void tag_networklist_wointerface(const TagWords&)
{
    // Reads the configured file directly, not the one under /var/run that `configured_networks`
    // would prefer.
    for (const Network& n : networks(kNetworks))
        if (host_network(n))
            print_option(n.name, n.name);
}

void tag_confFileName(const TagWords&)
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // A unit with one modem at 07:08:09 UTC on 5 March 2024 gives "QN001-05Mar2024-07-08-09.tar".
    // UTC keeps the name independent of the unit's time zone.
    std::printf("%s-%02d%s%04d-%02d-%02d-%02d.tar", page_run().product.modem_count == 1 ? "QN001" : "QN004-008",
                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void tag_get_csv_file(const TagWords&)
{
    // Prints nothing; its effect is to remove the marker, after which `tag_get_csv_file_name`
    // reports the flag as 0.
    quillon::remove_file(kCsvExportMarker);
}

void tag_get_csv_file_name(const TagWords&)
{
    // Both script variables hold "1" or "0": the first tells whether the marker exists, the second
    // whether the archive does, not its name.
    std::printf("csvFileflag = \"%s\";\n", quillon::file_exists(kCsvExportMarker) ? "1" : "0");
    std::printf("csvFileName = \"%s\";\n", quillon::file_exists(kCsvArchive) ? "1" : "0");
}

void tag_modelno(const TagWords&)
{
    std::printf("%d", page_run().product.modem_count);
}

void tag_model_info(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    // Units without wireless get no row at all, whichever option the tag names.
    if (page_run().product.wireless != 1)
        return;
    if (which == "wireless")
        put("<tr><td class=\"normal\">Wireless LAN</td><td class=\"normal\">Access point</td></tr>\n");
    else if (which == "wifi-independant" && page_run().independent_subnet)
        put("<tr><td class=\"normal\">Wireless subnet</td><td class=\"normal\">Independent of the LAN</td></tr>\n");
}

void tag_interface_info(const TagWords&)
{
    print_interface_rows("/proc/net/dev");
}

void tag_product_info(const TagWords&)
{
    // The dump is taken once and searched for each address, so the tool runs a single time for the
    // table.
    const std::string dump = boot_config_dump();
    const bool two_wan = page_run().product.wan_ports == 2;
    const auto row = [](const char* label, const std::string& value) {
        std::printf("<tr><td class=\"normal\">%s</td><td class=\"normal\">%s</td></tr>\n", label,
                    html_escape(value).c_str());
    };
    put("<table class=\"product\">\n<caption>Product Information Page</caption>\n");
    // The model shown here follows from the number of WAN ports alone, unlike the one
    // `product_model_number` gives.
    row("Model Number", two_wan ? "VX520" : "VX510");
    row("Firmware Version", quillon::get_version());
    row("LAN MAC Address", dump_value(dump, "npe_eth0_esa"));
    row("WAN1 MAC Address", dump_value(dump, "npe_eth1_esa"));
    if (two_wan)
        row("WAN2 MAC Address", dump_value(dump, "npe_eth2_esa"));
    put("</table>\n");
}

void tag_system_info(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    if (which == "date_and_time") {
        put(html_escape(quillon::read_program_output({kDate}).value_or("")));
    } else if (which == "uptime") {
        const std::string text = first_line("/proc/uptime");
        const long long seconds = quillon::leading_number(text);
        // Each unit is the total divided down and reduced by the next larger one: 93784 seconds
        // give 1 day, 2 hours, 3 minutes and 4 seconds.
        std::printf("%lld Days, %lld Hours, %lld Minutes, %lld Seconds\n", seconds / 86400, seconds / 3600 % 24,
                    seconds / 60 % 60, seconds % 60);
    } else if (which == "mem_info") {
        std::string content;
        quillon::read_file("/proc/meminfo", content);
        std::string_view rest = content;
        while (!rest.empty()) {
            const std::string_view line = rest.substr(0, rest.find('\n'));
            // Skips the line and its line feed; `min` is needed for a last line without one, where
            // the extra 1 would pass the end of the view.
            rest.remove_prefix(std::min(rest.size(), line.size() + 1));
            if (line.rfind("MemTotal:", 0) == 0 || line.rfind("MemFree:", 0) == 0) {
                put(html_escape(line));
                put("<br>\n");
            }
        }
    } else if (which == "product_model_no") {
        put(html_escape(product_model_number()));
    } else if (which == "product_version") {
        put(html_escape(quillon::get_version()));
    } else if (which == "wan1_mac_addr" || which == "lan_mac_addr" || which == "wan2_mac_addr") {
        // The boot configuration numbers the ports differently from the system: LAN is `eth1`
        // elsewhere in these pages but `npe_eth0_esa` here, and WAN1 is `eth0` but `npe_eth1_esa`.
        const char* key = which == "wan1_mac_addr" ? "npe_eth1_esa" : which == "lan_mac_addr" ? "npe_eth0_esa"
                                                                                               : "npe_eth2_esa";
        put(html_escape(dump_value(boot_config_dump(), key)));
    } else if (which == "wlan_mac_addr") {
        put(html_escape(key_value(kWifiMac, "wifi-mac")));
    }
}

void tag_admin_email_notify(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    if (which != "send" && which != "dont_send")
        return;
    struct Event {
        const char* key;
        const char* label;
    };
    static constexpr Event events[] = {
        {"Log_File_Full", "Log File Full"},
        {"Invalid_Telnet_Login", "Invalid Telnet Login"},
        {"Invalid_Web_Login", "Invalid Web Login"},
        {"Wan_Link_Down", "Wan Link Down"},
    };
    for (const Event& e : events) {
        // A link-down notice needs a second link to fail over to.
        if (std::string_view(e.key) == "Wan_Link_Down" && page_run().product.wan_ports != 2)
            continue;
        // Events without a stored value count as not sent, so they appear under "dont_send".
        const bool send = key_value(kEmailNotify, e.key) == "1";
        if (send == (which == "send"))
            print_option(e.key, e.label);
    }
}

void tag_logs(const TagWords& words)
{
    const std::string_view name = word(words, 2);
    if (name == "httpsentlog" || name == "httpsendfailurelog") {
        const bool failures = name == "httpsendfailurelog";
        const char* report = failures ? kFailureReport : kSentReport;
        // The report is rebuilt from the status records on each view, and an old file is not shown
        // if the new one could not be written.
        if (build_api_status_report(failures, report))
            print_file_escaped(report);
        return;
    }
    for (const LogFile& log : kLogFiles) {
        // A prefix entry compares just the beginning of the name, so "loadbalancelog" followed by
        // further text still finds its file.
        const bool named = log.prefix ? name.substr(0, log.name.size()) == log.name : name == log.name;
        if (!named)
            continue;
        if (log.path != nullptr) {
            print_file_escaped(log.path);
            return;
        }
        const long long modem = quillon::leading_number(word(words, 3));
        if (modem < 1 || modem > kMaxModems)
            return;
        // Pages count modems from 1 and the files from 0: "smssent" with 3 reads
        // /var/log/modem2_sent.log. The range check above keeps other numbers out of the path.
        print_file_escaped("/var/log/modem" + std::to_string(modem - 1) + "_" + log.modem_kind + ".log");
        return;
    }
}

void tag_redirect(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    if (which == "redirectip") {
        // With the marker present the interfaces files are not consulted and the default address
        // is used at once. Otherwise the upgrade settings come first, as they do for the port in
        // `web_server_port`.
        std::string address = quillon::file_exists(kBinImageMarker) ? kDefaultAddress : access_address(true);
        put(html_escape(address.empty() ? kDefaultAddress : address));
    } else if (which == "redirectport") {
        put(html_escape(web_server_port()));
    }
}

void tag_ip_redirect(const TagWords& words)
{
    const std::string_view which = word(words, 2);
    // Maps the option to a key of the redirect file; an unknown option stays null and prints
    // nothing. No default is filled in for a missing value.
    const char* key = which == "redirectip" ? "ip-address" : which == "redirectport" ? "port"
                                                           : which == "httppage"     ? "page"
                                                                                     : nullptr;
    if (key != nullptr)
        put(html_escape(key_value(kIpRedirect, key)));
}

void tag_http_access(const TagWords&)
{
    // Uses the current interfaces file even when an upgrade one exists, in contrast to
    // `tag_redirect`.
    const std::string address = access_address(false);
    put(html_escape(address.empty() ? kDefaultAddress : address));
}

} // namespace pagesmith
