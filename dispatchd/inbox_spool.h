// The received messages on their way to the inbox service. Every "SMSG"
// record forwarded to vaultd is kept, in memory and as a file of the spool
// directory, until vaultd's receipt says the inbox has it; one without a
// receipt is handed over again every few seconds, so messages received
// while vaultd is down, busy or unable to write wait here instead of being
// lost. Records left in the spool by an earlier run are handed over after
// a restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dispatchd {

inline constexpr const char* kInboxSpoolDir = "/var/Jobs/inbox_spool";

// Takes up the records an earlier run left in the spool.
void inbox_spool_load();

// Keeps the record and hands it to vaultd.
void forward_sms_to_vaultd(std::string_view record);

// Reads the receipts waiting on the hand-over socket and forgets the
// records they name.
void serve_inbox_receipts();

// Run every pass: hands over again the records whose receipt is overdue.
void inbox_spool_retry();

// Records still waiting for their receipt.
std::size_t inbox_spool_size();

} // namespace dispatchd
