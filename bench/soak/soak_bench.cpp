// The gateway held under a mixed load for a long time at scaled time: send
// requests through dispatchd's administration port, incoming SMS delivered
// by the modem simulator, address book and group commands, garbage
// datagrams at every socket of the daemons, and page runs of /bin/pagesmith.
//
// Every minute it prints each daemon's resident memory (VmRSS), its open
// descriptors and the reply latency of the administration port; at the end
// the growth after the first minute, whether a daemon was restarted (its pid
// changed or it is gone) and how many requests went unanswered. Ends
// non-zero only when the unit could not be brought up or a daemon ended.
//
//   UNIT_TIME_SCALE=60 unit-sandbox --services -- soak_bench MODEMSIM [--minutes N]
//   (SOAK_MINUTES=N in the environment instead of --minutes)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "admin_client.h"
#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "modemsim_client.h"
#include "process.h"
#include "programs.h"
#include "send_bench.h"
#include "send_requests.h"
#include "waiting.h"
#include "sockets.h"

namespace {

constexpr const char* kProgram = "soak_bench";
constexpr const char* kOwnNumber = "+15550009999";
constexpr const char* kControl = "/var/run/modemsim.ctl";
constexpr const char* kDateCalls = "/var/run/unit-date-calls";
constexpr const char* kPagePath = "/var/tmp/statsSendlog.html";
// Real seconds a request may take before it counts as unanswered.
constexpr double kReplySeconds = 10;

// The daemons watched; courier only when something started it.
const std::vector<std::string> kDaemons = {"dispatchd", "modemd", "vaultd", "courier"};

// The sockets that take outside datagrams: modemd's records to dispatchd,
// dispatchd's hand-off to vaultd and vaultd's request sockets.
const std::vector<std::string> kUnixSockets = {"/var/run/UNIXSOCKET", "/var/run/INBOXSQL_SMS",
                                               "/var/run/INBOXSQL_HTML_CM", "/var/run/SQL_RECVAPI"};

double real_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    pid_t pid = -1;
    long rss_kb = -1;
    long fds = -1;
};

Sample sample_of(const std::string& name)
{
    Sample s;
    s.pid = bench::process_named(name);
    if (s.pid < 0)
        return s;
    const std::string dir = "/proc/" + std::to_string(s.pid);
    std::string status;
    if (quillon::read_file(dir + "/status", status)) {
        const auto at = status.find("VmRSS:");
        if (at != std::string::npos)
            s.rss_kb = std::strtol(status.c_str() + at + 6, nullptr, 10);
    }
    if (DIR* fds = opendir((dir + "/fd").c_str())) {
        s.fds = 0;
        while (dirent* entry = readdir(fds))
            if (entry->d_name[0] != '.')
                ++s.fds;
        closedir(fds);
    }
    return s;
}

double growth(long first, long last)
{
    return first > 0 ? 100.0 * static_cast<double>(last - first) / static_cast<double>(first) : 0;
}

// What went out and what came back, over the whole run.
struct Counts {
    int admin_sent = 0;
    int admin_unanswered = 0;
    int book_errors = 0;
    int requests_sent = 0;
    int requests_refused = 0;
    int pages_run = 0;
    int pages_failed = 0;
    int sms_delivered = 0;
    int garbage = 0;
};

// Reply latencies of the administration port within one minute.
struct Latency {
    std::vector<double> ms;
    void clear() { ms.clear(); }
    double mean() const
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

class Soak {
public:
    explicit Soak(double scale) : scale_(scale) { garbage_udp_.open(); garbage_unix_.open(); }

    // One administration request; its reply, or nothing after the time-out.
    std::optional<std::string> admin(const std::string& command, bool timed = true)
    {
        ++counts_.admin_sent;
        const double start = real_now();
        auto reply = client_.request(command, kReplySeconds);
        if (!reply) {
            ++counts_.admin_unanswered;
            return reply;
        }
        if (timed)
            latency_.ms.push_back((real_now() - start) * 1000);
        return reply;
    }

    // The book and group commands of one step; every entry made is removed
    // again a few steps later, so the stores stay the same size.
    void book_step(int step)
    {
        const auto reply = book_command(step);
        if (reply && reply->starts_with("ERROR"))
            ++counts_.book_errors;
    }

    std::optional<std::string> book_command(int step)
    {
        const int n = step / 6 % 1000;
        const std::string name = "Soak" + std::to_string(n);
        const std::string number = "+1666" + std::to_string(1000000 + n);
        const std::string group = "soakgroup" + std::to_string(n);
        switch (step % 6) {
        case 0: return admin("add-sms phone_book " + name + "^|^" + number + "^|^soak^|^");
        case 1: return admin("add-sms groups " + group + "^|^" + name + "^|^" + number + "^|^");
        case 2: return admin("get-sms group " + group + "^|^1^|^");
        case 3:
            return admin("edit-sms phone_book " + name + "^|^" + number + "^|^" + name + "^|^" + number + "^|^e^|^");
        case 4: return admin("del-sms groups " + group + "^|^");
        default: return admin("del-sms phone_book " + name + "^|^" + number + "^|^");
        }
    }

    void send_request(int n)
    {
        const std::string path = "/tmp/soak" + std::to_string(n) + "-0-2";
        const std::string number = "+1777" + std::to_string(1000000 + n % 1000000);
        if (!quillon::write_file(path, unit_test::text_form("admin", 0, "Soak message " + std::to_string(n),
                                                            number + "^|^", "", "")))
            return;
        ++counts_.requests_sent;
        const auto reply = admin("send-sms " + path, false);
        if (reply && !reply->empty() && *reply != "OK")
            ++counts_.requests_refused;
    }

    void deliver_sms(int n)
    {
        modemsim::SmsToModem sms;
        sms.from = "+1888" + std::to_string(1000000 + n % 1000000);
        sms.text = "incoming " + std::to_string(n);
        if (simulator_.deliver(sms))
            ++counts_.sms_delivered;
    }

    // Random bytes: a datagram of no framing at the administration port and
    // one at one of the UNIX sockets, in turn.
    void garbage(int n)
    {
        std::uniform_int_distribution<int> length(0, 1500);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string bytes(static_cast<std::size_t>(length(random_)), '\0');
        for (char& c : bytes)
            c = static_cast<char>(byte(random_));
        // A length datagram followed by garbage of another length, now and then.
        if (n % 5 == 0)
            garbage_udp_.send_to(unit_test::kAdminPort, unit_test::length_datagram(bytes.size() + 7));
        garbage_udp_.send_to(unit_test::kAdminPort, bytes);
        garbage_unix_.send_to(kUnixSockets[static_cast<std::size_t>(n) % kUnixSockets.size()], bytes);
        counts_.garbage += 2;
        // Replies to garbage are not read by anyone: drop them.
        char sink[2048];
        while (quillon::wait_readable(garbage_udp_.fd(), 0) == 1 && garbage_udp_.receive(sink, sizeof sink) >= 0) {
        }
    }

    void run_page(int n)
    {
        ++counts_.pages_run;
        const auto page = quillon::read_program_output({"/bin/pagesmith", kPagePath, std::to_string(n % 4 + 1)},
                                                       1 << 20, kReplySeconds * 2 * scale_);
        if (!page || page->find("end of page") == std::string::npos)
            ++counts_.pages_failed;
    }

    Counts& counts() { return counts_; }
    Latency& latency() { return latency_; }
    modemsim::Client& simulator() { return simulator_; }

private:
    double scale_;
    unit_test::AdminClient client_;
    modemsim::Client simulator_{kControl};
    quillon::UdpDatagram garbage_udp_;
    quillon::UnixDatagram garbage_unix_;
    std::mt19937 random_{20205};
    Counts counts_;
    Latency latency_;
};

std::size_t network_count(const modemsim::Client& simulator)
{
    const std::string count = simulator.status_value("sent");
    return count.empty() ? 0 : std::stoul(count);
}

void print_minute(int minute, const std::map<std::string, Sample>& samples, const Latency& latency)
{
    std::printf("minute %3d:", minute);
    for (const auto& [name, s] : samples)
        std::printf("  %s rss %ld kB fd %ld", name.c_str(), s.rss_kb, s.fds);
    std::printf("  | admin latency mean %.2f ms max %.2f ms (%zu replies)\n", latency.mean(), latency.max(),
                latency.ms.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODEMSIM [--minutes N]\n", kProgram);
        return 1;
    }
    // --minutes, else SOAK_MINUTES from the environment, else half an hour.
    const char* from_environment = std::getenv("SOAK_MINUTES");
    int minutes = from_environment != nullptr ? std::atoi(from_environment) : 30;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atoi(argv[i + 1]);
    if (minutes < 2)
        return bench::fail(kProgram, "--minutes needs at least 2");
    const double scale = quillon::time_scale();

    // The gateway as the end-to-end tests bring it up: the modem's own
    // number set, so the start-up time message comes back and sets the clock.
    if (!quillon::write_file("/var/config/mdm0_initstrings", std::string("status=enable\nsim_number=") + kOwnNumber +
                                                                  "\nsignal_strength_cmd=AT+CSQ\n"))
        return bench::fail(kProgram, "cannot write the modem settings");
    modemsim::Simulator simulator;
    if (!simulator.start(argv[1], "/dev/ttyS0", kControl, {"--own-number", kOwnNumber}))
        return bench::fail(kProgram, "the simulator did not come up");
    unit_test::Program vaultd;
    unit_test::Program dispatchd;
    if (!vaultd.start({"/bin/vaultd"}, "/var/log/vaultd.stderr") ||
        !unit_test::wait_for_path("/var/run/SQL_RECVAPI", 30) ||
        !unit_test::wait_for_path("/var/run/INBOXSQL_SMS", 30))
        return bench::fail(kProgram, "vaultd did not come up");
    if (!dispatchd.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr") ||
        !unit_test::wait_for_admin_port(30))
        return bench::fail(kProgram, "dispatchd did not come up");
    const bool modem_up = unit_test::wait_until(
        [] {
            std::string calls;
            return quillon::read_file(kDateCalls, calls) && !calls.empty();
        },
        120);
    if (!modem_up)
        return bench::fail(kProgram, "the modem did not come up");
    if (!quillon::write_file(kPagePath, "<p>~get hostname~ with ~webscript modelno~ modem(s)</p>\n"
                                        "<pre>~webscript logs smssent~</pre>\n<p>~webscript system_info uptime~</p>\n"
                                        "end of page\n"))
        return bench::fail(kProgram, "cannot write the page template");

    Soak soak(scale);
    std::printf("soak: %d minutes at time scale %g (%.1f system hours)\n", minutes, scale, minutes * scale / 60);
    const std::size_t network_before = network_count(soak.simulator());
    std::map<std::string, Sample> first;     // at the end of minute 1
    std::map<std::string, Sample> start;     // when the load began
    std::map<std::string, Sample> last;
    for (const std::string& name : kDaemons)
        if (const Sample s = sample_of(name); s.pid > 0)
            start[name] = s;

    // Each tick is a quarter of a real second; the load is spread over it.
    const double began = real_now();
    int tick = 0;
    int minute = 0;
    while (minute < minutes) {
        const double tick_at = began + tick * 0.25;
        if (tick % 4 == 0) {
            soak.admin("get-sms total-entries phone_book^|^");
            soak.book_step(tick / 4);
        }
        if (tick % 8 == 1)
            soak.send_request(tick / 8);
        if (tick % 12 == 2)
            soak.deliver_sms(tick / 12);
        if (tick % 8 == 5)
            soak.run_page(tick / 8);
        soak.garbage(tick);
        ++tick;
        const double wait = tick_at + 0.25 - real_now();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));

        if (real_now() - began >= (minute + 1) * 60.0) {
            ++minute;
            std::map<std::string, Sample> now;
            for (const auto& [name, s] : start)
                now[name] = sample_of(name);
            for (const std::string& name : kDaemons)
                if (!start.contains(name))
                    if (const Sample s = sample_of(name); s.pid > 0)
                        start[name] = now[name] = s;
            print_minute(minute, now, soak.latency());
            soak.latency().clear();
            if (minute == 1)
                first = now;
            last = now;
        }
    }

    // What is still queued goes out before the network is counted.
    Counts& counts = soak.counts();
    const double drain_deadline = real_now() + 60;
    while (network_count(soak.simulator()) - network_before < static_cast<std::size_t>(counts.requests_sent) &&
           real_now() < drain_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t at_network = network_count(soak.simulator()) - network_before;

    std::printf("growth after the first minute (target below 1%%):\n");
    bool restarted = false;
    for (const auto& [name, s] : start) {
        const Sample& a = first.contains(name) ? first[name] : s;
        const Sample& b = last[name];
        const bool same = b.pid == s.pid;
        restarted = restarted || !same;
        std::printf("  %-10s rss %ld -> %ld kB (%+.2f%%), fd %ld -> %ld (%+.2f%%), pid %d -> %d%s\n", name.c_str(),
                    a.rss_kb, b.rss_kb, growth(a.rss_kb, b.rss_kb), a.fds, b.fds, growth(a.fds, b.fds), s.pid,
                    b.pid, same ? "" : "  RESTARTED OR GONE");
    }
    std::printf("daemons restarted: %s\n", restarted ? "yes" : "none");
    std::printf("administration requests unanswered: %d of %d\n", counts.admin_unanswered, counts.admin_sent);
    std::printf("book and group commands answered with an error: %d\n", counts.book_errors);
    // vaultd's count of modem 1's stored messages: the first big-endian slot.
    std::string inbox;
    quillon::read_file("/var/run/inbox_count", inbox);
    const long stored =
        inbox.size() >= 4 ? quillon::get_be32s(reinterpret_cast<const unsigned char*>(inbox.data())) : -1;
    std::printf("send requests: %d, refused %d, SMS at the network %zu\n",
                counts.requests_sent, counts.requests_refused, at_network);
    std::printf("incoming SMS delivered by the simulator: %d, in vaultd's inbox %ld (the start-up message "
                "included)\n",
                counts.sms_delivered, stored);
    std::printf("page runs: %d, failed or cut %d\n", counts.pages_run, counts.pages_failed);
    std::printf("garbage datagrams: %d\n", counts.garbage);

    dispatchd.stop();
    quillon::signal_processes_named("modemd", SIGTERM);
    quillon::signal_processes_named("courier", SIGTERM);
    vaultd.stop();
    simulator.stop();
    return restarted ? 1 : 0;
}
