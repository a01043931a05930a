// The System V shared memory that dispatchd creates for the modem
// processes: `modem_ready` (key 99, one "0"/"1" byte per modem) and
// `hp_jobexist` (key 12, 18 bytes, one 16-bit big-endian flag per modem
// index, 1 while a priority-3 job waits). This unit owns both attachments;
// the job queue and supervision write the flags through it.
#pragma once

#include <cstddef>

namespace dispatchd {

// Creates (or attaches to the existing) `modem_ready` segment and writes
// "0" for modem 0. False on any failure.
bool create_modem_ready(std::size_t modem_count);
// Detaches it; false when the detach fails.
bool detach_modem_ready();
// Writes the "0"/"1" byte of a modem; nothing for a modem the segment has
// no byte for, or before the segment is attached.
void set_modem_ready(int modem_index, char value);

// Creates and attaches `hp_jobexist`, clearing its first 4 bytes.
bool create_hp_jobexist();
void detach_hp_jobexist();
void set_hp_jobexist_flag(int modem_index, bool waiting);
bool hp_jobexist_flag(int modem_index);

} // namespace dispatchd
