// The shared records: byte layouts both ends rely on, and decoders that
// refuse anything but a whole record.
#include <gtest/gtest.h>

#include <string>

#include "wire.h"

namespace {

TEST(Wire, PidRecordLayoutAndRoundTrip)
{
    const std::string bytes = quillon::encode_pid_record({"/dev/ttyS0", 0x1234, 1});
    EXPECT_EQ(bytes, std::string("/dev/ttyS0\0\0\0\0\0\0\x12\x34\x00\x01", 20));
    const auto back = quillon::decode_pid_record(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->device, "/dev/ttyS0");
    EXPECT_EQ(back->pid, 0x1234);
    EXPECT_EQ(back->dialout, 1);

    // A device path that fills its field is read without a terminator.
    const auto full = quillon::decode_pid_record(std::string(16, 'x') + std::string("\0\x07\0\0", 4));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->device, std::string(16, 'x'));
    EXPECT_EQ(full->pid, 7);
}

TEST(Wire, JobAndInboxHeadersLayoutAndRoundTrip)
{
    const std::string job = quillon::encode_job_header({3, 2, 0x0102});
    EXPECT_EQ(job, std::string("\0\0\0\x03\0\0\0\x02\0\0\x01\x02", 12));
    const auto job_back = quillon::decode_job_header(job);
    ASSERT_TRUE(job_back);
    EXPECT_EQ(job_back->recipients, 3);
    EXPECT_EQ(job_back->encoding, 2);
    EXPECT_EQ(job_back->text_length, 0x0102);
    // The fields are signed: a length with the top bit set reads negative,
    // and the reader refuses it as not fitting the file.
    EXPECT_LT(quillon::decode_job_header(std::string("\0\0\0\0\0\0\0\0\xff\xff\xff\xff", 12))->text_length, 0);

    const std::string inbox = quillon::encode_inbox_header({quillon::kInboxDeliverySwitchType, 1});
    EXPECT_EQ(inbox, std::string("\0\0\0\x04\0\0\0\x01", 8));
    const auto inbox_back = quillon::decode_inbox_header(inbox);
    ASSERT_TRUE(inbox_back);
    EXPECT_EQ(inbox_back->type, 4u);
    EXPECT_EQ(inbox_back->value, 1u);
}

TEST(Wire, FixedSizeDecodersRefuseMissingAndLeftOverBytes)
{
    const std::string pid = quillon::encode_pid_record({"/dev/ttyS0", 5, 0});
    const std::string job = quillon::encode_job_header({1, 0, 4});
    const std::string inbox = quillon::encode_inbox_header({quillon::kInboxRecordType, 10});
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
        EXPECT_FALSE(quillon::decode_pid_record(pid.substr(0, pid.size() - 1 - cut)));
        EXPECT_FALSE(quillon::decode_job_header(job.substr(0, job.size() - 1 - cut)));
        EXPECT_FALSE(quillon::decode_inbox_header(inbox.substr(0, inbox.size() - 1 - cut)));
    }
    EXPECT_FALSE(quillon::decode_pid_record(pid + '\0'));
    EXPECT_FALSE(quillon::decode_job_header(job + 'x'));
    EXPECT_FALSE(quillon::decode_inbox_header(inbox + '\0'));
    EXPECT_FALSE(quillon::decode_pid_record(""));
    EXPECT_FALSE(quillon::decode_job_header(""));
    EXPECT_FALSE(quillon::decode_inbox_header(""));
}

} // namespace
