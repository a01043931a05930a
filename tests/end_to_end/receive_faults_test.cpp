// The receive chain when a part of the unit fails: SMS that arrive while
// the inbox service is down wait in dispatchd's spool and reach the inbox
// exactly once when it is back; with "/var" full an SMS is not acknowledged
// (the modem keeps it) and an error says so, and once space is back it
// arrives without a restart of anything.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "gateway_unit.h"
#include "logs.h"
#include "waiting.h"

using namespace end_to_end;

namespace {

constexpr const char* kInbox = "/var/Inbox/Inbox.db";
constexpr const char* kSpool = "/var/Jobs/inbox_spool";
constexpr const char* kVisibleOutput = "/tmp/dispatchd.stderr";

std::vector<std::string> inbox_texts()
{
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kInbox, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select sms_txt from inbox order by rowid", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return texts;
}

int count_of(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

std::size_t files_in(const char* directory)
{
    std::size_t n = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

// "/var" made full: the unit's tmpfs shrunk to what it holds plus a little,
// and that little filled; released, it is as large as before.
class VarFull {
public:
    VarFull()
    {
        struct statvfs fs {};
        if (::statvfs("/var", &fs) != 0)
            return;
        const unsigned long long used = static_cast<unsigned long long>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
        original_ = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
        const std::string size = "size=" + std::to_string(used + 256 * 1024);
        if (::mount("unit-var", "/var", "tmpfs", MS_REMOUNT, size.c_str()) != 0)
            return;
        const int fd = ::open(kFiller, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
        struct statvfs after {};
        full_ = ::statvfs("/var", &after) == 0 && after.f_bavail == 0;
    }
    ~VarFull() { release(); }
    bool full() const { return full_; }
    void release()
    {
        ::unlink(kFiller);
        if (original_ > 0) {
            const std::string size = "size=" + std::to_string(original_);
            ::mount("unit-var", "/var", "tmpfs", MS_REMOUNT, size.c_str());
            original_ = 0;
        }
    }

private:
    static constexpr const char* kFiller = "/var/filler";
    unsigned long long original_ = 0;
    bool full_ = false;
};

class ReceiveFaults : public GatewayUnit {
protected:
    void SetUp() override
    {
        GatewayUnit::SetUp();
        // Outside "/var", so that what is said while it is full can be read.
        dispatchd_output_ = kVisibleOutput;
        ASSERT_NO_FATAL_FAILURE(start_unit(true));
        ASSERT_TRUE(unit_test::wait_until([] { return count_of(inbox_texts(), kLoopBackText) == 1; }))
            << diagnostics();
    }

    bool wait_for_inbox(const std::string& text, double timeout = 60)
    {
        return unit_test::wait_until([&] { return count_of(inbox_texts(), text) >= 1; }, timeout);
    }
};

TEST_F(ReceiveFaults, SmsDeliveredWhileVaultdIsDownReachTheInboxExactlyOnceWhenItIsBack)
{
    vaultd_.stop(SIGKILL);
    const std::vector<std::string> texts = {"down 1", "down 2", "down 3", "down 4", "down 5"};
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_TRUE(sim_.deliver(incoming("+497000" + std::to_string(i), "24/05/01,10:00:0" + std::to_string(i) + "+00",
                                          texts[i])));
    // dispatchd took them (so they were acknowledged) and keeps them.
    ASSERT_TRUE(unit_test::wait_until([] { return files_in(kSpool) == 5; }, 60)) << diagnostics();
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::kSystemLog, "inbox spool:"));
    EXPECT_EQ(sim_.request("messages SM"), std::string("OK total=0 start=0 count=0"));

    ASSERT_TRUE(vaultd_.start({"/bin/vaultd"}, kVaultdOutput));
    ASSERT_TRUE(unit_test::wait_until([] { return files_in(kSpool) == 0; }, 30)) << diagnostics();
    // A few more retry periods: nothing comes twice.
    ::usleep(1000 * 1000);
    const auto stored = inbox_texts();
    for (const std::string& text : texts)
        EXPECT_EQ(count_of(stored, text), 1) << text;
    EXPECT_TRUE(unit_test::wait_for_log_line(unit_test::kSystemLog, "has taken every kept SMS"));
}

TEST_F(ReceiveFaults, WithVarFullAnSmsIsNotAcknowledgedAndArrivesOnceSpaceIsBack)
{
    VarFull var;
    ASSERT_TRUE(var.full());
    ASSERT_TRUE(sim_.deliver(incoming("+4980", "24/05/01,11:00:00+00", "while full")));
    EXPECT_TRUE(unit_test::wait_until(
        [] { return file(kVisibleOutput).find("Cannot store the SMS from +4980") != std::string::npos; }, 60))
        << diagnostics();
    // Not acknowledged: the network gives up waiting and the modem stores it,
    // and modemd leaves it there.
    EXPECT_TRUE(unit_test::wait_until([&] { return sim_.request("messages SM") != "OK total=0 start=0 count=0"; }, 60))
        << sim_.request("messages SM").value_or("<no reply>");
    EXPECT_EQ(count_of(inbox_texts(), "while full"), 0);

    var.release();
    EXPECT_TRUE(wait_for_inbox("while full")) << diagnostics();
    EXPECT_TRUE(unit_test::wait_until([&] { return sim_.request("messages SM") == "OK total=0 start=0 count=0"; }, 30))
        << sim_.request("messages SM").value_or("<no reply>");
    // And the unit goes on as before.
    ASSERT_TRUE(sim_.deliver(incoming("+4981", "24/05/01,11:05:00+00", "after")));
    EXPECT_TRUE(wait_for_inbox("after")) << diagnostics();
    EXPECT_EQ(count_of(inbox_texts(), "while full"), 1);
}

} // namespace
