// dispatchd's address book over the real protocol and files, with a book of
// 20,000 entries and 50 groups holding 20,000 memberships: round trips of
// adds, pages and searches against the protocol's floor, save, load at
// start-up, sort, a 20,000-line CSV import and the resident memory.
//
// Run it in a unit (it starts /bin/dispatchd itself):
//   ninja dispatchd_book_bench_run
// It prints figures only; nothing here passes or fails on a time.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "admin_client.h"
#include "files.h"
#include "programs.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in order. With an even count
// it gives the upper of the two middle values: for the four sorts that is the third smallest. An
// empty vector gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The index is p times the count, cut to a whole number: 0.95 of 20,000 adds reads element 19000
// of the sorted copy. The cap at the last element keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One object serves the whole run: main pairs each start() with a stop() before starting again, so
// two daemons never compete for the port.
struct Daemon {
    unit_test::Program program;

    // Starts dispatchd; the time until its port answers, in ms (-1: never).
    double start()
    {
        // The clock starts before the process does, so the figure includes launching the program
        // as well as its own initialisation.
        auto t0 = Clock::now();
        if (!program.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr"))
            return -1;
        // A bare "get-sms" carries no arguments, and the exact error text in reply shows that the
        // daemon is already parsing requests. Other replies, or none, lead to another try until 20
        // seconds have passed.
        while (ms_since(t0) < 20000) {
            if (unit_test::admin_request("get-sms", 0.02) == std::string("Invalid String to Parse"))
                return ms_since(t0);
        }
        return -1;
    }
    void stop() { program.stop(SIGTERM); }
};

// Finds the VmRSS line of the process's status file; atol skips the blanks after the six-character
// label and stops before the unit. Gives -1 when the file or the line is absent.
long resident_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The index picks the first name by its last digit and the letter by its tens, and is itself
// appended, which keeps names distinct: 137 gives "hana N137".
std::string name_of(int i)
{
    // Names spread over the alphabet in both letter cases, like a real book.
    static const char* first[] = {"Anna", "bob", "Carl", "dora", "Emil", "fay", "Gus", "hana", "Ivo", "jo"};
    return std::string(first[i % 10]) + " " + static_cast<char>('A' + (i / 10) % 26) + std::to_string(i);
}
// The remainder applies to i * 37 only and changes nothing below 20,000 entries, so the digits are
// 10000000 + 38 * i: distinct for each entry, and "+447910000038" for entry 1.
std::string number_of(int i) { return "+4479" + std::to_string(10000000 + i * 37 % 9000000 + i); }
// Every twentieth entry gets a two-line text, which puts line breaks through the protocol and the
// book file. Of the rest, multiples of 3 stay empty; 60 is a multiple of both and gets two lines.
std::string description_of(int i)
{
    if (i % 20 == 0)
        return "first line\nsecond line of entry " + std::to_string(i);
    return i % 3 ? "customer " + std::to_string(i) : "";
}

class Bench {
public:
    // A missing reply becomes a text of its own, so it fails the comparisons with "SUCCESS" and
    // shows up in printed counts.
    std::string send(const std::string& command)
    {
        auto reply = client_.request(command, 30);
        return reply ? *reply : "<no reply>";
    }
    // The time is taken before the reply is copied out, so asking for the reply adds nothing to
    // the figure.
    double timed(const std::string& command, std::string* reply = nullptr)
    {
        auto t0 = Clock::now();
        std::string r = send(command);
        double ms = ms_since(t0);
        if (reply)
            *reply = r;
        return ms;
    }
    double floor_ms(int rounds)
    {
        std::vector<double> t;
        for (int i = 0; i < rounds; ++i)
            t.push_back(timed("get-sms total-entries phone_book^|^"));
        return median(t);
    }

private:
    unit_test::AdminClient client_;
};

// The target is only printed beside the value, never compared with it, and appears only when
// target_unit is given.
void figure(const char* what, double value, const char* unit, double target = 0, const char* target_unit = nullptr)
{
    if (target_unit)
        std::printf("%-52s %10.3f %s   (target below %.0f %s)\n", what, value, unit, target, target_unit);
    else
        std::printf("%-52s %10.3f %s\n", what, value, unit);
}

} // namespace

int main()
{
    constexpr int kEntries = 20000;
    constexpr int kGroups = 50;
    Daemon daemon;
    if (daemon.start() < 0) {
        std::fprintf(stderr, "dispatchd did not answer\n");
        return 1;
    }
    Bench b;
    const double floor0 = b.floor_ms(2000);
    figure("floor: get-sms total-entries, empty book (median)", floor0, "ms");

    // The groups are added before the entries that name them; i % kGroups then spreads 20,000
    // entries evenly, 400 to a group.
    for (int g = 0; g < kGroups; ++g)
        b.send("add-sms groups group" + std::to_string(g) + "^|^");

    std::vector<double> adds;
    adds.reserve(kEntries);
    int failures = 0;
    for (int i = 0; i < kEntries; ++i) {
        std::string reply;
        adds.push_back(b.timed("add-sms phone_book " + name_of(i) + "^|^" + number_of(i) + "^|^" + description_of(i) +
                                   "^|^group" + std::to_string(i % kGroups) + "^|^",
                               &reply));
        failures += reply != "SUCCESS";
    }
    const double floor_full = b.floor_ms(2000);
    figure("floor: get-sms total-entries, full book (median)", floor_full, "ms");
    // The ratios below divide by the slower of the two floors, measured with the book empty and
    // full.
    const double floor = std::max(floor0, floor_full);
    std::printf("entries %s, groups %s, failed adds %d\n", b.send("get-sms total-entries phone_book^|^").c_str(),
                b.send("get-sms total-entries groups^|^").c_str(), failures);
    figure("add one entry with one group (median)", median(adds), "ms");
    figure("add one entry with one group (95th percentile)", percentile(adds, 0.95), "ms");
    figure("add: median / floor", median(adds) / floor, "x", 3, "x");

    // The fixed seed makes every run ask for the same pages. Starts range from 1 to 19991, so even
    // the last one has ten entries left to show.
    std::mt19937 rng(1);
    std::vector<double> pages, searches, late_search_pages;
    for (int i = 0; i < 1000; ++i)
        pages.push_back(b.timed("get-sms phone_book " + std::to_string(1 + rng() % (kEntries - 9)) + "^|^"));
    figure("page of 10 at a random start (median)", median(pages), "ms");
    figure("page: median / floor", median(pages) / floor, "x", 3, "x");
    figure("page of 10 at start 19991", b.timed("get-sms phone_book 19991^|^"), "ms");

    // Several prefixes differ in letter case from the stored names, and their lengths vary from
    // one letter, matching a tenth of the book, to a name with initial and digit.
    static const char* prefixes[] = {"Anna", "bob ", "carl b", "DORA C1", "e", "fay Z", "gus", "HANA Q5", "ivo", "jo X"};
    for (int i = 0; i < 1000; ++i)
        searches.push_back(b.timed(std::string("get-sms phone_book ") + prefixes[i % 10] + "^|^1^|^"));
    figure("prefix search, first page (median)", median(searches), "ms");
    figure("search: median / floor", median(searches) / floor, "x", 3, "x");
    b.send("get-sms phone_book e^|^1^|^");
    // Only Emil begins with "e", hence 2,000 matches. Starts run from 1 to 1981 in steps of ten,
    // so none reaches past the matches.
    for (int i = 0; i < 500; ++i)
        late_search_pages.push_back(b.timed("get-sms phone_book e^|^" + std::to_string(1 + 10 * (rng() % 199)) + "^|^"));
    figure("prefix search, later page of 2,000 matches (median)", median(late_search_pages), "ms");

    long rss = resident_kib(daemon.program.pid());
    figure("resident memory of dispatchd with the book", static_cast<double>(rss) / 1024.0, "MiB", 16, "MiB");

    std::vector<double> saves;
    for (int i = 0; i < 5; ++i)
        saves.push_back(b.timed("save-address-book ^|^"));
    figure("save-address-book (median of 5)", median(saves), "ms", 150, "ms");
    std::string book;
    quillon::read_file("/var/AddressBook/Address_Book", book);
    std::printf("book file: %zu bytes\n", book.size());

    std::vector<double> sorts;
    // The word alternates so that no request repeats the one just before it.
    for (const char* word : {"1", "0", "1", "0"}) {
        std::string reply;
        sorts.push_back(b.timed(std::string("sort-address-book ") + word + "^|^", &reply));
        if (reply != "SUCCESS")
            std::printf("sort %s replied %s\n", word, reply.c_str());
    }
    figure("sort-address-book (median of 4)", median(sorts), "ms", 400, "ms");

    // Start-up with and without the saved book: the difference is the load.
    b.send("save-address-book ^|^");
    daemon.stop();
    std::vector<double> with_book, without_book;
    for (int i = 0; i < 3; ++i) {
        with_book.push_back(daemon.start());
        // The count confirms that the saved book was really loaded; without it the difference
        // below would not measure a load.
        std::string count = b.send("get-sms total-entries phone_book^|^");
        if (count != "20000")
            std::printf("after restart: %s entries\n", count.c_str());
        b.send("save-address-book ^|^");
        daemon.stop();
    }
    // Removed while the daemon is stopped, so that the next starts find no saved book and give the
    // baseline to subtract.
    for (const char* path : {"/var/AddressBook/Address_Book", "/var/AddressBook/groups", "/var/AddressBook/sort_bootup"})
        quillon::remove_file(path);
    for (int i = 0; i < 3; ++i) {
        without_book.push_back(daemon.start());
        daemon.stop();
    }
    figure("start-up until the port answers, with the book", median(with_book), "ms");
    figure("start-up until the port answers, empty book", median(without_book), "ms");
    figure("load of the book at start-up (difference)", median(with_book) - median(without_book), "ms", 200, "ms");

    daemon.start();
    std::string csv = "First,Last,Number,Note\n";
    for (int i = 0; i < kEntries; ++i)
        csv += "First" + std::to_string(i) + ",Last,\"" + number_of(i) + "\",\"note, " + std::to_string(i) + "\"\n";
    // Both files must be in place before the request, since "CSVFILE" names no path.
    quillon::write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
    quillon::write_file("/var/run/AddressBook.csv", csv);
    double import_ms = b.timed("CSVFILE");
    std::printf("imported entries: %s\n", b.send("get-sms total-entries phone_book^|^").c_str());
    figure("CSV import of 20,000 lines", import_ms, "ms", 1000, "ms");
    figure("CSVEXPORT of 20,000 entries", b.timed("CSVEXPORT"), "ms");
    daemon.stop();
    return 0;
}
