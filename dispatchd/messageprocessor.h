// Incoming processing: the trigger word of a received SMS or of a
// send-interface request, its action, and the send interface's results.
//
// The unit owns the pending action object (one at a time), the trigger
// counters in "/var/run/trig_stat", and the clock-set step of the loop-back
// message. What a broadcast build did (queued, no recipients) travels back
// in its result, not in flags of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "broadcast_job.h"

namespace dispatchd {

enum class Origin { modem, send_interface };

// Action indexes of the trigger table.
inline constexpr int kActionBroadcast = 0;
inline constexpr int kActionDeleteEntry = 1;
inline constexpr int kActionDeleteGroup = 2;
inline constexpr int kActionAddEntry = 3;
inline constexpr int kActionAddGroup = 4;
inline constexpr int kActionAddPreconf = 5;
inline constexpr int kActionSetClock = 6;
inline constexpr int kActionNone = 7;
inline constexpr int kActionApiResult = 8;
inline constexpr int kActionDeleteNumber = 9;
inline constexpr int kActionDeleteName = 10;

inline constexpr const char* kLoopBackWord = "TIMESETTINGS_LOOP_BACK_MSG";
inline constexpr const char* kDateProgram = "/bin/date";
inline constexpr std::size_t kSenderField = 50;
inline constexpr std::size_t kTriggerTextLimit = 280;

// What an action leaves for the event loop: the index, and what became of
// a broadcast (handed to modemd by the hand-over, job_handover.h).
struct MessageAction {
    int action = kActionNone;
    std::string job_path;       // the broadcast job built, if any
    bool queued = false;        // the broadcast went into the job queue
    bool no_recipients = false; // the broadcast had nobody to send to
    bool notice_failed = false; // built, but modemd was not told
};

// `record` is the message-processor record (modem index byte, encoding
// digit, 50-byte sender, text) for a message from the modem, the record
// that api_ProcessTrigs builds (encoding digit, mode digit in the 50-byte
// sender field, text), or the text "api %u %d" for a result of the send
// interface.
MessageAction run_message_action(const std::string& record, Origin origin);

// 1 when `request` ("send-sms api2 <path>" or "send-sms api3 <path>") was a
// trigger request and has been handled, 0 otherwise.
int api_ProcessTrigs(const std::string& request);

// The entry text of the first trigger that the word fires ("TRIGGERSMS^|^"
// encoding, priority, broadcast text, groups, authenticate, senders for a
// broadcast trigger; code "^|^" authenticate "^|^" and the encoding digit
// for an action trigger), or none.
std::optional<std::string> get_trigger_entry_from_file(const std::string& word, int encoding);

// 0 when the sender may fire a broadcast trigger with this authenticate
// field and sender list, 7 when not.
int authenticate_sender_bcast_trg(const std::string& authenticate, const std::string& senders,
                                  const std::string& sender);

// A number reduced to a leading "+" and its digits.
std::string reduce_number(const std::string& number);
// A number cleaned to a leading "+", digits and "-", "(", ")", " ", ".", ",".
std::string clean_number(const std::string& number);

// The trigger counters of "/var/run/trig_stat" (broadcast, action).
void read_trigger_counters(std::uint32_t& broadcast, std::uint32_t& action);

} // namespace dispatchd
