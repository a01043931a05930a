// Send requests through dispatchd itself, over its real sockets: queued
// while the modem is busy and handed over after "P_JB" in priority order,
// sent at once while it is idle, results from modemd, a restart with jobs
// waiting, cancelling, and bad requests that must not take the daemon down.
// The test plays modemd (UDP 40403 and "P_JB") and the outbox store.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sqlite3.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "admin_client.h"
#include "byteorder.h"
#include "jobs_test_support.h"
#include "process.h"
#include "unit_test_support.h"

using jobs_test::file;
using jobs_test::job_bytes;
using jobs_test::record_bytes;
using jobs_test::text_form;

namespace {

// Runs the real dispatchd and plays its neighbours, checking replies, datagrams, files and the job
// table. A test writes a request file, sends its path to the administration port, then sends P_JB
// as modemd asking for work. Until that message arrives the modem counts as busy and requests
// become database rows; a handover makes it busy again. The listeners are opened before the daemon
// starts, so an early message is not lost.
constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";

// Counts through a read-only connection of its own and gives -1 on failure, so an unreadable
// database cannot pass for an empty queue.
int rows_waiting()
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2("/var/Jobs/PendingJobs.db", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The daemon may be writing at this moment; wait up to two seconds rather than fail at
        // once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from job_table", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int(s, 0);
        // The statement must go before the connection, as sqlite3_close refuses while one is still
        // open. Both calls accept null, so the failure paths can end here too.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return count;
}

std::optional<bool> hp_flag_of_modem0()
{
    // Size 0 and no IPC_CREAT: this finds a segment that already exists and never makes one.
    // Without it the result is nullopt, which equals neither true nor false in the tests.
    const int id = shmget(12, 0, 0);
    if (id < 0)
        return std::nullopt;
    void* at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1))
        return std::nullopt;
    const bool flag = quillon::get_be16(static_cast<const unsigned char*>(at)) != 0;
    shmdt(at);
    return flag;
}

// Lays out a zero 4-byte header and 20 records of 72 bytes, each an id followed by 68 zero bytes.
// status_of relies on the ids running from 1 without gaps.
void make_status_file()
{
    unit_test::BigEndianWriter w;
    w.u32(0);
    for (std::uint32_t id = 1; id <= 20; ++id)
        w.u32(id).bytes(std::string(68, '\0'));
    jobs_test::write("/var/config/api_stat.st", w.data());
}

int status_of(std::uint32_t id)
{
    const std::string content = file("/var/config/api_stat.st");
    // Id 5 starts at 4 + 4 * 72 = 292 and its status is the upper ten bits of the 16-bit value at
    // 296, hence the shift by 6. A file too short for the record gives -1.
    const std::size_t at = 4 + (id - 1) * 72;
    return content.size() < at + 72 ? -1 : quillon::get_be16(content.data() + at + 4) >> 6;
}

class JobsDaemonTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        make_status_file();
        outbox_.emplace("/var/run/SQL_SMS");
        ASSERT_TRUE(start_dispatchd());
    }

    void TearDown() override
    {
        daemon_.stop(SIGKILL);
        quillon::signal_processes_named("modemd", SIGKILL);
    }

    bool start_dispatchd() { return daemon_.start({"/bin/dispatchd"}, kErrorLog) && unit_test::wait_for_admin_port(); }

    // The request carries just the path, so the file has to be complete before the port is
    // contacted. An empty optional means no reply, which differs from the empty reply of an idle
    // modem.
    std::optional<std::string> send(const std::string& path, const std::string& text, bool api = false)
    {
        jobs_test::write(path, text);
        return unit_test::admin_request(std::string(api ? "send-sms api " : "send-sms ") + path);
    }

    void modem_asks_for_a_job() { ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", "P_JB")); }

    // The job file of the next notification, or "<none>".
    std::string next_notified_job(double timeout = 3.0)
    {
        const auto n = modemd_.receive(timeout);
        if (!n)
            return "<none>";
        // The path ends at the first NUL, and jobs of the send interface carry "api " in front of
        // it. On a timeout last_job_path_ keeps its previous value.
        std::string path = n->substr(0, n->find('\0'));
        if (path.substr(0, 4) == "api ")
            path.erase(0, 4);
        last_job_path_ = path;
        return file(path);
    }

    std::string announced_record()
    {
        const auto d = outbox_->receive(3.0);
        if (!d || d->size() < 5)
            return "<none>";
        // The path sits between four leading bytes and one trailing byte: a 15-byte datagram holds
        // a 10-byte path. The size check above keeps the subtraction from wrapping.
        return file(d->substr(4, d->size() - 5));
    }

    unit_test::Program daemon_;
    unit_test::UdpListener modemd_{40403};
    // Optional because the socket is to be opened in SetUp, after the base fixture has prepared
    // the unit; the UDP listener is bound as soon as the fixture is constructed.
    std::optional<unit_test::UnixListener> outbox_;
    std::string last_job_path_;
};

} // namespace

TEST_F(JobsDaemonTest, BusyTimeRequestsWaitAndComeBackByPriorityAfterP_JB)
{
    // modemd has not asked yet: everything is queued.
    EXPECT_EQ(send("/tmp/low-0-1", text_form("u", 0, "low", "301^|^", "", "")), "OK");
    // The name ends in send-interface id 5, then 0, then priority 3; the plain request above has
    // no id and priority 1.
    EXPECT_EQ(send("/tmp/urgent-5-0-3", text_form("api", 0, "urgent", "303^|^302^|^", "", ""), true), "OK");
    EXPECT_EQ(rows_waiting(), 2);
    // Two jobs wait, one of priority 3 and one of priority 1. The last number is still 0 and
    // reaches 3 at the end of the test, after three handovers.
    EXPECT_EQ(file("/var/run/job_stats_file"), "2\n1\n0\n1\n0\n0");
    EXPECT_EQ(hp_flag_of_modem0(), true);

    modem_asks_for_a_job();
    // The later request wins by priority. Its recipients were given as 303, 302: the job file has
    // them in ascending order, while the outbox record below keeps the order of the request.
    EXPECT_EQ(next_notified_job(), job_bytes(0, "urgent", {"302", "303"}));
    EXPECT_EQ(last_job_path_.substr(last_job_path_.size() - 6), "-5-0-3");
    EXPECT_EQ(announced_record(), record_bytes(",303,302", 0, 0, 5, "urgent", "api"));
    EXPECT_EQ(status_of(5), 2);
    // The row leaves the table just after the notification.
    EXPECT_TRUE(unit_test::wait_until([] { return hp_flag_of_modem0() == false; }));

    // Busy again: a new request waits behind nothing of higher priority.
    EXPECT_EQ(send("/tmp/normal-0-2", text_form("u", 0, "normal", "302^|^", "", "")), "OK");

    // modemd reports the send-interface job done.
    ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", "SMSGapi 5 0"));
    // Zero is also what the fresh file holds, so this proves something only because status 2 was
    // seen above.
    EXPECT_TRUE(unit_test::wait_until([] { return status_of(5) == 0; }));
    EXPECT_TRUE(unit_test::wait_until([] { return file("/var/config/api.conf") == "last-done=5\n"; }))
        << file("/var/config/api.conf");

    // Priority 2 goes before priority 1 although the low job was queued first.
    modem_asks_for_a_job();
    EXPECT_EQ(next_notified_job(), job_bytes(0, "normal", {"302"}));
    modem_asks_for_a_job();
    EXPECT_EQ(next_notified_job(), job_bytes(0, "low", {"301"}));
    // This request finds the table empty, so no datagram may follow.
    modem_asks_for_a_job();
    EXPECT_EQ(next_notified_job(0.5), "<none>");
    EXPECT_EQ(rows_waiting(), 0);
    EXPECT_EQ(file("/var/run/job_stats_file"), "0\n0\n0\n0\n0\n3");
}

TEST_F(JobsDaemonTest, AnIdleModemGetsTheJobAtOnceAndTheReplyIsEmpty)
{
    modem_asks_for_a_job();
    // A round trip on the port: "P_JB" has been served by then.
    ASSERT_TRUE(unit_test::admin_request("get-sms total-entries phone_book^|^"));
    EXPECT_EQ(next_notified_job(0.3), "<none>");

    // An empty reply means the job was handed over directly; a queued one is answered with "OK".
    EXPECT_EQ(send("/tmp/now-0-2", text_form("admin", 0, "now", "5^|^", "", "")), "");
    EXPECT_EQ(next_notified_job(), job_bytes(0, "now", {"5"}));
    EXPECT_EQ(announced_record(), record_bytes(",5", 0, 0, 0, "now", "admin"));
    EXPECT_EQ(rows_waiting(), 0);

    // The modem is busy with it: the next request waits.
    EXPECT_EQ(send("/tmp/later-0-2", text_form("admin", 0, "later", "6^|^", "", "")), "OK");
    EXPECT_EQ(rows_waiting(), 1);
}

TEST_F(JobsDaemonTest, WaitingJobsSurviveARestartAndAreReachedAtOnce)
{
    EXPECT_EQ(send("/tmp/a-0-3", text_form("u", 0, "kept urgent", "1^|^", "", "")), "OK");
    EXPECT_EQ(send("/tmp/b-0-1", text_form("u", 0, "kept low", "2^|^", "", "")), "OK");
    daemon_.stop(SIGTERM);
    // Kill any modemd left from the first run before dispatchd starts again.
    quillon::signal_processes_named("modemd", SIGKILL);

    ASSERT_TRUE(start_dispatchd());
    EXPECT_EQ(rows_waiting(), 2);
    EXPECT_EQ(hp_flag_of_modem0(), true);
    // The first eight characters are the first four lines, so the last two numbers are left open.
    // Polling allows for the file being updated after the port already answers.
    EXPECT_TRUE(unit_test::wait_until([] { return file("/var/run/job_stats_file").substr(0, 8) == "2\n1\n0\n1\n"; }))
        << file("/var/run/job_stats_file");

    modem_asks_for_a_job();
    EXPECT_EQ(next_notified_job(), job_bytes(0, "kept urgent", {"1"}));
    modem_asks_for_a_job();
    EXPECT_EQ(next_notified_job(), job_bytes(0, "kept low", {"2"}));
}

TEST_F(JobsDaemonTest, CancellingThroughTheAdministrationPort)
{
    EXPECT_EQ(send("/tmp/a-0-3", text_form("u", 0, "x", "1^|^", "", "")), "OK");
    EXPECT_EQ(send("/tmp/b-0-2", text_form("u", 0, "y", "2^|^", "", "")), "OK");
    // The argument is a priority: 3 removes the first request and leaves the one of priority 2, so
    // the flag drops. Further down, -1 is refused and changes nothing, and 0 clears what is left.
    EXPECT_EQ(unit_test::admin_request("sms-jobs-cancel 3"), "SUCCESS");
    EXPECT_EQ(rows_waiting(), 1);
    EXPECT_EQ(hp_flag_of_modem0(), false);
    EXPECT_EQ(unit_test::admin_request("sms-jobs-cancel -1"), "ERROR");
    EXPECT_EQ(unit_test::admin_request("sms-jobs-cancel 0"), "SUCCESS");
    EXPECT_EQ(rows_waiting(), 0);
    EXPECT_EQ(file("/var/run/job_stats_file"), "0\n0\n0\n0\n0\n0");
    modem_asks_for_a_job();
    EXPECT_EQ(next_notified_job(0.5), "<none>");
}

TEST_F(JobsDaemonTest, BadRequestsAreDroppedOrRefusedAndTheDaemonStaysUp)
{
    jobs_test::write("/var/config/victim-7-0-2", "precious");
    struct Case {
        std::string path;
        std::string content; // empty with `write` false: no file at all
        bool write;
        bool api;
    };
    // The ids 1, 2, 3 and 7 are in the names, so a status can be recorded even when there is no
    // content to read.
    const Case cases[] = {
        {"/tmp/empty-1-0-2", "", true, true},
        {"/tmp/big-2-0-2", std::string(5121, 'x'), true, true},
        {"/tmp/missing-3-0-2", "", false, true},
        {"/var/config/victim-7-0-2", "", false, true},
    };
    // While busy: each is refused, the API ones with status 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.write)
            jobs_test::write(c.path, c.content);
        // Checks just that some reply arrives; the refusal itself shows in the table and the
        // status file below.
        EXPECT_TRUE(unit_test::admin_request("send-sms api " + c.path));
    }
    EXPECT_EQ(rows_waiting(), 0);
    for (std::uint32_t id : {1u, 2u, 3u, 7u})
        EXPECT_EQ(status_of(id), 4) << id;
    EXPECT_EQ(file("/var/config/victim-7-0-2"), "precious");

    // While idle: a negative or lying length, a refused path.
    modem_asks_for_a_job();
    ASSERT_TRUE(unit_test::admin_request("get-sms total-entries phone_book^|^"));
    // The third field is the length of the text. Here it is -5 and in the next request 99999999,
    // while "text" has four bytes. Both files must be gone afterwards, though no job came of them.
    send("/tmp/neg-0-2", "u)|(0)|(-5)|(text)|(NUMBER:4:1^|^");
    send("/tmp/lie-0-2", "u)|(0)|(99999999)|(text)|(NUMBER:4:1^|^");
    unit_test::admin_request("send-sms /var/config/victim-7-0-2");
    // Begins with /tmp but resolves to the same file under /var/config, so a check of the prefix
    // alone would let it through.
    unit_test::admin_request("send-sms /tmp/../var/config/victim-7-0-2");
    EXPECT_FALSE(quillon::file_exists("/tmp/neg-0-2"));
    EXPECT_FALSE(quillon::file_exists("/tmp/lie-0-2"));
    EXPECT_EQ(file("/var/config/victim-7-0-2"), "precious");
    EXPECT_EQ(next_notified_job(0.5), "<none>");

    // Still serving, and the modem is still idle for a good request.
    EXPECT_TRUE(daemon_.running());
    // Had a bad request left the modem marked busy, this reply would be "OK" instead of empty.
    EXPECT_EQ(send("/tmp/good-0-2", text_form("u", 0, "good", "9^|^", "", "")), "");
    EXPECT_EQ(next_notified_job(), job_bytes(0, "good", {"9"}));
}
