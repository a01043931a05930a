// Results of the send interface and the small statistics files: the
// 72-byte status record of each message id in "/var/config/api_stat.st",
// the message ids that other units gave a distributed message, `last-done`
// in "/var/config/api.conf", the refused-trigger counters of
// "/var/config/sms_stats_file", and the "add <record>" announcement of a
// sent-message record to the outbox store.
//
// This unit owns the distribution report that load balancing leaves for the
// next status record (and that each record then forgets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "unit_paths.h"

namespace dispatchd {

using quillon::kApiStatusFile;
using quillon::kSlaveMessageIdFile;
inline constexpr const char* kSlaveMessageIdInfo = "/var/run/slavemsgidinfo_file";
using quillon::kApiConf;

inline constexpr std::size_t kApiStatusHeader = 4;
inline constexpr std::size_t kApiStatusRecord = 72;

// Status codes written for a message id (the status page shows their texts).
inline constexpr int kApiDone = 0;
inline constexpr int kApiInProgress = 2;
inline constexpr int kApiError = 4;
inline constexpr int kApiDistributedToSlave = 6;
inline constexpr int kApiDistributionError = 7;
inline constexpr int kApiDistributedToSlaves = 8;
inline constexpr int kApiInvalidRecipient = 606;
inline constexpr int kApiSystemBusy = 608;
inline constexpr int kApiInvalidActionTrigger = 610;
inline constexpr int kApiBroadcastError = 611;

// What the load-balancing peer reported about the message whose status is
// written next: which role sent the report, and its numbers.
enum class DistributionRole { none, master, slave };
struct DistributionReport {
    DistributionRole role = DistributionRole::none;
    // IPv4 address of the other unit, as the four bytes of network order.
    std::uint32_t peer_address_be = 0;
    std::uint32_t number = 0;      // 3 bits at offset 56
    std::uint32_t third_number = 0; // offset 60, from a master
};
DistributionReport& distribution_report();

// Rewrites the record of `message_id` with `code` and the local time,
// extending the file when the id lies beyond its last record. 1 written,
// 0 when the file is missing, holds no record or starts above the id.
int set_api_status(std::uint32_t message_id, int code);

// Adds 1 to the 32-bit counter at `offset` of "/var/config/sms_stats_file".
void count_refused_trigger(long offset);

// "add <path>" to the outbox store; what the send gave (0 or less: the
// caller deletes the record).
ssize_t announce_outbox_record(const std::string& path);

// The result that modemd reported for a send-interface job, as the record
// "api <id> <code>": code -1 (nothing tried) is not recorded; code 0 also
// becomes `last-done`. False when the record is not of that form.
bool record_send_interface_result(std::string_view record);

} // namespace dispatchd
