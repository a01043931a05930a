// Sending one SMS through the "+CMGS" dialogue, the encodings the modem is
// switched between, the international-dialing digit limit, and the send
// jobs worked through one recipient per loop pass.
#pragma once

#include <cstddef>
#include <string>

#include "unit_paths.h"

#include "modem_session.h"

namespace modemd {

inline constexpr const char* international_dialing_file = quillon::kInternationalDialingConf;
inline constexpr const char* mung_file = "/var/config/mung.conf";

// Reads the limit from the international-dialing file; a missing file
// leaves it unchanged.
void read_international_dialing(ModemSession& session);

// Strips `number` in place to a leading "+" and its digits: 1 allowed under
// the digit limit, 0 refused.
int check_international_number(const ModemSession& session, char* number);

// 1 sent ("+CMGS:" or "OK"), 4 network congestion, 2 any other error, 0 no
// answer yet. The text goes through the SIM-status check first.
int check_send_response(ModemSession& session, const char* text);

// Pauses up to `maxtime` seconds, reading what the modem says meanwhile;
// once it has talked, the pause ends after `mintime`.
void wait_before_retry(ModemSession& session, int maxtime, int mintime);

// 1 sent, 0 failed, -1 the modem is not ready. `text` is changed in place
// (the plus-sign replacement of mung.conf, carriage returns to line feeds).
// The line is claimed for the dialogue and given back on every way out;
// after the last failed attempt the modem is reset with the line free.
int sendsms(ModemSession& session, char* number, char* text);
int set_sms_encoding(ModemSession& session, int encoding);

// The single-message limit and the part length of an encoding (bytes of
// job text); false for an encoding that does not exist.
bool encoding_limits(int encoding, int& single_limit, int& part_length);

// How a text is cut into parts. Up to nine parts every part carries
// `part_length` bytes of text and a marker such as "(1of3)"; a text that
// needs ten or more is cut shorter, so that every part with its longer
// marker stays within the single-message limit.
struct SpanPlan {
    bool is_spanned = false;
    int total_span = 1;
    int span_len = 0;
};
SpanPlan plan_spanning(int encoding, std::size_t text_length);

// "(2of3)", or for UCS-2 the same characters as hexadecimal digits.
std::string part_marker(int encoding, int part, int count);

// Part `part` (from 1) of `count`: the marker and the next `span_len`
// bytes of `text` (fewer for the last part).
std::string build_part(const std::string& text, int encoding, int span_len, int part, int count);

// Works on the head of the send queue: at most one recipient of one job.
void send_new_sms(ModemSession& session);

// A message held because the modem stopped being ready, and its sending.
bool pending_sms_held();
void send_pending_sms(ModemSession& session);

// Forgets the job priority and the preemption (start-up).
void clear_job_state(ModemSession& session);

} // namespace modemd
