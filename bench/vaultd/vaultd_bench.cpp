// vaultd over its real sockets: how many received messages it stores a
// second (with the duplicate check, below the trimming size), what one store
// that trims a full inbox costs, and how long a display request and a
// "recvmsg" of 200 messages take. Figures only; nothing here passes or fails.
//
// Run it inside a unit: unit-sandbox -- vaultd_bench
#include <benchmark/benchmark.h>

#include <csignal>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "parsing.h"
#include "process.h"
#include "sockets.h"
#include "sqlite_db.h"
#include "vaultd_test_support.h"

namespace {

// Each benchmark owns a Vaultd, which clears the inbox, starts the daemon and opens the sockets
// that talk to it. Records go out without waiting for an answer, so a display request, whose reply
// carries a count, shows when they have been stored. Setup that should not count is done before
// the timing loop or while the timer is paused. The socket and file paths are fixed, so only one
// Vaultd can run at a time.
constexpr const char* kSmsSocket = "/var/run/INBOXSQL_SMS";
constexpr const char* kHtmlSocket = "/var/run/INBOXSQL_HTML_CM";
constexpr const char* kHtmlReply = "/var/run/INBOXSQL_HTML_CM_TEMP";
constexpr const char* kRecvApiSocket = "/var/run/SQL_RECVAPI";
constexpr const char* kRecvApiReply = "/var/run/SQL_RECVAPI_TEMP";
constexpr const char* kInboxDb = "/var/Inbox/Inbox.db";

// One vaultd for a benchmark, on a fresh inbox.
class Vaultd {
public:
    Vaultd()
    {
        // Removed before the daemon starts, so that no rows of an earlier benchmark are counted.
        for (const char* path : {kInboxDb, "/var/Inbox/Undelivered.db", "/var/run/inbox_count", kRecvApiSocket})
            ::unlink(path);
        start();
    }
    ~Vaultd() { stop(); }

    void start()
    {
        vaultd_test::start_vaultd(vaultd_, "/dev/null");
        dispatchd_.open("/var/run/INBOXSQL_SMSTEMP");
        html_.open(kHtmlReply);
        recvapi_.open(kRecvApiReply);
    }
    void stop() { vaultd_.stop(); }

    // Each record takes two datagrams: a header announcing the length, then the text with its
    // closing NUL. A record of 100 characters is announced and sent as 101 bytes.
    void send_record(const std::string& text, const std::string& time = "10:00:00")
    {
        const std::string record = vaultd_test::smsg_record(0, "+4911", "24/05/01", time, text);
        dispatchd_.send_to(kSmsSocket, vaultd_test::header(1, static_cast<int>(record.size() + 1)));
        dispatchd_.send_to(kSmsSocket, std::string_view(record.c_str(), record.size() + 1));
    }

    // "display m s": the count of the reply (the result file is removed).
    int display(int modem, int start)
    {
        std::string request = "display " + std::to_string(modem) + " " + std::to_string(start);
        html_.send_to(kHtmlSocket, std::string_view(request.c_str(), request.size() + 1));
        char reply[256] = {};
        if (quillon::wait_readable(html_.fd(), 10) <= 0 || html_.receive(reply, sizeof reply - 1) <= 0)
            return -1;
        // The reply is a count, a space and a path: the path after the space is unlinked, and stoi
        // stops at the space.
        std::string text = reply;
        ::unlink(text.substr(text.find(' ') + 1).c_str());
        return std::stoi(text);
    }

    // There is no sleep between requests, as each one waits for its reply. A failed display gives
    // -1, which is below the count, so it is asked again.
    void wait_count(int count)
    {
        while (display(1, 1) < count)
            ;
    }

    // One polling answer; the number of payloads.
    int poll(const std::string& request)
    {
        recvapi_.send_to(kRecvApiSocket, std::string_view(request.c_str(), request.size() + 1));
        int payloads = 0;
        static char buffer[65536];
        while (quillon::wait_readable(recvapi_.fd(), 10) > 0) {
            ssize_t n = recvapi_.receive(buffer, sizeof buffer);
            if (n != 8)
                break;
            int status = quillon::get_be32s(reinterpret_cast<unsigned char*>(buffer));
            // The payload overwrites the 8-byte head in the same buffer, so the status had to be
            // read first. Status 3 marks the last payload.
            if (quillon::wait_readable(recvapi_.fd(), 10) <= 0 || recvapi_.receive(buffer, sizeof buffer) < 0)
                break;
            ++payloads;
            if (status == 3)
                break;
        }
        return payloads;
    }

private:
    unit_test::Program vaultd_;
    quillon::UnixDatagram dispatchd_, html_, recvapi_;
};

void BM_StoreMessages(benchmark::State& state)
{
    Vaultd vaultd;
    int stored = 0;
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The running total keeps every text different across iterations (0 to 499, then 500 to
        // 999), so the duplicate check finds no repeats.
        for (int i = 0; i < batch; ++i)
            vaultd.send_record("message number " + std::to_string(stored + i));
        stored += batch;
        vaultd.wait_count(stored);
    }
    state.SetItemsProcessed(stored);
    state.counters["inbox_bytes"] = static_cast<double>(quillon::get_file_size(kInboxDb));
}
// Four fixed iterations stop the inbox at 2000 messages. Real time is used because the work is
// done in another process, whose CPU time this one's does not include.
BENCHMARK(BM_StoreMessages)->Arg(500)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Fills the inbox file just past the trimming size while vaultd is stopped.
void fill_inbox_past_trim_size(Vaultd& vaultd)
{
    vaultd.stop();
    quillon::Database db;
    db.open(kInboxDb, 5000);
    db.exec("begin");
    quillon::Statement insert(db, "insert into inbox values (1, '+4911', ?, '10:00:00', ?, '0', 0)");
    // The size is checked after each committed batch of 200, since uncommitted rows may not have
    // reached the file yet. Both loops advance i, so the second batch starts at 201; no number is
    // used twice.
    for (int i = 0; quillon::get_file_size(kInboxDb) < 614400; ++i) {
        for (int j = 0; j < 200; ++j, ++i) {
            char date[16];
            // Days stay within 1 to 28, valid in every month: i = 300 gives 20/11/21.
            std::snprintf(date, sizeof date, "2%d/%02d/%02d", i / 10000 % 10, 1 + i / 28 % 12, 1 + i % 28);
            insert.bind(1, std::string_view(date));
            insert.bind(2, "filler " + std::to_string(i) + std::string(250, 'f'));
            insert.run();
            insert.reset();
        }
        db.exec("commit");
        db.exec("begin");
    }
    // Ends the empty transaction that the last "begin" left open.
    db.exec("commit");
    db.close();
    vaultd.start();
}

void BM_StoreThatTrims(benchmark::State& state)
{
    Vaultd vaultd;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_inbox_past_trim_size(vaultd);
        // This reply also shows that the restarted daemon is answering, so its start-up stays out
        // of the timed part.
        int before = vaultd.display(1, 1);
        state.ResumeTiming();
        vaultd.send_record("trimming store " + std::to_string(n++), "23:59:59");
        // The first display after the store waits for it to finish.
        int after = vaultd.display(1, 1);
        benchmark::DoNotOptimize(after);
        state.counters["rows_before"] = before;
        state.counters["rows_after"] = after;
    }
}
BENCHMARK(BM_StoreThatTrims)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DisplayPage(benchmark::State& state)
{
    Vaultd vaultd;
    for (int i = 0; i < 300; ++i)
        vaultd.send_record("page text " + std::to_string(i));
    // Without this wait, the first pages would be timed while records were still being stored.
    vaultd.wait_count(300);
    for (auto _ : state)
        benchmark::DoNotOptimize(vaultd.display(1, 101));
}
BENCHMARK(BM_DisplayPage)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RecvMsg200(benchmark::State& state)
{
    Vaultd vaultd;
    for (int i = 0; i < 200; ++i)
        vaultd.send_record("polled text " + std::to_string(i) + " with spaces & signs");
    vaultd.wait_count(200);
    // Argument 1 asks in the http form, labelled "xml"; argument 0 asks in the tcp form, labelled
    // "line".
    const std::string request = state.range(0) == 1 ? "http^|^recvmsg^|^200^|^" : "tcp^|^recvmsg^|^200^|^";
    quillon::Database db;
    db.open(kInboxDb, 5000);
    int payloads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Puts all 200 rows back to status '0' off the clock, so that each poll starts from the
        // same inbox.
        db.exec("update inbox set status='0'");
        state.ResumeTiming();
        payloads = vaultd.poll(request);
    }
    state.counters["payloads"] = payloads;
    state.SetLabel(state.range(0) == 1 ? "xml" : "line");
}
BENCHMARK(BM_RecvMsg200)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
