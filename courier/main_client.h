// The delivery client's process: its request socket, the retry timer that
// asks the inbox service for undelivered messages, the request vocabulary
// ("set-sms-timer", "post-sms-modem", "set-sms") and the messages to the
// inbox service. Owns the socket and the timer; the posts themselves are in
// post_kinds.
#pragma once

#include <string>

namespace courier {

// Runs the client; returns only through the process ending.
int courier_main();

// Sends `text` with its NUL to the inbox service. False when it could not be sent.
bool sendmessagetovaultd(const std::string& text);

// Acts on one request text (at most 511 bytes, NUL-terminated, cut in place)
// that came from the socket bound at `sender` (empty when unbound).
void dispatch_request(char* text, const std::string& sender);

} // namespace courier
