// The interfaces' own units in process: text conversions, and the message
// ids and status records kept in /var/config.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "api_store.h"
#include "byteorder.h"
#include "files.h"
#include "sms_text.h"
#include "unit_files.h"

using namespace webgate;

namespace {

// Checks the text conversions against a table of UTF-8 strings, then the message id store by
// calling allocate_message_id(), read_status() and write_status() and looking at the bytes left in
// the files. Three files work together: the id file holds the next id as text, the status file one
// record for an id, and the owner file the name that goes with it. The store tests either allocate
// ids from nothing or write these files first to reach a state that would take many calls, such as
// a full store or the last id. Their expected values rest on ids rising by one and on records
// lying in id order.
TEST(SmsText, Utf8BecomesTheStoredFormsAndBack)
{
    struct Case {
        std::string utf8;
        std::optional<std::string> latin1;
        std::optional<std::string> hex;
    };
    // An empty optional means that the conversion has to be refused. "€" has no Latin-1 form but
    // one UTF-16 unit, 20AC. The literal "\xdf" "e" is split because a hexadecimal escape takes
    // every hex digit after it and would swallow the "e".
    const std::vector<Case> cases = {
        {"abc", "abc", "006100620063"},
        {"Grüße", "Gr\xfc\xdf" "e", "0047007200FC00DF0065"},
        {"€", std::nullopt, "20AC"},
        {"\xf0\x9f\x98\x80", std::nullopt, "D83DDE00"}, // beyond the basic plane: a pair
        {"a\xff", std::nullopt, std::nullopt},           // not UTF-8
        {"\xc0\xaf", std::nullopt, std::nullopt},        // overlong "/"
        {"\xed\xa0\x80", std::nullopt, std::nullopt},    // an encoded surrogate
        {"\xe2\x82", std::nullopt, std::nullopt},        // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
        EXPECT_EQ(utf8_to_ucs2_hex(c.utf8), c.hex);
        // The way back is tried just for texts that had a stored form. The second argument of
        // stored_text_to_utf8() is the encoding: 2 for hexadecimal units, 0 for Latin-1.
        if (c.hex) {
            EXPECT_EQ(ucs2_hex_to_utf8(*c.hex), c.utf8);
            EXPECT_EQ(stored_text_to_utf8(*c.hex, 2), c.utf8);
        }
        if (c.latin1) {
            EXPECT_EQ(stored_text_to_utf8(*c.latin1, 0), c.utf8);
        }
    }
    EXPECT_EQ(ucs2_hex_to_utf8("00z1"), std::nullopt);
    // Unlike ucs2_hex_to_utf8(), which refuses bad digits, the stored text conversion hands text
    // that is not hexadecimal back as it is.
    EXPECT_EQ(stored_text_to_utf8("not hex", 2), "not hex");
}

class ApiStore : public unit_test::UnitFixture {};

std::string status_file()
{
    std::string content;
    quillon::read_file(kApiStatusFile, content);
    return content;
}

TEST_F(ApiStore, IdsFollowEachOtherWithTheirFirstStatusAndOwner)
{
    const auto first = allocate_message_id("alice", kStatusRequestReceived);
    const auto second = allocate_message_id("bob", kStatusAuthenticationFailed);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(*second, 2u);

    const std::string store = status_file();
    // The size is asserted before the fixed offsets below are read. The first record starts at
    // byte 4 and the second 72 bytes later, at byte 76, with its code at byte 80.
    ASSERT_EQ(store.size(), kStatusHeader + 2 * kStatusRecord);
    // Each record: the id, then the code in the upper ten bits.
    EXPECT_EQ(quillon::get_be32(store.data() + 4), 1u);
    EXPECT_EQ(quillon::get_be16(store.data() + 8) >> 6, 3);
    EXPECT_EQ(quillon::get_be32(store.data() + 4 + 72), 2u);
    // 601 fits in ten bits (at most 1023) and is stored as 601 * 64 = 38464; the shift drops the
    // lower six bits, which are not checked here.
    EXPECT_EQ(quillon::get_be16(store.data() + 8 + 72) >> 6, 601);

    const auto status = read_status(2);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 601);
    EXPECT_EQ(status->owner, "bob");
    EXPECT_EQ(status_text(status->code), "Authentication Failed");
    EXPECT_FALSE(read_status(3));
    EXPECT_FALSE(read_status(0));

    // A new status replaces the code alone: the owner given at allocation has to stay.
    ASSERT_TRUE(write_status(1, 0));
    EXPECT_EQ(read_status(1)->code, 0);
    EXPECT_EQ(read_status(1)->owner, "alice");
}

TEST_F(ApiStore, IdsSurviveARestartAndALostIdFile)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(allocate_message_id("alice", kStatusRequestReceived));
    std::string next;
    ASSERT_TRUE(quillon::read_file(kApiIdFile, next));
    // Ids 1 to 5 are used, so the file names 6, the next one to hand out, without a line end.
    EXPECT_EQ(next, "6");
    // Without the id file the store still says which ids were handed out.
    ASSERT_TRUE(quillon::remove_file(kApiIdFile));
    EXPECT_EQ(allocate_message_id("alice", kStatusRequestReceived), 6u);
    // An id file behind the store never brings a kept id round again.
    ASSERT_TRUE(quillon::write_file(kApiIdFile, "2"));
    // The store ends at id 6 while the file says 2; the higher of the two sources decides, which
    // gives 7.
    EXPECT_EQ(allocate_message_id("alice", kStatusRequestReceived), 7u);
}

TEST_F(ApiStore, ProcessesAllocatingAtTheSameMomentNeverShareAnId)
{
    constexpr int kProcesses = 6;
    constexpr int kEach = 40;
    int pipes[kProcesses][2];
    std::vector<pid_t> children;
    // The parent closes its write end before the next fork, so later children do not inherit it.
    // Otherwise the reads below would not see the end of the file when the child that owns the
    // pipe exits.
    for (int p = 0; p < kProcesses; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its pipe and leaves with _exit(), so that it never runs the
        // rest of the test program or its exit handlers.
        if (pid == 0) {
            std::string ids;
            for (int i = 0; i < kEach; ++i) {
                const auto id = allocate_message_id("p", kStatusRequestReceived);
                // A failed allocation is reported as 0, which breaks the check below that the
                // lowest id is 1.
                ids += (id ? std::to_string(*id) : "0") + "\n";
            }
            // 40 ids of at most three digits and a line end take no more than 160 bytes, so the
            // pipe holds them and the child need not wait for the parent to read.
            quillon::write_all(pipes[p][1], ids.data(), ids.size());
            ::_exit(0);
        }
        ::close(pipes[p][1]);
        children.push_back(pid);
    }
    // A multiset keeps duplicates; comparing its size with that of a set shows whether two
    // processes got the same id.
    std::multiset<unsigned> all;
    for (int p = 0; p < kProcesses; ++p) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipes[p][0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipes[p][0]);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            all.insert(static_cast<unsigned>(std::stoul(text.substr(start, end - start))));
    }
    for (pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kEach));
    EXPECT_EQ(std::set<unsigned>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(*all.begin(), 1u);
    // 240 distinct ids with 1 as the lowest and 240 as the highest leave no gap.
    EXPECT_EQ(*all.rbegin(), static_cast<unsigned>(kProcesses * kEach));
    // One record per id, which holds while 240 stays within kKeptStatuses and nothing is trimmed.
    EXPECT_EQ(status_file().size(), kStatusHeader + kProcesses * kEach * kStatusRecord);
}

TEST_F(ApiStore, TheOldestStatusesAreDroppedWhenTheStoreIsFull)
{
    // A store that already holds kKeptStatuses records, from id 500 on.
    std::string store(kStatusHeader, '\0');
    std::string owners(kOwnerHeader, '\0');
    // The owner file's header carries the id of its first record, here 500, so that names can be
    // found by their distance from it.
    quillon::put_be32(reinterpret_cast<unsigned char*>(owners.data()), 500);
    for (std::uint32_t id = 500; id < 500 + kKeptStatuses; ++id) {
        store += pack_status_record(id, 0);
        owners += std::string("u") + std::string(kOwnerRecord - 1, '\0');
    }
    ASSERT_TRUE(quillon::write_file(kApiStatusFile, store));
    ASSERT_TRUE(quillon::write_file(kApiOwnerFile, owners));
    const std::uint32_t next = 500 + kKeptStatuses;
    ASSERT_TRUE(quillon::write_file(kApiIdFile, std::to_string(next)));

    ASSERT_EQ(allocate_message_id("new", kStatusRequestReceived), next);
    const std::string trimmed = status_file();
    EXPECT_EQ(trimmed.size(), kStatusHeader + (kKeptStatuses - kTrimStatuses) * kStatusRecord);
    const std::uint32_t first = quillon::get_be32(trimmed.data() + 4);
    // The new record counts among those kept. With 10 kept and 4 trimmed, for instance, ids 500 to
    // 509 and the new 510 would leave six records, 505 to 510, and 510 - 6 + 1 = 505.
    EXPECT_EQ(first, next - (kKeptStatuses - kTrimStatuses) + 1);
    EXPECT_FALSE(read_status(first - 1));
    ASSERT_TRUE(read_status(first));
    // The owners must be trimmed by the same number of records, or the names would shift against
    // the ids.
    EXPECT_EQ(read_status(first)->owner, "u");
    ASSERT_TRUE(read_status(next));
    EXPECT_EQ(read_status(next)->owner, "new");
    EXPECT_EQ(read_status(next)->code, kStatusRequestReceived);
}

TEST_F(ApiStore, TrimmingStartsTheStoreAtAWrittenRecord)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(allocate_message_id("alice", kStatusRequestReceived));
    // dispatchd records a result far beyond the last id, leaving zeros between.
    const std::uint32_t far = kKeptStatuses + 50;
    std::string store = status_file();
    // Records lie by id, so the one for `far` comes after far - 1 others; ids 4 to far - 1 become
    // zero records.
    store.resize(kStatusHeader + (far - 1) * kStatusRecord, '\0');
    store += pack_status_record(far, 0);
    ASSERT_TRUE(quillon::write_file(kApiStatusFile, store));

    ASSERT_EQ(allocate_message_id("bob", kStatusRequestReceived), far + 1);
    const std::string trimmed = status_file();
    // The zeros are dropped together with ids 1 to 3, which leaves `far` and the new id. The store
    // has to begin with a record that carries a real id.
    ASSERT_EQ(trimmed.size(), kStatusHeader + 2 * kStatusRecord);
    EXPECT_EQ(quillon::get_be32(trimmed.data() + 4), far);
    EXPECT_EQ(read_status(far)->code, 0);
    EXPECT_EQ(read_status(far + 1)->owner, "bob");
    EXPECT_EQ(allocate_message_id("bob", kStatusRequestReceived), far + 2);
}

TEST_F(ApiStore, IdsStartAgainWithAnEmptyStoreWhenTheyRunOut)
{
    // Writing the id file reaches the end of the range without handing out the ids before it.
    ASSERT_TRUE(quillon::write_file(kApiIdFile, std::to_string(kMaxMessageId)));
    ASSERT_EQ(allocate_message_id("alice", kStatusRequestReceived), kMaxMessageId);
    ASSERT_TRUE(read_status(kMaxMessageId));
    // Id 1 comes round only once no status of an earlier round is kept.
    ASSERT_EQ(allocate_message_id("bob", kStatusRequestReceived), 1u);
    EXPECT_FALSE(read_status(kMaxMessageId));
    EXPECT_EQ(status_file().size(), kStatusHeader + kStatusRecord);
    EXPECT_EQ(read_status(1)->owner, "bob");
    EXPECT_EQ(allocate_message_id("bob", kStatusRequestReceived), 2u);
}

} // namespace
