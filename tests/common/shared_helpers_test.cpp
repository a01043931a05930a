// The one-per-chore helpers of the common library: the SQLite wrappers, the
// shared-memory segment, signal installation, the read-all and write-all
// loops and the debug logger.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "debug.h"
#include "files.h"
#include "shared_segment.h"
#include "signal_handlers.h"
#include "sqlite_db.h"
#include "test_dir.h"
#include "unique_fd.h"
#include "utf8.h"

namespace {

using common_test::TestDir;

TEST(SqliteDb, BoundValuesComeBackExactlyAndStatementsRunAgain)
{
    TestDir dir;
    quillon::Database db;
    ASSERT_TRUE(db.open(dir.file("t.db"), 1000));
    ASSERT_TRUE(db.exec("create table t (name TEXT, n INTEGER)"));
    quillon::Statement insert(db, "insert into t values (?1, ?2)");
    ASSERT_TRUE(insert.valid());
    // The explicit length of 26 keeps the zero byte and the tail behind it. The quote and the
    // semicolons would break the statement if the value were pasted into the SQL instead of bound.
    const std::string odd("it's; drop table t;--\0tail", 26);
    insert.bind(1, odd);
    insert.bind(2, 7);
    EXPECT_TRUE(insert.run());
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
    insert.bind(1, std::string_view("second"));
    insert.bind(2, 1LL << 40);
    EXPECT_TRUE(insert.run());

    // Columns are counted from 0, while the bound parameters above start at 1. Ordering by rowid
    // returns the rows as they were inserted.
    quillon::Statement select(db, "select name, n, null from t order by rowid");
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.columns(), 3);
    EXPECT_EQ(select.text(0), odd);
    EXPECT_EQ(select.int_column(1), 7);
    EXPECT_TRUE(select.is_null(2));
    // A NULL column reads as an empty text, so is_null is needed to tell the two apart.
    EXPECT_EQ(select.text(2), "");
    ASSERT_EQ(select.step(), SQLITE_ROW);
    // 2^40 does not fit into 32 bits, so this value is read with integer and not with int_column.
    EXPECT_EQ(select.integer(1), 1LL << 40);
    EXPECT_EQ(select.step(), SQLITE_DONE);
}

TEST(SqliteDb, FailuresAreReportedOnlyWhenAsked)
{
    TestDir dir;
    quillon::Database db;
    ASSERT_TRUE(db.open(dir.file("t.db"), 1000));

    testing::internal::CaptureStderr();
    // The table does not exist, so preparing fails already in the constructor. The statement stays
    // usable as an object, and step answers with SQLITE_ERROR.
    quillon::Statement quiet(db, "select * from missing");
    EXPECT_FALSE(quiet.valid());
    EXPECT_EQ(quiet.step(), SQLITE_ERROR);
    EXPECT_FALSE(db.exec("no such statement"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    quillon::ReportingStatement reported(db.handle(), "select * from missing");
    quillon::ReportingStatement no_database(nullptr, "select 1");
    ASSERT_TRUE(db.exec("create table t (n INTEGER UNIQUE)", quillon::SqlErrors::report));
    ASSERT_TRUE(db.exec("insert into t values (1)", quillon::SqlErrors::report));
    // This must come after the table is created, since preparing the statement looks the table up.
    // The duplicate is noticed only when it is stepped.
    quillon::ReportingStatement twice(db.handle(), "insert into t values (1)");
    EXPECT_EQ(twice.step(), SQLITE_CONSTRAINT);
    // The first two messages come from the constructors and the third from step. The successful
    // exec calls between them add nothing, although they ask for reports.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SQL error: no such table: missing\n"
                                                      "SQL error: no database\n"
                                                      "SQL error: UNIQUE constraint failed: t.n\n");
    EXPECT_FALSE(reported.valid());
    EXPECT_FALSE(no_database.valid());
}

TEST(SqliteDb, AFailedOpenStillTellsWhy)
{
    TestDir dir;
    quillon::Database db;
    EXPECT_FALSE(db.open(dir.file("absent.db"), 1000, SQLITE_OPEN_READONLY));
    // The message has to be read before close. Opening read-only without the create flag also
    // leaves no file behind.
    EXPECT_STRNE(db.errmsg(), "");
    db.close();
    EXPECT_FALSE(db.is_open());
    EXPECT_FALSE(quillon::file_exists(dir.file("absent.db")));
}

// Attachments of a segment, as the system counts them.
shmatt_t attachments(key_t key)
{
    shmid_ds info{};
    // Size 0 without flags looks up an existing segment and creates none. A missing segment gives
    // 0 as well, the same as one nobody is attached to.
    const int id = ::shmget(key, 0, 0);
    return id >= 0 && ::shmctl(id, IPC_STAT, &info) == 0 ? info.shm_nattch : 0;
}

TEST(SharedSegment, CreatorAndReadersShareBytesAndDetachOnTheWayOut)
{
    constexpr key_t key = 4711;
    using Result = quillon::SharedSegment::Result;
    {
        quillon::SharedSegment creator;
        ASSERT_EQ(creator.create_or_take_over(key, 8, 0600), Result::attached);
        creator.data()[3] = 'x';
        // A second start takes the segment over and sees its real size.
        quillon::SharedSegment second;
        // The second object asks for 4 bytes but gets the existing segment, so size reports 8 and
        // the byte written by the creator is still there.
        ASSERT_EQ(second.create_or_take_over(key, 4, 0600), Result::attached);
        EXPECT_EQ(second.size(), 8u);
        EXPECT_EQ(second.data()[3], 'x');
        quillon::SharedSegment reader;
        ASSERT_EQ(reader.attach(key, 0, 0, true), Result::attached);
        EXPECT_EQ(reader.data()[3], 'x');
        // The system counts attachments and not processes, so three objects in this one process
        // make 3.
        EXPECT_EQ(attachments(key), 3u);
        EXPECT_TRUE(second.detach());
        EXPECT_FALSE(second.attached());
        EXPECT_EQ(attachments(key), 2u);
    }
    // Leaving the block detached the creator and the reader. The segment itself still exists here
    // and is removed only afterwards; counting after the removal would give 0 in any case.
    EXPECT_EQ(attachments(key), 0u);
    ::shmctl(::shmget(key, 0, 0), IPC_RMID, nullptr);

    quillon::SharedSegment missing;
    EXPECT_EQ(missing.attach(key + 1, 4, 0), Result::no_segment);
    EXPECT_FALSE(missing.attached());
    EXPECT_EQ(missing.size(), 0u);
    // Detaching an object that was never attached counts as success.
    EXPECT_TRUE(missing.detach());
}

// A signal handler may write only limited kinds of objects, and volatile sig_atomic_t is the type
// meant for that.
volatile sig_atomic_t seen_signal = 0;
void note_signal(int signal) { seen_signal = signal; }

TEST(Signals, HandlerFlagsIgnoreAndDefault)
{
    for (const int flags : {0, static_cast<int>(SA_RESTART)}) {
        ASSERT_TRUE(quillon::install_signal_handler(SIGUSR2, note_signal, flags));
        struct sigaction now {};
        // A null new action only queries the current one. Just the SA_RESTART bit is compared,
        // because the system may set other flags of its own.
        sigaction(SIGUSR2, nullptr, &now);
        EXPECT_EQ(now.sa_flags & SA_RESTART, flags);
        // Cleared in each round, otherwise the second one could pass on the value left by the
        // first.
        seen_signal = 0;
        ::raise(SIGUSR2);
        EXPECT_EQ(seen_signal, SIGUSR2);
    }

    // An ignored SIGPIPE turns a write to a closed pipe into EPIPE.
    ASSERT_TRUE(quillon::ignore_signal(SIGPIPE));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // With the default action for SIGPIPE this write would end the test process instead of
    // returning.
    EXPECT_FALSE(quillon::write_all(ends[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);

    ASSERT_TRUE(quillon::default_signal(SIGUSR2));
    struct sigaction now {};
    sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(TransferLoops, ReadAcrossShortWritesAndStopAtTheEnd)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    quillon::UniqueFd reader(ends[0]), writer(ends[1]);
    std::string sent;
    for (int i = 0; i < 3000; ++i)
        sent += static_cast<char>('a' + i % 26);
    // The writer runs in its own thread and sends pieces of 7 bytes, the last one of 4, as 3000 is
    // 428 * 7 + 4. The main thread reads meanwhile, and 1000 is no multiple of 7, so head ends
    // inside a piece.
    std::thread trickle([&] {
        for (std::size_t at = 0; at < sent.size(); at += 7)
            ASSERT_TRUE(quillon::write_all(writer.get(), sent.data() + at, std::min<std::size_t>(7, sent.size() - at)));
        // Closing the write end is what lets read_to_end see the end of the data; without it the
        // reader would wait forever.
        writer.reset();
    });
    std::string head(1000, '\0');
    EXPECT_TRUE(quillon::read_exact(reader.get(), head.data(), head.size()));
    // The prefix shows that read_to_end appends to the string and does not replace its content.
    std::string rest = "kept:";
    EXPECT_TRUE(quillon::read_to_end(reader.get(), rest));
    trickle.join();
    EXPECT_EQ(head, sent.substr(0, 1000));
    EXPECT_EQ(rest, "kept:" + sent.substr(1000));
    char more[4];
    // The pipe is at its end, so the 4 requested bytes cannot be filled and the read fails.
    EXPECT_FALSE(quillon::read_exact(reader.get(), more, sizeof more));
}

TEST(TransferLoops, ReadToEndKeepsAtMostTheLimit)
{
    TestDir dir;
    const std::string content(20000, 'z');
    ASSERT_TRUE(quillon::write_file(dir.file("big"), content));
    // The limits cover nothing at all, the neighbours 8192 and 8193, the exact size and more than
    // the file holds. The file is opened again for each limit so that reading starts at its
    // beginning.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{8192}, std::size_t{8193},
                                    std::size_t{20000}, std::size_t{50000}}) {
        quillon::UniqueFd fd(::open(dir.file("big").c_str(), O_RDONLY));
        std::string out;
        EXPECT_TRUE(quillon::read_to_end(fd.get(), out, limit));
        EXPECT_EQ(out.size(), std::min(limit, content.size())) << limit;
    }
}

TEST(TransferLoops, PositionalReadsAndWritesAndSendsToAGonePeer)
{
    TestDir dir;
    quillon::UniqueFd fd(::open(dir.file("f").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(quillon::pwrite_all(fd.get(), "0123456789", 10, 0));
    // Writing "ab" at offset 4 makes the content 0123ab6789, so five bytes from offset 3 are
    // "3ab67". The sixth byte of got stays zero and terminates the string.
    ASSERT_TRUE(quillon::pwrite_all(fd.get(), "ab", 2, 4));
    char got[6] = {};
    EXPECT_TRUE(quillon::pread_exact(fd.get(), got, 5, 3));
    EXPECT_STREQ(got, "3ab67");
    // Only 2 of the 5 bytes exist from offset 8 on, and a partial read counts as a failure.
    EXPECT_FALSE(quillon::pread_exact(fd.get(), got, 5, 8));

    // send_all needs no ignored SIGPIPE: a gone peer is an error, not the end.
    ASSERT_TRUE(quillon::default_signal(SIGPIPE));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    quillon::UniqueFd mine(pair[0]);
    ::close(pair[1]);
    // SIGPIPE has its default action here, so a send that raised it would end the process before
    // the check of errno.
    EXPECT_FALSE(quillon::send_all(mine.get(), "x", 1));
    EXPECT_EQ(errno, EPIPE);
}

TEST(Utf8, EachRangeTakesItsNumberOfBytes)
{
    // The values sit on both sides of the points where the length changes: 0x7F and 0x80, 0x7FF
    // and 0x800, 0xFFFF and 0x10000.
    const std::pair<char32_t, std::string> cases[] = {
        {U'\0', std::string(1, '\0')}, {U'A', "A"},          {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},            {0xE9, "\xc3\xa9"},  {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},      {0x20AC, "\xe2\x82\xac"}, {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"}, {0x1F600, "\xf0\x9f\x98\x80"},
    };
    for (const auto& [c, bytes] : cases) {
        // The leading "x" shows that the bytes are appended to what is already there.
        std::string out = "x";
        quillon::append_utf8(out, c);
        EXPECT_EQ(out, "x" + bytes) << static_cast<unsigned long>(c);
    }
}

TEST(DebugLogger, NamesTheRealFileLineAndRoutine)
{
    // Checked at compile time, so source_file_name must stay constexpr. A path ending in a slash
    // has an empty file name.
    static_assert(std::string_view(quillon::source_file_name("dispatchd/job_file.cpp")) == "job_file.cpp");
    static_assert(std::string_view(quillon::source_file_name("/a/b/")) == "");
    static_assert(std::string_view(quillon::source_file_name("main.cpp")) == "main.cpp");

    testing::internal::CaptureStderr();
    // Must stay directly above the two debug calls, and those on consecutive lines, because the
    // expected text uses this number and the next one.
    const int line = __LINE__ + 1;
    QUILLON_DEBUG("value %d of %s", 5, "five");
    QUILLON_DEBUG("plain");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "debug: shared_helpers_test.cpp: " + std::to_string(line) + ": TestBody: value 5 of five\n" +
                  "debug: shared_helpers_test.cpp: " + std::to_string(line + 1) + ": TestBody: plain\n");
}

} // namespace
