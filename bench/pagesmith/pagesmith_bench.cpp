// Whole-process cost of one page: pagesmith started, run and ended as the
// web server runs it, for a template of 200 lines with 20 tags (ten answered
// by the configuration service, ten page tags over the unit's files and
// dispatchd's port) against the same 200 lines without tags, which is the
// floor of starting the program at all. Prints the median and 90th
// percentile of each, their difference, and the peak resident memory of a
// page run; asserts nothing. Run it in a unit with its services:
//   ninja pagesmith_bench_run
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "process.h"
#include "sockets.h"

namespace {

constexpr int kWarmUp = 20;
constexpr int kRounds = 300;
constexpr const char* kTagged = "/tmp/adminTools.html";
constexpr const char* kPlain = "/tmp/adminToolsPlain.html";

const char* const kTags[] = {
    "~get hostname~", "~get lan_ip~", "~get lan_mask~", "~get wan1_mode~", "~get http_port~",
    "~get model~", "~get version~", "~get modem_status 1~", "~get modem_signal_cmd 1~", "~get timezone~",
    "~webscript modelno~", "~webscript interfacelist~", "~webscript networklist no_any~",
    "~webscript servicelist~", "~webscript admin_networks allowed~", "~webscript system_info product_version~",
    "~webscript redirect redirectport~", "~webscript http_access~", "~webscript get_csv_file_name~",
    "~webscript group_list 1~",
};

// 200 lines of an ordinary page; every tenth carries a tag (or, for the
// floor, the same line without it).
std::string make_template(bool with_tags)
{
    std::string page;
    for (int line = 0; line < 200; ++line) {
        page += "<tr><td class=\"normal\">Setting " + std::to_string(line) + "</td><td class=\"normal\">";
        if (line % 10 == 0 && with_tags)
            page += kTags[line / 10];
        page += "</td></tr>\n";
    }
    return page;
}

struct Run {
    double microseconds;
    long max_rss_kib;
};

Run run_page(const char* path)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            _exit(126);
        execl("/bin/pagesmith", "pagesmith", path, "7", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::micro>(end - start).count(), usage.ru_maxrss};
}

struct Figures {
    double median, p90;
    long max_rss_kib;
};

Figures measure(const char* path)
{
    for (int i = 0; i < kWarmUp; ++i)
        run_page(path);
    std::vector<double> times;
    long rss = 0;
    for (int i = 0; i < kRounds; ++i) {
        const Run r = run_page(path);
        times.push_back(r.microseconds);
        rss = std::max(rss, r.max_rss_kib);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10], rss};
}

bool wait_for_dispatchd()
{
    quillon::UdpDatagram probe;
    if (!probe.open())
        return false;
    for (int i = 0; i < 200; ++i) {
        probe.send_to(20205, "2");
        probe.send_to(20205, "xx");
        char reply[64];
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(probe.fd(), &readable);
        timeval wait{0, 50000};
        if (select(probe.fd() + 1, &readable, nullptr, nullptr, &wait) == 1 && probe.receive(reply, sizeof reply) >= 0)
            return true;
    }
    return false;
}

} // namespace

int main()
{
    if (!quillon::write_file(kTagged, make_template(true)) || !quillon::write_file(kPlain, make_template(false))) {
        std::fputs("pagesmith_bench: cannot write the templates (run it in a unit)\n", stderr);
        return 1;
    }
    const pid_t dispatchd = quillon::start_program({"/bin/dispatchd"}, quillon::discard_output());
    if (dispatchd < 0 || !wait_for_dispatchd()) {
        std::fputs("pagesmith_bench: dispatchd does not answer\n", stderr);
        return 1;
    }

    const Figures floor = measure(kPlain);
    const Figures tagged = measure(kTagged);
    std::printf("pagesmith, one page of 200 lines, %d runs each\n", kRounds);
    std::printf("  without tags (floor): median %7.0f us, p90 %7.0f us\n", floor.median, floor.p90);
    std::printf("  with 20 tags:         median %7.0f us, p90 %7.0f us\n", tagged.median, tagged.p90);
    std::printf("  cost of the tags:     median %7.0f us (target: within 2000 us)\n", tagged.median - floor.median);
    std::printf("  peak memory of a run: %ld KiB (target: below 6144 KiB)\n",
                std::max(floor.max_rss_kib, tagged.max_rss_kib));

    kill(dispatchd, SIGTERM);
    waitpid(dispatchd, nullptr, 0);
    return 0;
}
