// Supervision of the modem process: the device list, the enabled flag of a
// modem, starting modemd, the restart check after SIGCHLD, lending the modem
// for dial-out and taking it back, and the pid table through which modemd,
// dispatchd and the pages see the modem process.
//
// Pid table "/var/run/modemd_pid_file": 152 bytes; its first 20-byte record
// is the modem process: the device path (16 bytes, terminated, zero-filled),
// the process id (16-bit big-endian, 0 when none runs) and the dial-out flag
// (16-bit big-endian, 1 while the modem is lent).
//
// Every ended child of dispatchd is reaped by the restart check, so a dead
// modem process never lingers as a zombie: when it ends, its process id is
// cleared from the table before a new one is started, and the pages see it
// gone by the 0 in the table as well as by its absence from /proc. Its
// `modem_ready` byte is set to "0" at the same time, since a process that
// was killed cannot clear it itself.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "modem_commands.h"
#include "wire.h"

namespace dispatchd {

// The modem devices of a unit with `modem_count` modems: "/dev/ttyS0" for
// one, "/dev/ttyMU1a", "/dev/ttyMU1b" ... for more (at most 8).
std::vector<std::string> modem_devices(int modem_count);

// Writes "/var/run/wirelessmodems" anew, one device a line.
bool write_device_list(int modem_count);

// The `status` key of "/var/config/mdm<index>_initstrings" reads "enable";
// false for anything else and for a missing file or key.
bool read_modem_enabled(int modem_index);

using quillon::kPidRecordDeviceSize;
using quillon::kPidRecordSize;
using quillon::PidRecord;

// The 20 packed bytes of a record, and the first record of table bytes (a
// short table reads as if zero-filled: the table is created zero-filled,
// so missing bytes are zeros not yet written).
std::string pack_pid_record(const PidRecord& record);
PidRecord unpack_pid_record(const std::string& bytes);

// The first record of the table; false when the table cannot be opened.
bool read_pid_record(PidRecord& record);
// Rewrites the first record in one write, leaving the rest of the table as
// it is; false when the table cannot be opened for update.
bool write_pid_record(const PidRecord& record);

// Starts "/bin/modemd <device>" and takes the child as the modem process;
// its pid, or -1 when it could not be forked.
pid_t spawn_modemd_for_modem(const std::string& device);

// The pid of the running modem process this dispatchd started, or 0.
pid_t modemd_child();

// The restart check, run by the loop after SIGCHLD: reaps every ended child;
// when one of them is the modem process, marks the modem not ready, clears
// its pid from the table and, unless the modem is lent or disabled, starts
// modemd again on its device.
void check_modemd();

// "DialoutRequest <device>": marks the modem lent and stops modemd.
// "DialoutRelease <device>": marks it given back and starts modemd on the
// device when the modem is enabled. The device must be one of the unit's
// modem devices; a request for any other is ignored. False only when the
// pid table cannot be opened (the event loop then ends).
bool dialout_request(const std::string& device);
bool dialout_release(const std::string& device);

} // namespace dispatchd
