// Status records of the send interface, the slave message ids, the
// results that modemd reports, the refused-trigger counters and the
// announcement of sent-message records.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>

#include "api_status.h"
#include "byteorder.h"
#include "datagrams.h"
#include "jobs_test_support.h"
#include "messageprocessor.h"
#include "paths.h"

using namespace dispatchd;
using jobs_test::file;

namespace {

// Checks the binary files that dispatchd shares with the send interface, mainly how set_api_status
// rewrites a status record in place. The status file is a 4-byte header followed by 72-byte
// big-endian records in order of id, so a record's place follows from the first id: with 100
// first, 103 starts at 4 + 3 * 72 = 220. The fixture lays down ids 100 to 105 before each test,
// and record_at decodes one record by its index. The remaining tests cover the slave ids written
// beside a status, results from modemd, byte-offset counters and the datagram that announces a
// sent message.
std::string record_with(std::uint32_t id)
{
    unit_test::BigEndianWriter w;
    w.u32(id).bytes(std::string(68, '\0'));
    return w.data();
}

// Records for ids 100 to 105 behind a header the send interface wrote.
void make_status_file()
{
    // Four bytes, the length of the header that record_at steps over.
    std::string content = "HDR!";
    for (std::uint32_t id = 100; id <= 105; ++id)
        content += record_with(id);
    jobs_test::write(kApiStatusFile, content);
}

// The parts of one record that the tests look at. The fields are copies, so a Record may outlive
// the file content it was read from.
struct Record {
    std::uint32_t id;
    int code;
    int low_bits;
    // Eleven values in the order of struct tm: 3 is the day, 4 the month, 5 the year and 9 the
    // offset from UTC.
    std::vector<std::int32_t> time;
    std::string peer;
    int three_bits;
    std::uint32_t third;
    std::uint32_t slave_index;
    int slave_count;
};

Record record_at(const std::string& content, std::size_t index)
{
    // The view points into content, which only has to live until this function returns. A start
    // beyond the end of the content throws, so a file that is too short fails the test.
    unit_test::BigEndianReader r(std::string_view(content).substr(4 + index * 72, 72));
    Record out{};
    out.id = r.u32();
    const std::uint16_t status = r.u16();
    // The code fills the upper ten bits and the other six are kept apart: 606 is stored as 606 *
    // 64 = 38784.
    out.code = status >> 6;
    out.low_bits = status & 0x3F;
    r.skip(2);
    for (int i = 0; i < 11; ++i)
        out.time.push_back(r.i32());
    char address[INET_ADDRSTRLEN] = {};
    const std::string raw = r.bytes(4);
    ::inet_ntop(AF_INET, raw.data(), address, sizeof address);
    out.peer = address;
    out.three_bits = r.u8() >> 5;
    r.skip(3);
    out.third = r.u32();
    out.slave_index = r.u32();
    // The count fills the upper eleven bits of its 16-bit word. The last two bytes of the record
    // are not read.
    out.slave_count = r.u16() >> 5;
    return out;
}

class ApiStatusTest : public jobs_test::JobsFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so that the status file is written into the surroundings it
        // has prepared.
        JobsFixture::SetUp();
        make_status_file();
    }
};

} // namespace

TEST_F(ApiStatusTest, ARecordIsRewrittenInPlaceWithItsCodeAndTheLocalTime)
{
    const std::string before = file(kApiStatusFile);
    // Taken before the update. Only date and UTC offset are compared below, since the seconds may
    // move on between the two clock readings.
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(set_api_status(103, 606), 1);
    const std::string after = file(kApiStatusFile);
    ASSERT_EQ(after.size(), before.size());
    // Only the fourth record changed.
    EXPECT_EQ(after.substr(0, 4 + 3 * 72), before.substr(0, 4 + 3 * 72));
    EXPECT_EQ(after.substr(4 + 4 * 72), before.substr(4 + 4 * 72));

    const Record r = record_at(after, 3);
    EXPECT_EQ(r.id, 103u);
    EXPECT_EQ(r.code, 606);
    EXPECT_EQ(r.low_bits, 0);
    std::tm t{};
    localtime_r(&now, &t);
    EXPECT_EQ(r.time[5], t.tm_year);
    EXPECT_EQ(r.time[4], t.tm_mon);
    EXPECT_EQ(r.time[3], t.tm_mday);
    EXPECT_EQ(r.time[9], t.tm_gmtoff);
    EXPECT_EQ(r.peer, "0.0.0.0");

    // A second update keeps only the last code.
    EXPECT_EQ(set_api_status(103, 2), 1);
    EXPECT_EQ(record_at(file(kApiStatusFile), 3).code, 2);
}

TEST_F(ApiStatusTest, IdsBelowTheFirstChangeNothingAndIdsBeyondExtendTheFile)
{
    const std::string before = file(kApiStatusFile);
    // Id 99 would lie before the first record, where the file has no place for it.
    EXPECT_EQ(set_api_status(99, 4), 0);
    EXPECT_EQ(file(kApiStatusFile), before);

    EXPECT_EQ(set_api_status(106, 0), 1);
    std::string after = file(kApiStatusFile);
    // Id 106 follows directly on the last record, so the file grows by exactly one.
    ASSERT_EQ(after.size(), before.size() + 72);
    EXPECT_EQ(record_at(after, 6).id, 106u);

    // Records in between read as zero.
    EXPECT_EQ(set_api_status(109, 8), 1);
    after = file(kApiStatusFile);
    // Ids 100 to 109 make ten records. 107 and 108, at indexes 7 and 8, were never set, so even
    // their id fields are zero.
    ASSERT_EQ(after.size(), 4 + 10 * 72u);
    EXPECT_EQ(after.substr(4 + 7 * 72, 2 * 72), std::string(144, '\0'));
    EXPECT_EQ(record_at(after, 9).code, 8);

    // Without a file or a first record nothing is written.
    jobs_test::write(kApiStatusFile, "HDR!");
    // The header alone gives no first id to count from, so the place of 100 cannot be worked out.
    EXPECT_EQ(set_api_status(100, 0), 0);
    quillon::remove_file(kApiStatusFile);
    EXPECT_EQ(set_api_status(100, 0), 0);
    EXPECT_FALSE(quillon::file_exists(kApiStatusFile));
}

TEST_F(ApiStatusTest, DistributionReportsFillThePeerFieldsOnce)
{
    // A reference to shared state that the next set_api_status with code 6 uses up. The same
    // object is filled again further down for the slave case.
    auto& report = distribution_report();
    report.role = DistributionRole::master;
    ::inet_pton(AF_INET, "10.0.0.2", &report.peer_address_be);
    report.number = 3;
    report.third_number = 1;
    EXPECT_EQ(set_api_status(101, 6), 1);
    Record r = record_at(file(kApiStatusFile), 1);
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.peer, "10.0.0.2");
    EXPECT_EQ(r.three_bits, 3);
    EXPECT_EQ(r.third, 1u);

    // The report is forgotten: a later code 6 carries no peer data.
    EXPECT_EQ(set_api_status(102, 6), 1);
    r = record_at(file(kApiStatusFile), 2);
    EXPECT_EQ(r.peer, "0.0.0.0");
    EXPECT_EQ(r.three_bits, 0);

    // From a slave: the 3-bit number and the ids the other units gave.
    jobs_test::write(kSlaveMessageIdInfo, "10.0.0.3:20209;71;72\n10.0.0.4:20209;73\nbroken line\n10.0.0.5:1;74\n");
    report.role = DistributionRole::slave;
    report.number = 5;
    EXPECT_EQ(set_api_status(104, 6), 1);
    r = record_at(file(kApiStatusFile), 4);
    EXPECT_EQ(r.three_bits, 5);
    EXPECT_EQ(r.slave_index, 0u);
    // Ids are counted, not lines: 71 and 72 from the first unit and 73 from the second. The
    // malformed line and the one with port 1 add nothing.
    EXPECT_EQ(r.slave_count, 3);

    const std::string entries = file(kSlaveMessageIdFile);
    unit_test::BigEndianReader ids(entries);
    // Two 32-bit words come before the entries, and the second holds their number. Each entry is
    // 12 bytes: the id here, the other unit's address and the id it gave.
    ids.u32();
    EXPECT_EQ(ids.u32(), 3u);
    for (auto [other, id] : std::vector<std::pair<const char*, std::uint32_t>>{
             {"10.0.0.3", 71}, {"10.0.0.3", 72}, {"10.0.0.4", 73}}) {
        EXPECT_EQ(ids.u32(), 104u);
        const std::string raw = ids.bytes(4);
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, raw.data(), address, sizeof address);
        EXPECT_STREQ(address, other);
        EXPECT_EQ(ids.u32(), id);
    }
    EXPECT_EQ(ids.remaining(), 0u);

    // Code 8 appends behind the entries already there.
    EXPECT_EQ(set_api_status(105, 8), 1);
    r = record_at(file(kApiStatusFile), 5);
    // The index counts entries, not bytes. The three written for 104 take places 0 to 2, so those
    // of 105 start at 3.
    EXPECT_EQ(r.slave_index, 3u);
    EXPECT_EQ(r.slave_count, 3);
}

TEST_F(ApiStatusTest, ResultsFromModemdAreRecordedAndDoneSetsLastDone)
{
    jobs_test::write(kApiConf, "last-done=103\ntimeout=30\n");
    EXPECT_EQ(run_message_action("api 104 0", Origin::modem).action, 8);
    EXPECT_EQ(record_at(file(kApiStatusFile), 4).code, 0);
    // Result 0 moves last-done on to the reported id and leaves the other settings alone.
    EXPECT_EQ(file(kApiConf), "last-done=104\ntimeout=30\n");

    // A different code is set first, so that the change to 1 shows. A result other than 0 is
    // recorded but does not move last-done.
    set_api_status(105, 2);
    EXPECT_TRUE(record_send_interface_result("api 105 1"));
    EXPECT_EQ(record_at(file(kApiStatusFile), 5).code, 1);
    EXPECT_EQ(file(kApiConf), "last-done=104\ntimeout=30\n");

    // -1: nothing was tried; the status stays.
    EXPECT_TRUE(record_send_interface_result("api 105 -1"));
    EXPECT_EQ(record_at(file(kApiStatusFile), 5).code, 1);
    // A wrong leading word or an id that is not a number gives false: the text was not a result.
    EXPECT_FALSE(record_send_interface_result("apx 1 0"));
    EXPECT_FALSE(record_send_interface_result("api x"));
}

TEST_F(ApiStatusTest, RefusedTriggersCountAtTheirOffset)
{
    jobs_test::write(kSmsStatsFile, std::string(24, '\0'));
    // The argument is a byte offset: 16 is the fifth 32-bit counter and 20 the sixth, the last in
    // a file of 24 bytes.
    count_refused_trigger(16);
    count_refused_trigger(16);
    count_refused_trigger(20);
    const std::string counters = file(kSmsStatsFile);
    unit_test::BigEndianReader r(counters);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(file(kSmsStatsFile).size(), 24u);
}

TEST_F(ApiStatusTest, ARecordIsAnnouncedWithAddAndItsPath)
{
    // The socket has to exist before the announcement, because a datagram to a path nobody has
    // bound cannot be sent.
    unit_test::UnixListener outbox("/var/run/SQL_SMS");
    std::string from;
    EXPECT_GT(announce_outbox_record("/var/sentABC"), 0);
    const auto datagram = outbox.receive(2.0, &from);
    // The explicit length keeps the closing zero byte in the comparison: 16 characters and the
    // terminator make 17.
    EXPECT_EQ(datagram, std::string("add /var/sentABC\0", 17));
    EXPECT_EQ(from, "/var/run/SQL_SMSTEMP");
}
