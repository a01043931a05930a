// Messages stored on the modem: the SIM is kept as the message storage,
// notified messages are read one by one ("AT+CMGR"), and all unread
// messages of the SIM and of the modem's own memory are listed and read
// ("AT+CMGL") after every reset and every 20 minutes. Owns the queue of
// notified storage indexes and the places kept for the next listing; the
// reading location and the listing flag are the session's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modem_session.h"

namespace modemd {

inline constexpr std::size_t cmti_queue_limit = 507;
inline constexpr int listing_buffer_size = 35350;
inline constexpr int cmgr_attempts = 4;

void CMGR_read_all_CMTI(ModemSession& session, const char* text);
void CMTI_add_to_queue(ModemSession& session, int index);
void CMTI_process_queue(ModemSession& session);
void cmti_queue_clear();
const std::string& cmti_queue();
// Forgets the messages kept for the next listing (read but not handed on).
void kept_places_clear();

// What an "AT+CMGR" answer says, read without acting on it.
struct CmgrAnswer {
    // What the answer gives: 0 a message (or an MMS notification), -1 its
    // text has no end, -2 it cannot be parsed, -3 the header parameters are
    // missing.
    int result = -2;
    bool multimedia = false;
    bool sca_missing = false;
    // Address, date, time and the text's end could be read: the message can
    // be handed on with what its header gives even when the rest is short.
    bool usable = false;
    std::string address, date, time;
    std::string raw_text; // as the modem sent it
    int encoding = 0;
};
CmgrAnswer read_CMGR_answer(const ModemSession& session, const char* text);

// Result of CMGR_parse_message beyond the ones of CmgrAnswer: the message
// was read but dispatchd did not take it, so it must stay on the modem.
inline constexpr int cmgr_not_handed_on = -4;

// Hands the message of an answer (from "+CMGR:") to dispatchd; the sender
// goes to `address` (50 bytes, may be null). 0 handed on or ignored; -1,
// -2, -3 as in CmgrAnswer; -4 not taken by dispatchd. On the last attempt
// (`last_attempt`) a message whose header is short but whose sender, time
// and text are there is handed on all the same.
int CMGR_parse_message(ModemSession& session, const char* text, char* address, bool last_attempt = false);

void CMGR_read_message(ModemSession& session, int index);
void process_rec_unread(ModemSession& session);
void CMGL_read_all_stored_messages(ModemSession& session);
// One entry of a "+CMGL:" listing: the storage index its header names (0
// when it names none) and where that header starts in the listing.
struct ListedMessage {
    int index = 0;
    std::size_t offset = 0;
};
// The entries of a listing, read from the modem's own lines only (a listed
// text that quotes a header names no place). Reads bytes; acts on nothing.
std::vector<ListedMessage> read_CMGL_listing(std::string_view listing);
// Reads every message a listing names; where its last header's index
// starts (0 for none).
int CMGL_parse_indexes(ModemSession& session, const char* text);
void deletesms(ModemSession& session, int index);
int set_reading_location(ModemSession& session, int location);
int check_store_location(ModemSession& session);

} // namespace modemd
