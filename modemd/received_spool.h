// A received SMS is written to "/var" before the modem is told that it has
// been received: a unit whose "/var" is full could not keep it in the inbox
// either, so such a message is not acknowledged (the network delivers it
// again or the modem stores it) and an error says why. Once space is back,
// the messages left on the modem are read again without a restart.
#pragma once

#include <string>

namespace modemd {

// Writes the record to the received-message directory; false (with an
// error logged) when "/var" cannot take it. `path` names the file for
// received_sms_handed_on.
bool store_received_sms(const std::string& sender, const std::string& record, std::string& path);

// The record has been handed to dispatchd (or was not, and the modem keeps
// it): its file goes.
void received_sms_handed_on(const std::string& path);

// Removes files left by a process that ended between writing one and
// handing it on: such a message was either handed on already or not yet
// acknowledged, so the network or the modem still has it.
void clear_received_sms_files();

// True once, some time after a message could not be stored: the messages
// left on the modem should be read again.
bool stored_messages_retry_due();

} // namespace modemd
