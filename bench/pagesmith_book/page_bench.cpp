// Whole page runs of the address-book and inbox pages: /bin/pagesmith
// started once per page as the web server starts it, against the real
// dispatchd holding 20,000 entries (first, middle and last page) and the
// real vaultd with a full inbox, beside the floor of the same program
// rendering a template without tags. Each figure is the median and the 90th
// percentile of many runs, and the median's distance from the floor.
//
// Run it in a unit (it starts dispatchd and vaultd itself):
//   ninja pagesmith_book_bench_run
// It prints figures only; nothing here passes or fails on a time.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "book_harness.h"
#include "files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 300;
// The first runs warm the caches and make the inbox index.
constexpr int kWarmUp = 10;
constexpr int kBookEntries = 20000;
// Messages of modem 1: the inbox is trimmed once its file reaches 600 KiB,
// which rows like these reach at about this many.
constexpr int kInboxMessages = 6000;

struct Figures {
    double median = 0;
    double p90 = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

double timed_run(const std::string& page, const std::vector<std::string>& arguments, std::size_t* bytes)
{
    const auto t0 = Clock::now();
    *bytes = pagesmith_test::render(page, arguments).size();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool fill_inbox()
{
    sqlite3* db = nullptr;
    if (sqlite3_open("/var/Inbox/Inbox.db", &db) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db, 5000);
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok &&
        sqlite3_prepare_v2(db, "insert into inbox values (1, ?1, ?2, ?3, ?4, '0', 0)", -1, &insert, nullptr) ==
            SQLITE_OK;
    for (int i = 0; ok && i < kInboxMessages; ++i) {
        char number[24], date[16], time[16], text[64];
        std::snprintf(number, sizeof number, "+4477%08d", i);
        std::snprintf(date, sizeof date, "25/%02d/%02d", 1 + i / 500 % 12, 1 + i / 20 % 28);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
        std::snprintf(text, sizeof text, "Message %d <with> \"markup\" & a longer body of text", i);
        sqlite3_bind_text(insert, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, time, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, text, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

int main()
{
    using namespace pagesmith_test;
    quillon::write_file("/var/run/user_id", "id=7\n");
    write_book_file(kBookEntries);
    unit_test::Program dispatchd, vaultd;
    if (!start_dispatchd(dispatchd) || !start_vaultd(vaultd) || !fill_inbox()) {
        std::fprintf(stderr, "pagesmith_book_bench: the daemons or the inbox could not be made ready\n");
        return 1;
    }

    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> arguments;
    };
    const std::string book = write_template("smsPhone.html", "<html>\n~webscript phone_book~\n</html>\n");
    const std::vector<Case> cases = {
        {"empty template (floor)", write_template("empty.html", "<html>\n<p>static</p>\n</html>\n"), {}},
        {"address book, first page", book, {"[null]", "1", "5"}},
        {"address book, middle page", book, {"[null]", "10001", "5"}},
        {"address book, last page", book, {"[null]", "19991", "5"}},
        {"inbox, first page of 6,000", write_template("smsInbox.html", "<html>\n~webscript get_sms_inbox~\n</html>\n"),
            {"1", "1"}},
    };
    // The cases take turns, so that a busy moment of the machine falls on
    // all of them alike.
    std::vector<std::vector<double>> ms(cases.size());
    std::vector<std::size_t> bytes(cases.size());
    for (int i = 0; i < kRuns + kWarmUp; ++i)
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const double elapsed = timed_run(cases[c].page, cases[c].arguments, &bytes[c]);
            if (i >= kWarmUp)
                ms[c].push_back(elapsed);
        }

    std::printf(
        "%-30s %10s %10s %12s %8s\n", "page (whole pagesmith run)", "median ms", "p90 ms", "above floor", "bytes");
    const double floor = figures(ms[0]).median;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Figures f = figures(ms[c]);
        std::printf("%-30s %10.3f %10.3f %12.3f %8zu\n", cases[c].what, f.median, f.p90, f.median - floor, bytes[c]);
    }
    dispatchd.stop(SIGTERM);
    vaultd.stop(SIGTERM);
    return 0;
}
