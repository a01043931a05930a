// The web front's cost: the address-book page of a 20,000-entry book and
// the send form, fetched through the unit's web server (lighttpd, webgate,
// pagesmith) and rendered by pagesmith run alone with the same template and
// arguments. The difference of the medians is what the adapter and the web
// server add. Then pages per second with 8 clients fetching side by side.
//
// Run it in a unit (it starts dispatchd and vaultd itself):
//   ninja webgate_bench_run
// It prints figures only; nothing here passes or fails on a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "book_harness.h"
#include "http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 200;
constexpr int kWarmUp = 10;
constexpr int kBookEntries = 20000;
constexpr int kClients = 8;
constexpr int kRequestsPerClient = 100;

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double p90(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() * 9 / 10];
}

template <typename F>
double timed(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main()
{
    using namespace pagesmith_test;
    using namespace webgate_test;
    write_book_file(kBookEntries);
    unit_test::Program dispatchd, vaultd;
    if (!start_dispatchd(dispatchd) || !start_vaultd(vaultd)) {
        std::fprintf(stderr, "webgate_bench: the daemons could not be made ready\n");
        return 1;
    }
    const auto login = web_log_in("admin", admin_password());
    if (!login) {
        std::fprintf(stderr, "webgate_bench: cannot log in to the unit's web server\n");
        return 1;
    }

    struct Case {
        const char* what;
        std::string target;                  // through the web server
        std::string page;                    // pagesmith alone
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"address book, first page", "/smsPhone.html?" + login->id + "&[null]&1&5", "/var/www/smsPhone.html",
            {"[null]", "1", "5"}},
        {"address book, middle page", "/smsPhone.html?" + login->id + "&[null]&10001&5", "/var/www/smsPhone.html",
            {"[null]", "10001", "5"}},
        {"send form", "/smsSend.html", "/var/www/smsSend.html", {}},
    };

    std::printf("%-28s %12s %12s %12s %12s %10s\n", "page", "web med ms", "web p90 ms", "alone med ms",
        "added ms", "bytes");
    for (const auto& c : cases) {
        std::vector<double> web, alone;
        std::size_t bytes = 0;
        bool failed = false;
        for (int i = 0; i < kRuns + kWarmUp; ++i) {
            const double w = timed([&] {
                const auto answer = http_request("GET", c.target, login->cookie_header);
                failed = failed || !answer || answer->status != 200;
                if (answer)
                    bytes = answer->body.size();
            });
            const std::string session = login->id;
            const double a = timed([&] { render(c.page, c.arguments, session); });
            if (i >= kWarmUp) {
                web.push_back(w);
                alone.push_back(a);
            }
        }
        if (failed)
            std::printf("%-28s  (some requests failed)\n", c.what);
        std::printf("%-28s %12.3f %12.3f %12.3f %12.3f %10zu\n", c.what, median(web), p90(web), median(alone),
            median(web) - median(alone), bytes);
    }

    std::printf("\n%-28s %12s %12s\n", "8 clients side by side", "pages/s", "failed");
    for (const auto& c : cases) {
        std::atomic<int> failures{0};
        std::vector<std::thread> clients;
        const auto t0 = Clock::now();
        for (int k = 0; k < kClients; ++k)
            clients.emplace_back([&] {
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    const auto answer = http_request("GET", c.target, login->cookie_header);
                    if (!answer || answer->status != 200)
                        ++failures;
                }
            });
        for (auto& t : clients)
            t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%-28s %12.1f %12d\n", c.what, kClients * kRequestsPerClient / seconds, failures.load());
    }
    dispatchd.stop(SIGTERM);
    vaultd.stop(SIGTERM);
    return 0;
}
