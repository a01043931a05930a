// Whole pagesmith runs, as the web server makes them, for the two heaviest
// pages of the trigger and statistics set: the broadcast-trigger list with
// 100 triggers and the statistics page, each beside a template with no tag
// (the floor of starting the program at all). dispatchd runs in the unit and
// answers the pages' commands; no modem process is in the pid table, so the
// statistics page skips its wait for fresh modem figures.
//
// Prints the median and 90th percentile of each page and how far each lies
// above the floor; asserts nothing. Run it in a unit:
//   ninja pagesmith_pages_bench_run
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "byteorder.h"
#include "files.h"
#include "process.h"

namespace {

constexpr int kWarmUp = 20;
constexpr int kRounds = 300;

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_ms = 0;
    double p90_ms = 0;
};

std::string record(const std::vector<std::string>& fields)
{
    std::string body = "^|^";
    for (const auto& f : fields)
        body += f + "^|^";
    return std::to_string(body.size()) + body;
}

bool prepare_unit()
{
    std::string triggers;
    for (int i = 1; i <= 100; ++i)
        triggers += record({"enc=" + std::to_string(i % 4), std::to_string(1 + i % 3), "0054" + std::to_string(1000 + i),
                            "00480065006c006c006f0020" + std::to_string(1000 + i), "Staff]|[Sales]|[", "YES",
                            "Ann]|[+15550001]|[Bob]|[+15550002]|["});
    std::string be;
    for (int v : {42, 0, 0, 0, 0, 0, 0, 0})
        quillon::append_be32(be, static_cast<std::uint32_t>(v));
    std::string trig;
    quillon::append_be32(trig, 3);
    quillon::append_be32(trig, 4);
    return quillon::write_file("/var/config/trigger_broadcast", triggers) &&
           quillon::write_file("/var/run/user_id", "id=7\n") &&
           quillon::write_file("/var/run/modemd_pid_file", std::string(152, '\0')) &&
           quillon::write_file("/var/run/sms_stats_modem0",
                               "sigVal=21\nsmsCount=120\nsend_rate=4\nrecv_rate=2\nsim_status=Enabled\n") &&
           quillon::write_file("/var/run/inbox_count", be) && quillon::write_file("/var/run/trig_stat", trig) &&
           quillon::write_file("/var/run/outbox_count", "120") &&
           quillon::write_file("/var/run/job_stats_file", "0\n0\n0\n0\n0\n31") &&
           quillon::write_file("/var/tmp/bench_empty.html", "<html><body>\n</body></html>\n") &&
           quillon::write_file("/var/tmp/trigSms.html", "<html><body>\n~webscript sms_trigger_list~\n</body></html>\n") &&
           quillon::write_file("/var/tmp/statsQuillon.html",
                               "<html><body>\n~webscript get_sms_stats~\n</body></html>\n");
}

Figures measure(const std::vector<std::string>& argv)
{
    quillon::SpawnOptions options;
    options.output = "/dev/null";
    for (int i = 0; i < kWarmUp; ++i)
        quillon::run_program(argv, options);
    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        const int status = quillon::run_program(argv, options);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (status != 0) {
            std::fprintf(stderr, "%s ended with %d\n", argv[1].c_str(), status);
            return {};
        }
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

bool wait_for_dispatchd()
{
    for (int i = 0; i < 200; ++i) {
        std::string udp;
        quillon::read_file("/proc/net/udp", udp);
        if (udp.find(":4EED ") != std::string::npos) // port 20205
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

int main()
{
    const pid_t dispatchd = quillon::start_program({"/bin/dispatchd"}, quillon::discard_output());
    if (dispatchd < 0 || !wait_for_dispatchd()) {
        std::fprintf(stderr, "dispatchd did not come up\n");
        return 1;
    }
    if (!prepare_unit()) {
        std::fprintf(stderr, "cannot prepare the unit's files\n");
        return 1;
    }
    const Figures floor = measure({"/bin/pagesmith", "/var/tmp/bench_empty.html"});
    const Figures list = measure({"/bin/pagesmith", "/var/tmp/trigSms.html", "96"});
    const Figures stats = measure({"/bin/pagesmith", "/var/tmp/statsQuillon.html", "1"});
    kill(dispatchd, SIGTERM);
    waitpid(dispatchd, nullptr, 0);

    std::printf("whole pagesmith runs, %d each (ms)          median    p90   median above floor\n", kRounds);
    std::printf("empty template (floor)                      %6.3f  %6.3f\n", floor.median_ms, floor.p90_ms);
    std::printf("sms_trigger_list, 100 broadcast triggers    %6.3f  %6.3f  %6.3f\n", list.median_ms, list.p90_ms,
                list.median_ms - floor.median_ms);
    std::printf("get_sms_stats, no modem wait                %6.3f  %6.3f  %6.3f\n", stats.median_ms, stats.p90_ms,
                stats.median_ms - floor.median_ms);
    std::printf("target: each page within 3 ms of the floor\n");
    return 0;
}
