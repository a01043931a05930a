// Load balancing called directly inside the unit: the peer's job requests
// through the job queue with the reports on port 20208, and its reports on
// distributed messages: status records, the held sent-message record
// finished and announced or deleted, and datagrams that change nothing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "api_status.h"
#include "book.h"
#include "byteorder.h"
#include "datagrams.h"
#include "files.h"
#include "groups.h"
#include "job_file.h"
#include "job_handover.h"
#include "load_balancing.h"
#include "messageprocessor.h"
#include "send_request.h"
#include "server_state.h"
#include "smsg_record.h"
#include "unit_files.h"

using namespace dispatchd;

namespace {

constexpr const char* kBroadcast = "/var/config/trigger_broadcast";

// A file that can't be read yields a marker text, so a comparison can tell a missing file from an
// empty one.
std::string file(const std::string& path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

std::uint32_t be32(const std::string& bytes, std::size_t at)
{
    // Big-endian word at a byte offset. Fewer than four bytes from there on give 0, so a short
    // file fails a comparison without being read past its end.
    return bytes.size() >= at + 4 ? quillon::get_be32(reinterpret_cast<const unsigned char*>(bytes.data() + at)) : 0;
}

std::string sms(const std::string& sender, const std::string& text)
{
    SmsgRecord r;
    r.sender = sender;
    r.text = text;
    r.encoding = '0';
    return processor_record(r);
}

// A sent-message record as the broadcast builder writes it.
std::string held_record(const std::string& list, std::uint32_t origin)
{
    std::string r;
    quillon::append_be32(r, static_cast<std::uint32_t>(list.size()));
    r += list;
    // The origin sits behind a list of variable length: with ",12345" the length word is 6 and the
    // origin starts at byte 4 + 6 = 10.
    quillon::append_be32(r, origin);
    quillon::append_be32(r, 0);
    quillon::append_be32(r, 0);
    quillon::append_be32(r, 2);
    r += "hi";
    quillon::append_be32(r, 5);
    r += "admin";
    return r;
}

// Runs the handler against real sockets: one listener stands in for the peer, one for the outbox
// that takes the announcements. The held record path, the distribution report and the job handover
// are shared by the whole unit, so SetUp resets them before each test.
class LoadBalancing : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        peer_listener_ = std::make_unique<unit_test::UdpListener>(20208);
        outbox_listener_ = std::make_unique<unit_test::UnixListener>("/var/run/SQL_SMS");
        groups_clear();
        book_clear();
        held_peer_record().clear();
        distribution_report() = DistributionReport{};
        job_handover().reset(false);
        ASSERT_TRUE(init_sqlite());
        ASSERT_TRUE(endpoints().lb_peer.open());
        ASSERT_TRUE(endpoints().outbox.open());
        ASSERT_TRUE(endpoints().modemd_cmd.open());
        std::string status(4, '\0');
        // Six status records of 72 bytes behind a 4-byte head, each beginning with its big-endian
        // id. The other fields stay zero, so a status found later was written by the handler.
        for (std::uint32_t id = 55; id <= 60; ++id) {
            std::string r(72, '\0');
            quillon::put_be32(reinterpret_cast<unsigned char*>(r.data()), id);
            status += r;
        }
        ASSERT_TRUE(quillon::write_file(kApiStatusFile, status));
    }
    void TearDown() override
    {
        // The endpoints outlive the fixture, so fresh objects replace the opened ones before the
        // next test binds its listeners.
        endpoints().lb_peer = quillon::UdpDatagram();
        endpoints().outbox = quillon::UnixDatagram();
        endpoints().modemd_cmd = quillon::UdpDatagram();
        close_job_database();
        groups_clear();
        book_clear();
    }

    // Finds a record by position, since ids run upwards from 55: id 57 starts at 4 + 2 * 72 = 148.
    // The status is the upper ten bits of the 16-bit word at record offset 4. A missing or short
    // file gives -1.
    static int status_of(std::uint32_t id, std::string* record = nullptr)
    {
        const std::string s = file(kApiStatusFile);
        const std::size_t at = 4 + (id - 55) * 72;
        if (s.size() < at + 72)
            return -1;
        if (record)
            *record = s.substr(at, 72);
        return quillon::get_be16(reinterpret_cast<const unsigned char*>(s.data() + at + 4)) >> 6;
    }

    // Holds a record for the peer, as a job built for it would.
    std::string hold(const std::string& list)
    {
        const std::string path = "/var/sentpeer";
        // Origin 1 is the starting value; a report that finishes the record must replace it. The
        // path is fixed, so a later call overwrites the earlier record.
        EXPECT_TRUE(quillon::write_file(path, held_record(list, 1)));
        held_peer_record() = path;
        return path;
    }

    // Made after the unit was reset, which removes every socket file.
    std::unique_ptr<unit_test::UdpListener> peer_listener_;
    std::unique_ptr<unit_test::UnixListener> outbox_listener_;
};

TEST_F(LoadBalancing, AJobRequestWithNothingWaitingIsToldNoJobs)
{
    // Surrounding blanks don't matter, and both words are found inside longer ones: "xLB_OKx
    // requested" asks for a job too.
    for (const char* ask : {"LB_OK", "  LB_OK  ", "LB_OK request", "xLB_OKx requested"}) {
        // Back to not busy each round, so that the busy state checked below comes from this
        // request and not from the one before.
        job_handover().reset(false);
        handle_lb_message(ask);
        // The length of 7 takes in the terminating zero byte, which is part of the datagram.
        EXPECT_EQ(peer_listener_->receive(), std::string("NOJOBS", 7)) << ask;
        EXPECT_TRUE(job_handover().modem_busy()) << ask;
    }
}

TEST_F(LoadBalancing, AWaitingBroadcastGoesToThePeerAndTheSendersCopyStays)
{
    ASSERT_NE(book_insert("Ann", "+1", "").node, nullptr);
    ASSERT_NE(group_create("club").group, nullptr);
    ASSERT_EQ(group_add_key("club", "Ann"), GroupResult::success);
    const std::string body = "^|^enc=0^|^2^|^JOIN^|^hi^|^club]|[^|^NO^|^[null]]|[^|^";
    // A trigger record starts with its body length in decimal; this body has 54 characters, so the
    // file begins with "54^|^enc=0".
    ASSERT_TRUE(quillon::write_file(kBroadcast, std::to_string(body.size()) + body));
    // With the modem marked busy, the broadcast goes into the queue and is there when the peer
    // asks for work.
    job_handover().reset(true);
    const MessageAction queued = run_message_action(sms("+4900", "JOIN"), Origin::modem);
    ASSERT_EQ(queued.action, kActionBroadcast);
    ASSERT_TRUE(queued.queued);

    handle_lb_message("LB_OK");
    const auto report = peer_listener_->receive();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->size(), 100u);
    // The path is padded to 100 bytes; c_str() ends it at the first zero byte.
    const std::string job_path = report->c_str();
    // The peer's job goes to the group only; the record is held, not announced.
    std::string job = file(job_path);
    // Three words of four bytes come first, so the text starts at 12 and, being two characters
    // long, leaves the first number at 14.
    EXPECT_EQ(be32(job, 0), 1u);
    EXPECT_EQ(job.substr(12, 2), "hi");
    EXPECT_EQ(std::string(job.c_str() + 14), "+1");
    ASSERT_FALSE(held_peer_record().empty());
    const std::string held = file(held_peer_record());
    // The list carries a leading comma, which makes it five bytes long and puts the origin at 4 +
    // 5 = 9.
    EXPECT_EQ(held.substr(4, be32(held, 0)), ",club");
    EXPECT_EQ(be32(held, 4 + be32(held, 0)), 1u);
    EXPECT_FALSE(outbox_listener_->receive(0.2));

    // The sender's copy waits as a priority-3 request for the local modem.
    unit_test::UdpListener modemd(40403);
    // The listener has to be bound before this call, because the note goes out during it and a
    // datagram without a receiver is lost.
    job_handover().modem_asks_for_job();
    const auto note = modemd.receive();
    ASSERT_TRUE(note);
    const std::string copy = file(note->c_str());
    EXPECT_EQ(be32(copy, 0), 1u);
    EXPECT_EQ(copy.substr(12, 2), "hi");
    EXPECT_EQ(std::string(copy.c_str() + 14), "+4900");
}

TEST_F(LoadBalancing, ReportsWriteTheStatusAndFinishTheHeldRecord)
{
    // A report gives the message id, a result code and details. Codes 0 and 1 share one status but
    // leave origins 3 and 4, code 2 gives the plural status and origin 5, and -1 with an ERROR
    // text drops the record.
    struct Case {
        const char* report;
        std::uint32_t id;
        int status;
        std::uint32_t origin; // 0: the record is deleted
    } cases[] = {
        {"LB_OK 57 0 10.0.0.2:3:1", 57, kApiDistributedToSlave, 3},
        {"LB_OK   58  1  4", 58, kApiDistributedToSlave, 4},
        {"LB_OK 59 2", 59, kApiDistributedToSlaves, 5},
        {"LB_OK 60 -1 ERROR: unit down", 60, kApiDistributionError, 0},
    };
    for (const auto& c : cases) {
        // Each report uses up the held record, so every round needs a new one.
        const std::string path = hold(",12345");
        handle_lb_message(c.report);
        EXPECT_EQ(status_of(c.id), c.status) << c.report;
        if (c.origin == 0) {
            EXPECT_FALSE(quillon::file_exists(path)) << c.report;
            EXPECT_FALSE(outbox_listener_->receive(0.2)) << c.report;
        } else {
            EXPECT_EQ(outbox_listener_->receive(), "add " + path + std::string(1, '\0')) << c.report;
            // The whole file is compared, which shows that the origin word is replaced and every
            // other byte kept.
            EXPECT_EQ(file(path), held_record(",12345", c.origin)) << c.report;
        }
        EXPECT_TRUE(held_peer_record().empty()) << c.report;
        EXPECT_EQ(distribution_report().role, DistributionRole::none) << c.report;
    }
    std::string record;
    status_of(57, &record);
    EXPECT_EQ(record.substr(52, 4), std::string("\x0a\x00\x00\x02", 4));
    EXPECT_EQ(static_cast<unsigned char>(record[56]) >> 5, 3);
    EXPECT_EQ(be32(record, 60), 1u);
}

TEST_F(LoadBalancing, ARequestWordAsksForAJobAfterTheReport)
{
    hold(",1");
    // The word "request" stands where the id would be. The report part "1 7" still finishes the
    // held record, and the job request is then answered from an empty queue.
    handle_lb_message("LB_OK request 1 7");
    EXPECT_EQ(outbox_listener_->receive(), "add /var/sentpeer" + std::string(1, '\0'));
    EXPECT_EQ(peer_listener_->receive(), std::string("NOJOBS", 7));
}

TEST_F(LoadBalancing, DatagramsThatChangeNothing)
{
    const std::string status_before = file(kApiStatusFile);
    std::string garbage(64, '\0');
    // Steps of 7 from 0x80 wrap after 0xFE to 0x05, so the bytes cover high and low values without
    // a zero among them.
    for (int i = 0; i < 64; ++i)
        garbage[i] = static_cast<char>(0x80 + i * 7);
    // LB_UP cancels a datagram even next to a valid report. The others lack a result code or use
    // an unknown one, have a malformed address or count, or give -1 without an ERROR text. The one
    // that finishes the record stands last, so the record is still held while the rest are tried.
    const std::vector<std::string> datagrams = {
        "LB_UP", "LB_UP LB_OK", "LB_OK 57 0 10.0.0.2:3:1 LB_UP", "hello", garbage, "LB_OK 57",
        "LB_OK 57 9 x", "LB_OK 57 0 999.1.1.1:3:1", "LB_OK 57 0 10.0.0.2", "LB_OK 57 0 10.0.0.2:x:1",
        "LB_OK 57 1 many", "LB_OK 57 -1 fine", "LB_OK 57 x 1", "LB_OK 0 1 4",
    };
    const std::string path = hold(",1");
    for (const auto& d : datagrams)
        handle_lb_message(d);
    EXPECT_EQ(file(kApiStatusFile), status_before);
    // Only "LB_OK 0 1 4" finished the held record (a message id of 0 gets
    // no status); the others left it alone.
    EXPECT_EQ(outbox_listener_->receive(), "add " + path + std::string(1, '\0'));
    // No job reply was sent either, although "LB_UP LB_OK" contains the request word.
    EXPECT_FALSE(peer_listener_->receive(0.2));
}

} // namespace
