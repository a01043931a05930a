// Send requests: the request file's text and packed forms, the job file for
// modemd and the sent-message record for the outbox store.
//
// Implemented by send_request.cpp; until it is in the build,
// send_request_unbuilt.cpp builds no job: remove it from
// dispatchd/CMakeLists.txt when the unit is added.
#pragma once

#include <string>

namespace dispatchd {

// "send-sms <path>" or "send-sms api <path>": packs the request file;
// 1 when the packed file was written, 0 otherwise.
int convert_send_request(const std::string& request);
// Builds the job from the packed request and notifies modemd.
void send_job_to_modemd(const std::string& request);

} // namespace dispatchd
