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

inline constexpr const char* kPendingBroadcastFile = "/var/run/pending_jobs";
inline constexpr const char* kLoopBackWord = "TIMESETTINGS_LOOP_BACK_MSG";
inline constexpr const char* kDateProgram = "/bin/date";
inline constexpr std::size_t kSenderField = 50;
inline constexpr std::size_t kTriggerTextLimit = 280;

// What an action leaves for the event loop: the index, and for a broadcast
// job that was built for the local modem the notification to send to
// modemd (empty when the hand-over is suppressed, for example when the job
// was queued because the modem is busy).
struct MessageAction {
    int action = kActionNone;
    std::string notification;
    std::string job_path;       // the broadcast job built, if any
    bool queued = false;        // the broadcast went into the job queue
    bool no_recipients = false; // the broadcast had nobody to send to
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

// A broadcast to build: from a trigger, from the job queue, or for the
// load-balancing peer.
struct BroadcastJob {
    std::uint32_t message_id = 0;
    int modem_index = 0;
    int encoding = 0;
    int priority = 2;
    std::string text;
    std::string groups; // items each terminated by "]|["
    std::string sender; // its first character is "0" when there is none
    std::string user = "admin";
};

// What building a broadcast left.
struct BroadcastBuild {
    bool built = false;         // a job file was written
    bool queued = false;        // stored in the job queue, the modem being busy
    bool no_recipients = false; // nobody to send to: nothing was kept
    std::string job_path;
    std::string record_path; // the sent-message record (held for the peer)
};

// Builds the job file and sent-message record of a broadcast, or queues it
// while the local modem is busy. For the peer the sender gets no copy here
// and the record is held for the peer's report instead of being announced.
BroadcastBuild bcast_job(const BroadcastJob& job, bool for_peer);

// A number reduced to a leading "+" and its digits.
std::string reduce_number(const std::string& number);
// A number cleaned to a leading "+", digits and "-", "(", ")", " ", ".", ",".
std::string clean_number(const std::string& number);

// The trigger counters of "/var/run/trig_stat" (broadcast, action).
void read_trigger_counters(std::uint32_t& broadcast, std::uint32_t& action);

} // namespace dispatchd
