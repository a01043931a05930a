// dispatchd as the unit runs it: start-up (files, shared memory, job
// database, endpoints, modemd, the time-server call), the protocol over the
// real socket, the hand-off of received SMS to the inbox service, signals
// and the way out. /bin/modemd is a test double that records its starts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sqlite3.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "admin_client.h"
#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "inbox_handoff.h"
#include "process.h"
#include "unit_test_support.h"
#include "unprivileged.h"

namespace {

// Each start of the modemd double adds a line here that ends with its arguments, so tests count
// newlines to count starts and search for " /dev/ttyS0\n" to recognise the one made by dispatchd.
constexpr const char* kStarts = "/var/run/modemd_double.starts";
constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";

// A file that cannot be read gives a marker text instead of a failure, so a comparison prints a
// readable mismatch and polling lambdas may call this before the file exists.
std::string file(const std::string& path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return "<missing>";
    return content;
}

// The bytes of a System V segment, or none when it does not exist.
std::optional<std::string> segment(int key, std::size_t size)
{
    // Size 0 without IPC_CREAT only looks the key up, so the check cannot create the segment it is
    // meant to find.
    const int id = shmget(key, 0, 0);
    if (id < 0)
        return std::nullopt;
    shmid_ds info{};
    // A segment smaller than asked for counts as absent, because the copy below reads exactly size
    // bytes; a larger one is accepted and only its start is returned.
    if (shmctl(id, IPC_STAT, &info) != 0 || info.shm_segsz < size)
        return std::nullopt;
    // shmat reports failure as the address -1, not as null, hence the unusual comparison that
    // follows.
    void* at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1))
        return std::nullopt;
    // The bytes are copied before the detach, and with an explicit length, since the segments
    // compared here may consist of zero bytes only.
    std::string bytes(static_cast<const char*>(at), size);
    shmdt(at);
    return bytes;
}

// Gives the first column of the first row as text. A failed open, a bad query and an empty result
// all give "<error>". The read-only open keeps the check from creating a missing database.
std::string sql_text(const char* path, const char* query)
{
    sqlite3* db = nullptr;
    std::string out = "<error>";
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // Runs on the failure path too: finalizing a null statement does nothing, and the handle
        // must be closed even when the open failed.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// sqlite3_open creates a missing database file but not its directory, so callers make the
// directory first.
bool sql_exec(const char* path, const char* statements)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path, &db) == SQLITE_OK && sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Tests lay out files, segments and leftover processes first and call start_dispatchd()
// themselves, because what start-up finds is often the very thing under test.
class DispatchdTest : public unit_test::UnitFixture {
protected:
    // True only once the administration port is in use, so requests may follow directly. A test
    // that holds the port itself must call daemon_.start() instead, as this wait could not tell
    // the two owners apart.
    bool start_dispatchd()
    {
        return daemon_.start({"/bin/dispatchd"}, kErrorLog) && unit_test::wait_for_admin_port();
    }

    // SIGKILL leaves dispatchd no chance to end its modemd, which is a separate process, so that
    // one is killed by name. dispatchd goes first, so it is no longer there to start another.
    void TearDown() override
    {
        daemon_.stop(SIGKILL);
        quillon::signal_processes_named("modemd", SIGKILL);
    }

    unit_test::Program daemon_;
};

} // namespace

TEST_F(DispatchdTest, StartUpPreparesFilesSegmentsDatabaseAndEndpoints)
{
    ASSERT_TRUE(start_dispatchd());

    EXPECT_EQ(file("/var/run/wirelessmodems"), "/dev/ttyS0\n");
    // The length matters as much as the zeros: 151 or 153 zero bytes would fail these comparisons
    // as well.
    EXPECT_EQ(file("/var/run/modemd_pid_file"), std::string(152, '\0'));
    EXPECT_EQ(file("/var/config/sms_stats_file"), std::string(24, '\0'));
    EXPECT_EQ(file("/var/run/trig_stat"), std::string(8, '\0'));
    EXPECT_TRUE(quillon::file_exists("/var/AddressBook"));
    EXPECT_TRUE(quillon::file_exists("/var/Jobs"));
    // SQLite keeps the statement as given, with its first two words in capitals.
    EXPECT_EQ(sql_text("/var/Jobs/PendingJobs.db", "select sql from sqlite_master where name='job_table'"),
              "CREATE TABLE job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
              "dt_time datetime, job_data varchar(5120))");

    // The ready byte is the character '0', not a zero byte, whereas the flags in segment 12 are
    // binary and all clear because the job table is new.
    EXPECT_EQ(segment(99, 1), std::string("0"));
    EXPECT_EQ(segment(12, 18), std::string(18, '\0'));

    for (const char* path : {"/var/run/UNIXSOCKET", "/var/run/SQL_SMSTEMP", "/var/run/INBOXSQL_SMSTEMP"})
        EXPECT_TRUE(quillon::file_exists(path)) << path;
    EXPECT_TRUE(unit_test::udp_port_bound(20205));
    EXPECT_TRUE(unit_test::udp_port_bound(20207));

    // modemd is started on the modem's line, once.
    ASSERT_TRUE(unit_test::wait_until([] { return quillon::file_exists(kStarts); }));
    const std::string starts = file(kStarts);
    EXPECT_NE(starts.find(" /dev/ttyS0\n"), std::string::npos) << starts;
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1) << starts;

    // One second after start-up the clock is set from a time server, once.
    ASSERT_TRUE(unit_test::wait_until([] { return quillon::file_exists("/var/run/unit-msntp-calls"); }));
    // The pause gives a second call time to show. One newline is the record of a single call.
    quillon::pause_seconds(3);
    EXPECT_EQ(file("/var/run/unit-msntp-calls"), "\n");
}

TEST_F(DispatchdTest, ASecondStartTakesOverTheModemReadySegmentAndResetsIt)
{
    const int id = shmget(99, 1, IPC_CREAT | 0666);
    ASSERT_GE(id, 0);
    // The test stays attached across the start, so the pointer shows what happens to this very
    // segment. Had dispatchd removed it and made a new one, the old mapping would still read '1'.
    auto* byte = static_cast<char*>(shmat(id, nullptr, 0));
    ASSERT_NE(byte, reinterpret_cast<char*>(-1));
    *byte = '1';
    ASSERT_TRUE(start_dispatchd());
    EXPECT_EQ(*byte, '0');
    shmdt(byte);
}

TEST_F(DispatchdTest, ExistingDatabaseAndStatisticsAreKept)
{
    ASSERT_TRUE(quillon::make_directories("/var/Jobs"));
    // The table has the same columns as the one dispatchd creates, with one job of priority 3 for
    // modem 0 and one of priority 1 for modem 1.
    ASSERT_TRUE(sql_exec("/var/Jobs/PendingJobs.db",
                         "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
                         "dt_time datetime, job_data varchar(5120));"
                         "insert into job_table values ('send-sms /tmp/r-0-3', 0, 3, '24/01/31:10:00:00', 'x');"
                         "insert into job_table values ('send-sms /tmp/r-1-1', 1, 1, '24/01/31:10:00:01', 'y');"));
    // The explicit length 8 is needed because the literal starts with a zero byte. With 16 more
    // bytes this makes 24, the size of a fresh file, and the non-zero contents would expose a
    // reset.
    const std::string stats = std::string("\0\0\0\x05\0\0\0\x07", 8) + std::string(16, '\x01');
    ASSERT_TRUE(quillon::write_file("/var/config/sms_stats_file", stats));
    ASSERT_TRUE(quillon::write_file("/var/run/trig_stat", "12345678"));

    ASSERT_TRUE(start_dispatchd());

    EXPECT_EQ(sql_text("/var/Jobs/PendingJobs.db", "select count(*) from job_table"), "2");
    const auto flags = segment(12, 18);
    ASSERT_TRUE(flags);
    // The priority-3 job of modem 0 raises its flag; modem 1 has none.
    EXPECT_EQ(quillon::get_be16(flags->data()), 1);
    // Flags are big-endian 16-bit values, so the one for modem 1 starts at byte 2.
    EXPECT_EQ(quillon::get_be16(flags->data() + 2), 0);
    EXPECT_EQ(file("/var/config/sms_stats_file"), stats);
    EXPECT_EQ(file("/var/run/trig_stat"), "12345678");
}

TEST_F(DispatchdTest, TheAddressBookArchiveIsUnpackedAndRemoved)
{
    ASSERT_TRUE(quillon::make_directories("/tmp/pack/AddressBook"));
    ASSERT_TRUE(quillon::write_file("/tmp/pack/AddressBook/unpacked_marker", "from the archive\n"));
    // The -C option makes the member names start with AddressBook/, so unpacking under /var yields
    // /var/AddressBook/unpacked_marker.
    ASSERT_EQ(quillon::run_program({"tar", "-c", "-f", "/var/AddressBook.tar", "-C", "/tmp/pack", "AddressBook"}), 0);

    ASSERT_TRUE(start_dispatchd());
    EXPECT_EQ(file("/var/AddressBook/unpacked_marker"), "from the archive\n");
    EXPECT_FALSE(quillon::file_exists("/var/AddressBook.tar"));
}

TEST_F(DispatchdTest, LeftoverModemAndTimeProcessesAreEnded)
{
    // The script never ends by itself, so its end must come from outside. Short sleeps mean that a
    // child left behind by the kill is gone within a second.
    ASSERT_TRUE(quillon::write_file("/tmp/msntp", "#!/bin/bash\nwhile :; do sleep 1; done\n", 0755));
    unit_test::Program old_modemd, old_msntp;
    // The argument keeps this start's line distinct from the one with /dev/ttyS0, which the last
    // check waits for.
    ASSERT_TRUE(old_modemd.start({"/bin/modemd", "leftover"}));
    ASSERT_TRUE(old_msntp.start({"/tmp/msntp"}));
    // Makes sure the old modemd is really up before dispatchd looks for leftovers; otherwise the
    // test could pass without anything being ended.
    ASSERT_TRUE(unit_test::wait_until([] { return quillon::file_exists(kStarts); }));

    ASSERT_TRUE(start_dispatchd());
    EXPECT_TRUE(unit_test::wait_until([&] { return !old_modemd.running(); }));
    EXPECT_TRUE(unit_test::wait_until([&] { return !old_msntp.running(); }));
    // The new modemd is dispatchd's own.
    EXPECT_TRUE(unit_test::wait_until([] { return file(kStarts).find(" /dev/ttyS0\n") != std::string::npos; }));
}

TEST_F(DispatchdTest, AModemdThatEndsAtOnceOrAMissingSettingsFileDoNotStopStartUp)
{
    ASSERT_TRUE(quillon::touch_file("/var/run/modemd_double.exit"));
    ASSERT_TRUE(quillon::remove_file("/var/config/mdm0_initstrings"));
    ASSERT_TRUE(start_dispatchd());
    EXPECT_TRUE(unit_test::wait_until([] { return quillon::file_exists(kStarts); }));
    quillon::pause_seconds(5); // a few passes of the loop
    EXPECT_TRUE(daemon_.running());
    // This count is a fixed answer that needs neither modem nor store, so it shows just that the
    // loop still serves its socket.
    EXPECT_EQ(unit_test::admin_request("get-sms total-entries trigger^|^ctrl_data^|^"), std::string("5"));
}

TEST_F(DispatchdTest, ATakenAdministrationPortEndsStartUpBeforeModemd)
{
    // Holds the port for the whole test, so dispatchd finds it taken.
    quillon::UdpDatagram squatter;
    ASSERT_TRUE(squatter.open(20205));
    ASSERT_TRUE(daemon_.start({"/bin/dispatchd"}, kErrorLog));
    int status = 0;
    ASSERT_TRUE(daemon_.wait_exit(&status));
    // A start that gives up exits with 0, while SIGTERM leads to 1 in the last test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << unit_test::describe_status(status);
    // Looked at only after the exit, when dispatchd can start nothing more, so no polling is
    // needed.
    EXPECT_FALSE(quillon::file_exists(kStarts));
}

TEST_F(DispatchdTest, ProtocolRepliesOverTheSocket)
{
    ASSERT_TRUE(start_dispatchd());
    const std::pair<std::string, std::string> cases[] = {
        {"get-sms", "Invalid String to Parse"},
        {"bogus word", "ERROR"},
        {"get-sms nothing ", "ERROR"},
        {"get-sms phone_book 1", "Invalid String to Parse"},
        {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
        {"get-sms trigger auth-list^|^", "/var/config/authenticate_list"},
        {"add-sms trigger ctrl_data 0^|^ADDENTRY^|^X^|^NO^|^", "ERROR"},
        {"get-sms total-entries phone_book^|^", "0"},
        {"edit-sms groups old^|^", "ERROR"},
    };
    unit_test::AdminClient client;
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(client.request(command), reply) << command;
}

TEST_F(DispatchdTest, ReceivedSmsGoesToTheInboxServiceWithItsHeader)
{
    unit_test::UnixListener inbox("/var/run/INBOXSQL_SMS");
    ASSERT_TRUE(inbox.valid());
    ASSERT_TRUE(start_dispatchd());

    // The first text contains a "|", which must arrive unchanged in the hand-off. In the second,
    // the byte 1 after SMSG is the modem index; the hex escape ends there because '^' is no hex
    // digit.
    const std::string records[] = {
        "SMSG^|^+4912345^|^24/01/31^|^10:20:30^|^Hello|there^|^0^|^",
        std::string("SMSG\x01^|^+4912345^|^24/01/31^|^10:20:31^|^0048^|^2^|^"),
    };
    for (const auto& record : records) {
        ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", record));
        std::string from;
        // A hand-over is two messages: an 8-byte header with the numbers 1 and the body size, then
        // the body with a closing zero byte. The first record has 58 bytes, so its header says 59.
        const auto header = inbox.receive(unit_test::kWaitSeconds, &from);
        ASSERT_TRUE(header);
        ASSERT_EQ(header->size(), 8u);
        EXPECT_EQ(quillon::get_be32(header->data()), 1u);
        EXPECT_EQ(quillon::get_be32(header->data() + 4), record.size() + 1);
        EXPECT_EQ(from, "/var/run/INBOXSQL_SMSTEMP");
        const auto body = inbox.receive();
        ASSERT_TRUE(body);
        EXPECT_EQ(*body, record + std::string(1, '\0'));
        // The receipt goes to the address the header came from. Without it the record would be
        // handed over again and could be taken for the next one.
        inbox.reply(from, quillon::encode_inbox_receipt(quillon::inbox_record_key(*body)));
    }
    // Other messages from modemd are not handed on.
    ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", "P_JB"));
    // Starts with the same four letters as a record, so those alone must not be enough for a
    // hand-off.
    ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", "SMSGapi 12 0"));
    EXPECT_FALSE(inbox.receive(1.0));
    EXPECT_EQ(unit_test::admin_request("get-sms"), std::string("Invalid String to Parse"));
}

// A record is kept in the spool until the inbox service's receipt names it:
// without one it is handed over again, and a receipt for another record
// changes nothing.
TEST_F(DispatchdTest, ReceivedSmsIsHandedOverAgainUntilItsReceiptComes)
{
    unit_test::UnixListener inbox("/var/run/INBOXSQL_SMS");
    ASSERT_TRUE(start_dispatchd());
    const std::string record = "SMSG^|^+4912345^|^24/01/31^|^10:20:30^|^keep me^|^0^|^";
    // The spool file's name comes from the record's content alone, so the test can work it out
    // beforehand.
    const std::string spooled = "/var/Jobs/inbox_spool/" + quillon::inbox_key_name(quillon::inbox_record_key(record));
    ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", record));
    // Reads one header and body without sending a receipt; a marker text stands for whichever part
    // did not come, so the comparisons below show what went wrong.
    auto next_record = [&] {
        const auto header = inbox.receive();
        if (!header || header->size() != 8)
            return std::string("<no header>");
        const auto body = inbox.receive();
        return body ? *body : std::string("<no record>");
    };
    const std::string with_nul = record + std::string(1, '\0');
    EXPECT_EQ(next_record(), with_nul);
    // The spool keeps the record as received; the closing zero byte belongs to the hand-over only.
    EXPECT_EQ(file(spooled), record);
    // No receipt: handed over again after a while, and again.
    EXPECT_EQ(next_record(), with_nul);
    inbox.reply("/var/run/INBOXSQL_SMSTEMP", quillon::encode_inbox_receipt(quillon::inbox_record_key("other")));
    EXPECT_EQ(next_record(), with_nul);
    inbox.reply("/var/run/INBOXSQL_SMSTEMP", quillon::encode_inbox_receipt(quillon::inbox_record_key(record)));
    // dispatchd handles the receipt in its own time, so the removal is polled, and only then is
    // silence on the inbox socket meaningful.
    EXPECT_TRUE(unit_test::wait_until([&] { return !quillon::file_exists(spooled); }));
    EXPECT_FALSE(inbox.receive(1.0)) << "taken: not handed over again";
}

// Received messages and job requests come from modemd (root) only: nobody
// else may make dispatchd store an SMS or fire a trigger in a sender's name.
TEST_F(DispatchdTest, OnlyRootMayReportReceivedMessages)
{
    unit_test::UnixListener inbox("/var/run/INBOXSQL_SMS");
    ASSERT_TRUE(start_dispatchd());
    struct stat st {};
    ASSERT_EQ(::stat("/var/run/UNIXSOCKET", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string forged = "SMSG^|^+4912345^|^24/01/31^|^10:20:30^|^forged^|^0^|^";
    // Yields the errno of the send, or nothing when the test cannot act as another user, in which
    // case the rest is skipped.
    const auto refused = unit_test::send_as_nobody("/var/run/UNIXSOCKET", forged);
    if (!refused)
        GTEST_SKIP() << unit_test::kNoOtherUser;
    EXPECT_EQ(*refused, EACCES);
    // With the file mode opened up the send itself succeeds, so the silence that follows shows
    // that dispatchd judges the sender too and does not rely on the mode alone.
    ASSERT_EQ(::chmod("/var/run/UNIXSOCKET", 0666), 0);
    EXPECT_EQ(unit_test::send_as_nobody("/var/run/UNIXSOCKET", forged, 50), 0);
    EXPECT_FALSE(inbox.receive(1.0)) << "a forged record was handed on";
    // modemd's own still are.
    ASSERT_TRUE(unit_test::unix_send("/var/run/UNIXSOCKET", forged));
    EXPECT_TRUE(inbox.receive());
}

TEST_F(DispatchdTest, SignalsSaveReportAndEnd)
{
    ASSERT_TRUE(start_dispatchd());

    // The request straight after the signal shows that the loop goes on serving; the report in the
    // error log is polled for separately.
    kill(daemon_.pid(), SIGUSR2);
    EXPECT_EQ(unit_test::admin_request("get-sms"), std::string("Invalid String to Parse"));
    EXPECT_TRUE(unit_test::wait_until(
        [] { return file(kErrorLog).find("dispatchd: set_job_fn:(unused:12)\n") != std::string::npos; }));

    ASSERT_TRUE(quillon::touch_file("/var/run/save_flag_file"));
    kill(daemon_.pid(), SIGUSR1);
    // The removal of save_flag_file is the sign that the signal was handled. The trace is in
    // save_flg_file, a different file whose name lacks the "a".
    EXPECT_TRUE(unit_test::wait_until([] { return !quillon::file_exists("/var/run/save_flag_file"); }));
    EXPECT_EQ(file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
    EXPECT_TRUE(daemon_.running());

    kill(daemon_.pid(), SIGTERM);
    int status = 0;
    ASSERT_TRUE(daemon_.wait_exit(&status));
    // WIFEXITED tells an exit through dispatchd's own handling from death by the signal's default
    // action.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << unit_test::describe_status(status);
}
