// Incoming processing: the trigger word of a received SMS or of a
// send-interface request, its action, and the send interface's results.
//
// Implemented by messageprocessor.cpp; until it is in the build,
// messageprocessor_unbuilt.cpp takes no action (action 7): remove it from
// dispatchd/CMakeLists.txt when the unit is added.
#pragma once

#include <string>

namespace dispatchd {

enum class Origin { modem, send_interface };

// Action indexes of the trigger table that the event loop looks at.
inline constexpr int kActionBroadcast = 0;
inline constexpr int kActionNone = 7;

// What an action leaves for the event loop: the index, and for a broadcast
// job that was built for the local modem the notification to send to
// modemd (empty when the hand-over is suppressed, for example when the job
// was queued because the modem is busy).
struct MessageAction {
    int action = kActionNone;
    std::string notification;
};

// `record` is the message-processor record (modem index byte, encoding
// digit, 50-byte sender, text) for a message from the modem, or the text
// "api %u %d" for a result of the send interface.
MessageAction run_message_action(const std::string& record, Origin origin);

// 1 when `request` ("send-sms api2 <path>" or "send-sms api3 <path>") was a
// trigger request and has been handled, 0 otherwise.
int api_ProcessTrigs(const std::string& request);

} // namespace dispatchd
