// The send interface under load: 2,000 messages sent through
// POST /api/v1/messages by 8 clients at once, through lighttpd and
// webgate-api to dispatchd, which queues them while the modem works through
// the first ones. Against it, the floor: the same requests written as
// request files and sent by 8 clients straight to dispatchd's port.
//
// The interface gets 64 requests of warm-up first, so that each of its
// processes has made its one slow password check before the clock starts.
//
// Prints accepted requests per second of both and the latency to the 202
// answer (median, 95th and 99th percentile, maximum). Asserts nothing.
//
//   UNIT_TIME_SCALE=50 unit-sandbox --services -- webgate_api_bench MODEMSIM [MESSAGES]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "credentials.h"
#include "files.h"
#include "http_connection.h"
#include "modemsim_client.h"
#include "peers.h"
#include "process.h"
#include "programs.h"
#include "send_bench.h"
#include "waiting.h"
#include "web_server.h"

namespace {

constexpr const char* kProgram = "webgate_api_bench";
constexpr int kClients = 8;
constexpr int kWarmUp = 64;
constexpr const char* kOwnNumber = "+15550009999";
constexpr const char* kText = "benchmark message";

double real_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, what);
    return 1;
}

struct Run {
    double seconds = 0;
    int accepted = 0;
    std::vector<double> latencies_ms;
};

// `messages` requests from kClients threads; `one` sends request number i
// and gives its latency in milliseconds, or a negative value when refused.
template <typename Client, typename MakeClient, typename Send>
Run run_clients(int messages, MakeClient make_client, Send one)
{
    Run run;
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> next{0};
    std::atomic<int> accepted{0};
    const double start = real_now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            Client client = make_client();
            for (int i; (i = next.fetch_add(1)) < messages;) {
                const double ms = one(client, i);
                if (ms >= 0) {
                    latencies[static_cast<std::size_t>(c)].push_back(ms);
                    ++accepted;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    run.seconds = real_now() - start;
    run.accepted = accepted.load();
    for (const auto& l : latencies)
        run.latencies_ms.insert(run.latencies_ms.end(), l.begin(), l.end());
    std::sort(run.latencies_ms.begin(), run.latencies_ms.end());
    return run;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[at];
}

void print_run(const char* what, const Run& run)
{
    std::printf("%-34s %5d accepted in %6.2f s: %8.1f requests/s; latency ms p50 %.2f p95 %.2f p99 %.2f max %.2f\n",
                what, run.accepted, run.seconds, run.accepted / run.seconds, percentile(run.latencies_ms, 0.5),
                percentile(run.latencies_ms, 0.95), percentile(run.latencies_ms, 0.99),
                run.latencies_ms.empty() ? 0 : run.latencies_ms.back());
}

// A request file in the text form, as the interface writes it.
std::string request_form()
{
    const std::string text = kText;
    return std::string("bench)|(0)|(") + std::to_string(text.size()) + ")|(" + text +
           ")|(NUMBER:10:+200000^|^)|(NAME:0:)|(GROUP:0:";
}

struct NoClient {};

// The CPU seconds used so far by every process of the unit named `name`.
double cpu_of(const std::string& name)
{
    double total = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    while (dirent* entry = ::readdir(proc)) {
        std::string comm;
        if (quillon::read_file(std::string("/proc/") + entry->d_name + "/comm", comm) && comm == name + "\n")
            total += bench::process_cpu(static_cast<pid_t>(std::atoi(entry->d_name))).total();
    }
    ::closedir(proc);
    return total;
}

struct CpuUse {
    double dispatchd = 0, web_server = 0, interface = 0;
};

CpuUse cpu_now() { return {cpu_of("dispatchd"), cpu_of("lighttpd"), cpu_of("webgate-api")}; }

void print_cpu(const char* what, const CpuUse& before, const CpuUse& after, int messages)
{
    auto per = [&](double a, double b) { return (b - a) * 1e6 / messages; };
    std::printf("%-34s CPU us per request: dispatchd %.0f, lighttpd %.0f, webgate-api %.0f\n", what,
                per(before.dispatchd, after.dispatchd), per(before.web_server, after.web_server),
                per(before.interface, after.interface));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("usage: webgate_api_bench MODEMSIM [MESSAGES]");
    const int messages = argc > 2 ? std::atoi(argv[2]) : 2000;

    modemsim::Simulator simulator;
    unit_test::Program dispatchd;
    unit_test::Program web;
    if (!quillon::write_file("/var/config/mdm0_initstrings",
                             std::string("status=enable\nsim_number=") + kOwnNumber + "\nsignal_strength_cmd=AT+CSQ\n"))
        return fail("cannot write the modem settings");
    if (!simulator.start(argv[1], "/dev/ttyS0", "/var/run/modemsim.ctl", {"--own-number", kOwnNumber}))
        return fail("the simulator did not start");
    if (!dispatchd.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr"))
        return fail("dispatchd did not start");
    // The modem is up once its time-settings message has set the clock.
    if (!unit_test::wait_until([] { return quillon::file_exists("/var/run/unit-date-calls"); }, 120))
        return fail("the modem did not come up");
    if (!webgate::set_sms_user_password("bench", "bench-pass"))
        return fail("cannot make the user");
    if (!api_test::start_web_server(web))
        return fail("the web server did not start");

    // The floor: dispatchd queueing the requests sent to it directly.
    const std::string form = request_form();
    const CpuUse cpu_start = cpu_now();
    const Run direct = run_clients<NoClient>(messages, [] { return NoClient{}; }, [&](NoClient&, int i) {
        // Message id 0: their results never touch the interface's status records.
        const std::string path = "/var/tmp/benchdirect" + std::to_string(i) + "-0-0-2";
        const double t0 = real_now();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return -1.0;
        const bool written = quillon::write_all(fd, form.data(), form.size());
        ::close(fd);
        if (!written)
            return -1.0;
        const auto reply = webgate::dispatchd_request("send-sms api " + path);
        return reply ? (real_now() - t0) * 1000 : -1.0;
    });
    const CpuUse cpu_direct = cpu_now();
    webgate::dispatchd_request("sms-jobs-cancel 0");

    const std::string auth = unit_test::basic_authorization("bench", "bench-pass");
    const std::string body = R"({"to":["+200000"],"text":")" + std::string(kText) + "\"}";
    using Http = std::unique_ptr<unit_test::HttpConnection>;
    auto make_http = [] { return std::make_unique<unit_test::HttpConnection>(api_test::kWebPort); };
    auto post = [&](Http& client, int) {
        const double t0 = real_now();
        const auto reply = client->request("POST", "/api/v1/messages", {auth, "Content-Type: application/json"}, body);
        return reply && reply->status == 202 ? (real_now() - t0) * 1000 : -1.0;
    };
    // Each interface process checks the password once with the slow hash;
    // the timed run measures the steady state after that.
    const Run warm_up = run_clients<Http>(kWarmUp, make_http, post);
    webgate::dispatchd_request("sms-jobs-cancel 0");
    const CpuUse cpu_warm = cpu_now();
    const Run api = run_clients<Http>(messages, make_http, post);
    const CpuUse cpu_api = cpu_now();
    webgate::dispatchd_request("sms-jobs-cancel 0");

    std::printf("%d messages, %d clients\n", messages, kClients);
    print_run("dispatchd directly (the floor)", direct);
    print_run("POST /api/v1/messages", api);
    print_cpu("dispatchd directly (the floor)", cpu_start, cpu_direct, messages);
    print_cpu("POST /api/v1/messages", cpu_warm, cpu_api, messages);
    std::printf("warm-up: %d requests before the timed run, the slowest %.2f ms (first password checks)\n",
                warm_up.accepted, warm_up.latencies_ms.empty() ? 0 : warm_up.latencies_ms.back());
    std::printf("interface rate / floor rate: %.2f (target at least 0.5)\n",
                (api.accepted / api.seconds) / (direct.accepted / direct.seconds));
    web.stop();
    dispatchd.stop();
    quillon::signal_processes_named("modemd", SIGKILL);
    simulator.stop();
    return 0;
}
