// Sessions: several people logged in at once, each found only by their own
// cookie key, ended by log-out or 30 idle minutes, and the pages' session
// records kept in step.
#include <gtest/gtest.h>

#include "byteorder.h"
#include "files.h"
#include "session_store.h"
#include "unit_files.h"

namespace {

using namespace webgate;

class SessionsTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        ASSERT_TRUE(quillon::make_directories(kStateDir, 0700));
    }
};

std::string records()
{
    std::string bytes;
    quillon::read_file(kSessionFile, bytes);
    return bytes;
}

TEST_F(SessionsTest, EachCookieFindsItsOwnSessionAndRecordsFollowTheStore)
{
    const std::time_t now = 1'000'000;
    const auto admin = open_session({"admin", UserLevel::admin}, "127.0.0.1", now);
    const auto alice = open_session({"alice", UserLevel::sms_user}, "10.0.0.2", now + 1);
    ASSERT_TRUE(admin && alice);
    EXPECT_NE(admin->key, alice->key);
    EXPECT_NE(admin->id, alice->id);
    EXPECT_EQ(admin->key.size(), 32u);

    const auto found = find_session(alice->key, now + 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->user, "alice");
    EXPECT_EQ(found->level, kLevelSmsUser);
    EXPECT_EQ(found->csrf_token, alice->csrf_token);
    EXPECT_EQ(find_session(admin->key, now + 2)->user, "admin");
    EXPECT_FALSE(find_session(std::string(32, '0'), now + 2));
    EXPECT_FALSE(find_session(admin->key.substr(0, 31), now + 2));

    // Two records of 108 bytes, in log-in order.
    const std::string bytes = records();
    ASSERT_EQ(bytes.size(), 2 * quillon::kSessionRecordSize);
    EXPECT_EQ(bytes.substr(0, 9), std::string("127.0.0.1"));
    EXPECT_EQ(bytes[9], '\0');
    EXPECT_EQ(bytes.substr(50, 5), std::string("admin"));
    EXPECT_EQ(quillon::get_be32(bytes.data() + 100), static_cast<std::uint32_t>(admin->id));
    EXPECT_EQ(quillon::get_be16(bytes.data() + 104), kLevelAdmin);
    EXPECT_EQ(bytes.substr(108 + 50, 5), std::string("alice"));

    // The last log-in, for the pages that read it from the shared files.
    std::string last;
    quillon::read_file(kLastUserFile, last);
    EXPECT_EQ(last, "username=alice\n");
    quillon::read_file(kLastUserIdFile, last);
    EXPECT_EQ(last, "id=" + std::to_string(alice->id) + "\n");

    EXPECT_TRUE(close_session(admin->key));
    EXPECT_FALSE(close_session(admin->key));
    EXPECT_FALSE(find_session(admin->key, now + 3));
    ASSERT_EQ(records().size(), quillon::kSessionRecordSize);
    EXPECT_EQ(records().substr(50, 5), "alice");
}

TEST_F(SessionsTest, ThirtyIdleMinutesEndASessionAndEachRequestRestartsTheClock)
{
    const std::time_t now = 2'000'000;
    const auto busy = open_session({"busy", UserLevel::sms_user}, "a", now);
    const auto idle = open_session({"idle", UserLevel::sms_user}, "b", now);
    ASSERT_TRUE(busy && idle);
    EXPECT_TRUE(find_session(busy->key, now + 20 * 60));
    EXPECT_TRUE(find_session(busy->key, now + 40 * 60));   // 20 minutes after its last request
    EXPECT_FALSE(find_session(idle->key, now + 40 * 60));
    EXPECT_EQ(records().size(), quillon::kSessionRecordSize);        // the idle one's record is gone too
    EXPECT_FALSE(find_session(busy->key, now + 71 * 60));
    EXPECT_EQ(records().size(), 0u);
}

} // namespace
