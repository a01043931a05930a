// One gateway, one job, one simulated modem: runs inside a unit with the
// modem simulator at /dev/ttyS0 and measures what the gateway costs for the
// job. The gateways are ours (dispatchd with the modemd it starts, and
// vaultd) and the established ones packaged in Debian, each started as its
// package ships it with a configuration of the repository's.
//
//   peers_bench GATEWAY KIND COUNT CONF_DIR
//     GATEWAY  quillon | gammu | smstools | kannel
//     KIND     single (COUNT one-part SMS), multi (COUNT three-part SMS) or
//              receive (COUNT SMS delivered by the network)
//
// Prints one line of key=value fields for bench/peers/run to tabulate:
// what the network received (checked text by text) or what the gateway
// stored, the wall time per SMS from the hand-over of the job to the last
// SMS at the network, the floor of the simulator's own pacing, the CPU time
// of the gateway's processes and their peak memory, and the AT command
// lines the modem received per SMS.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clock.h"
#include "files.h"
#include "modemsim_client.h"
#include "process.h"
#include "send_bench.h"
#include "sockets.h"
#include "unit_paths.h"

namespace {

using bench::real_now;
using bench::wait_until;

constexpr const char* kProgram = "peers_bench";

void sleep_real(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// --- the gateway's processes ------------------------------------------------

std::string process_name(const std::string& pid)
{
    std::string comm;
    quillon::read_file("/proc/" + pid + "/comm", comm);
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

std::vector<pid_t> processes_named(const std::set<std::string>& names)
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") == std::string::npos && names.count(process_name(pid)))
            pids.push_back(std::atoi(pid.c_str()));
    }
    closedir(proc);
    return pids;
}

double cpu_seconds(const std::set<std::string>& names)
{
    double total = 0;
    for (const pid_t pid : processes_named(names))
        total += bench::process_cpu(pid).total();
    return total;
}

// The sum of the processes' peak resident sizes, in KiB.
long peak_kib(const std::set<std::string>& names)
{
    long total = 0;
    for (const pid_t pid : processes_named(names)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                total += std::atol(line.c_str() + 6);
    }
    return total;
}

// --- talking to the gateways ---------------------------------------------

std::string admin_request(const std::string& request)
{
    quillon::UdpDatagram socket;
    if (!socket.open())
        return "<no socket>";
    std::string length = std::to_string(request.size());
    length.resize(6, '\0');
    if (socket.send_to(quillon::kAdminPort, length) < 0 || socket.send_to(quillon::kAdminPort, request) < 0)
        return "<not sent>";
    if (quillon::wait_readable(socket.fd(), 30 * quillon::time_scale()) <= 0)
        return "<no reply>";
    char reply[2048];
    const ssize_t n = socket.receive(reply, sizeof reply - 1);
    return n < 0 ? "<no reply>" : std::string(reply, static_cast<size_t>(n));
}

std::string url_encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
            out += static_cast<char>(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

// One HTTP GET on the loopback; the whole answer, empty when it failed.
std::string http_get(int port, const std::string& target)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address = quillon::loopback_address(static_cast<std::uint16_t>(port));
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (quillon::write_all(fd, request.data(), request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

size_t files_in(const std::string& directory)
{
    size_t count = 0;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

size_t lines_containing(const std::string& path, const std::string& needle)
{
    std::ifstream in(path);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos)
            ++count;
    return count;
}

size_t inbox_rows()
{
    sqlite3* db = nullptr;
    size_t rows = 0;
    if (sqlite3_open_v2("/var/Inbox/Inbox.db", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from inbox", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            rows = static_cast<size_t>(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

// --- the gateways -----------------------------------------------------------

struct Gateway {
    std::set<std::string> processes;
    std::function<bool(const std::string& conf)> start;
    // Hands over one message per recipient; false when the gateway refused it.
    std::function<bool(const std::vector<std::string>& numbers, const std::string& text)> submit;
    std::function<size_t()> received;
    bool pdu = true; // speaks PDU mode (else our text mode with "(1of3)" markers)
};

pid_t start(const std::vector<std::string>& argv, const std::string& log)
{
    quillon::SpawnOptions options;
    options.output = log;
    options.detach = true; // some of them signal their whole group when they stop
    return quillon::start_program(argv, options);
}

bool modem_line_seen(const modemsim::Client& sim, const std::string& prefix)
{
    for (const std::string& line : sim.command_log())
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

Gateway quillon_gateway(const modemsim::Client& sim)
{
    Gateway g;
    g.pdu = false;
    g.processes = {"dispatchd", "modemd", "vaultd"};
    g.start = [&sim](const std::string&) {
        return start({"/bin/vaultd"}, "/var/run/peers_vaultd.out") > 0 &&
               start({"/bin/dispatchd"}, "/var/run/peers_dispatchd.out") > 0 &&
               wait_until(120, [&] { return modem_line_seen(sim, "AT+CSQ"); });
    };
    g.submit = [](const std::vector<std::string>& numbers, const std::string& text) {
        // A request file holds at most 5300 bytes: the numbers go in the book.
        char command[96];
        for (size_t i = 0; i < numbers.size(); ++i) {
            std::snprintf(command, sizeof command, "add-sms phone_book Peer%05zu^|^%s^|^^|^", i, numbers[i].c_str());
            if (admin_request(command) != "SUCCESS")
                return false;
        }
        const std::string path = "/var/tmp/peers_request";
        const std::string request = "bench)|(0)|(" + std::to_string(text.size()) + ")|(" + text +
                                    ")|(NUMBER:7:__ALL__)|(NAME:0:)|(GROUP:0:";
        if (!quillon::write_file(path, request, 0600))
            return false;
        const std::string reply = admin_request("send-sms " + path);
        return reply.empty() || reply == "OK";
    };
    g.received = [] { return inbox_rows(); };
    return g;
}

Gateway gammu_gateway()
{
    Gateway g;
    g.processes = {"gammu-smsd"};
    g.start = [](const std::string& conf) {
        for (const char* d : {"/var/spool/gammu", "/var/spool/gammu/inbox", "/var/spool/gammu/outbox",
                              "/var/spool/gammu/sent", "/var/spool/gammu/error"})
            quillon::make_directories(d);
        return start({"gammu-smsd", "-c", conf + "/gammu-smsdrc"}, "/var/run/peers_gammu.out") > 0;
    };
    g.submit = [](const std::vector<std::string>& numbers, const std::string& text) {
        for (const std::string& number : numbers)
            if (!quillon::write_file("/var/spool/gammu/outbox/OUT" + number + ".txt", text))
                return false;
        return true;
    };
    g.received = [] { return files_in("/var/spool/gammu/inbox"); };
    return g;
}

Gateway smstools_gateway()
{
    Gateway g;
    g.processes = {"smsd"};
    g.start = [](const std::string& conf) {
        for (const char* d : {"/var/spool/sms", "/var/spool/sms/outgoing", "/var/spool/sms/checked",
                              "/var/spool/sms/incoming", "/var/spool/sms/sent", "/var/spool/sms/failed",
                              "/var/run/smstools"})
            quillon::make_directories(d);
        return start({"smsd", "-c", conf + "/smsd.conf", "-t"}, "/var/run/peers_smsd.out") > 0;
    };
    g.submit = [](const std::vector<std::string>& numbers, const std::string& text) {
        int i = 0;
        for (const std::string& number : numbers) {
            // smsd takes numbers without the "+" of the international form.
            const std::string file = "To: " + number.substr(1) + "\n\n" + text;
            const std::string temp = "/var/spool/sms/msg" + std::to_string(i);
            if (!quillon::write_file(temp, file) ||
                rename(temp.c_str(), ("/var/spool/sms/outgoing/msg" + std::to_string(i++)).c_str()) != 0)
                return false;
        }
        return true;
    };
    g.received = [] { return files_in("/var/spool/sms/incoming"); };
    return g;
}

Gateway kannel_gateway(const modemsim::Client& sim)
{
    Gateway g;
    g.processes = {"bearerbox", "smsbox"};
    g.start = [&sim](const std::string& conf) {
        return start({"bearerbox", conf + "/kannel.conf"}, "/var/run/peers_bearerbox.out") > 0 &&
               wait_until(30, [&] { return modem_line_seen(sim, "AT+CNMI"); }) &&
               start({"smsbox", conf + "/kannel.conf"}, "/var/run/peers_smsbox.out") > 0 &&
               wait_until(30, [] { return !http_get(13013, "/").empty(); });
    };
    g.submit = [](const std::vector<std::string>& numbers, const std::string& text) {
        for (const std::string& number : numbers) {
            const std::string answer =
                http_get(13013, "/cgi-bin/sendsms?username=bench&password=bench&from=%2B15550001234&to=" +
                                    url_encode(number) + "&text=" + url_encode(text));
            if (answer.find("Accepted") == std::string::npos && answer.find("Queued") == std::string::npos)
                return false;
        }
        return true;
    };
    g.received = [] { return lines_containing("/var/log/peers-kannel-access.log", "Receive SMS"); };
    return g;
}

// --- what the network received ----------------------------------------------

// Texts by recipient as the network saw them: PDU parts joined by the
// simulator's own view, our text-mode parts joined with their "(1of3)"
// markers taken off.
std::map<std::string, std::string> texts_at_network(const modemsim::Client& sim, bool pdu)
{
    std::map<std::string, std::string> texts;
    if (pdu) {
        for (size_t start = 0;;) {
            const auto reply = sim.request("texts " + std::to_string(start));
            if (!reply)
                break;
            size_t count = 0;
            size_t at = reply->find('\n');
            while (at != std::string::npos) {
                const size_t end = reply->find('\n', at + 1);
                const std::string line = reply->substr(at + 1, end == std::string::npos ? end : end - at - 1);
                const auto field = [&line](const std::string& key) {
                    const size_t p = line.find("\t" + key + "=");
                    if (p == std::string::npos)
                        return std::string();
                    const size_t v = p + key.size() + 2;
                    return line.substr(v, line.find('\t', v) == std::string::npos ? std::string::npos
                                                                                   : line.find('\t', v) - v);
                };
                const std::string parts = field("parts");
                const auto slash = parts.find('/');
                if (slash != std::string::npos && parts.substr(0, slash) == parts.substr(slash + 1))
                    texts[field("to")] += modemsim::unescape_from_control(field("text"));
                ++count;
                at = end;
            }
            if (count == 0)
                break;
            start += count;
        }
        return texts;
    }
    for (const modemsim::NetworkMessage& m : sim.sent()) {
        std::string text = m.text;
        int part = 0, total = 0, used = 0;
        if (std::sscanf(text.c_str(), "(%dof%d)%n", &part, &total, &used) == 2 && used > 0)
            text = text.substr(static_cast<size_t>(used));
        texts[m.number] += text;
    }
    return texts;
}

int usage()
{
    std::fprintf(stderr, "usage: %s quillon|gammu|smstools|kannel single|multi|receive COUNT CONF_DIR\n", kProgram);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
        return usage() == 2 ? 0 : 1;
    if (argc != 5)
        return usage();
    const std::string name = argv[1], kind = argv[2], conf = argv[4];
    const int count = std::atoi(argv[3]);
    if (count <= 0 || (kind != "single" && kind != "multi" && kind != "receive"))
        return usage();

    const modemsim::Client sim;
    if (!sim.wait_until_up())
        return bench::fail(kProgram, "no modem simulator");
    // The network's answer to each part comes this long after its text: the
    // floor of the simulator's own pacing.
    constexpr double kSendDelay = 1;
    if (!sim.set("send_delay", "1"))
        return bench::fail(kProgram, "the simulator refused its settings");
    Gateway gateway;
    if (name == "quillon") {
        gateway = quillon_gateway(sim);
    } else {
        // A modem of the common kind: "AT+CFUN=1" is only answered, and
        // commands it does not know are refused, as the peers expect.
        if (!sim.set("cfun_restart", "0") || !sim.set("unknown", "error"))
            return bench::fail(kProgram, "the simulator refused its settings");
        if (name == "gammu")
            gateway = gammu_gateway();
        else if (name == "smstools")
            gateway = smstools_gateway();
        else if (name == "kannel")
            gateway = kannel_gateway(sim);
        else
            return usage();
    }
    if (!gateway.start(conf))
        return bench::fail(kProgram, ("cannot start " + name).c_str());
    // Until the start-up dialogue is over the line is busy; then it is quiet.
    sleep_real(3);
    const double scale = quillon::time_scale();

    std::vector<std::string> numbers;
    for (int i = 0; i < count; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "+1555%07d", 1000000 + i);
        numbers.push_back(number);
    }
    sim.clear_sent();
    sim.clear_log();
    const double cpu_before = cpu_seconds(gateway.processes);
    const double started = real_now();

    if (kind == "receive") {
        for (int i = 0; i < count; ++i) {
            modemsim::SmsToModem sms;
            sms.from = numbers[static_cast<size_t>(i)];
            sms.text = "Incoming message " + std::to_string(i + 1) + " for the gateway";
            // A full SIM turns the network away; it tries again, as networks do.
            for (int attempt = 0; attempt < 2000; ++attempt) {
                const auto reply = sim.request("deliver from=" + sms.from + " text=" + sms.text);
                if (reply && reply->find("lost") == std::string::npos)
                    break;
                sleep_real(0.05);
            }
        }
        const bool all = wait_until(120 + count * 2.0, [&] { return gateway.received() >= static_cast<size_t>(count); });
        const double cpu = cpu_seconds(gateway.processes) - cpu_before;
        const size_t got = gateway.received();
        if (!all)
            std::fprintf(stderr, "%s: %s stored %zu of %d\n", kProgram, name.c_str(), got, count);
        std::printf("gateway=%s kind=receive received=%zu expected=%d cpu_ms_per_sms=%.3f peak_kib=%ld\n",
                    name.c_str(), got, count, got ? cpu * 1000 / static_cast<double>(got) : 0.0,
                    peak_kib(gateway.processes));
        return 0;
    }

    // 160 and 3 x 153 characters of the default alphabet: one part, or three
    // in every gateway's way of splitting (ours puts a marker in each part).
    const std::string text =
        kind == "single" ? std::string("Peer benchmark: one single-part SMS for each recipient, sent through the gateway "
                                       "under test to the simulated modem, checked at the network.")
                         : [] {
                               std::string t;
                               while (t.size() < 420)
                                   t += "A long message in three parts, joined again by the receiving side. ";
                               // A gateway may trim a final space from a message file.
                               t.resize(420);
                               t.back() = '.';
                               return t;
                           }();
    const int parts = kind == "single" ? 1 : 3;
    if (!gateway.submit(numbers, text))
        return bench::fail(kProgram, (name + " refused the job").c_str());
    double last_at = started;
    size_t last_seen = 0;
    const size_t expected_parts = static_cast<size_t>(count * parts);
    wait_until(120 + count * parts * 2.0, [&] {
        const std::string sent = sim.status_value("sent");
        const size_t seen = sent.empty() ? 0 : std::stoul(sent);
        if (seen != last_seen) {
            last_seen = seen;
            last_at = real_now();
        }
        return seen >= expected_parts;
    });
    const double cpu = cpu_seconds(gateway.processes) - cpu_before;
    const long peak = peak_kib(gateway.processes);
    const size_t commands = sim.command_log().size();

    size_t correct = 0;
    for (const auto& [number, received] : texts_at_network(sim, gateway.pdu))
        if (received == text)
            ++correct;
    const double floor_ms = 1000.0 * parts * kSendDelay / scale;
    std::printf("gateway=%s kind=%s sent=%zu expected=%d wall_ms_per_sms=%.1f floor_ms_per_sms=%.1f "
                "cpu_ms_per_sms=%.3f peak_kib=%ld commands_per_sms=%.1f parts=%zu\n",
                name.c_str(), kind.c_str(), correct, count, (last_at - started) * 1000 / count, floor_ms,
                cpu * 1000 / count, peak, static_cast<double>(commands) / count, last_seen);
    return 0;
}
