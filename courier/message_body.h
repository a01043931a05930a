// The bodies the delivery client builds itself: the message record of post
// kinds 1 and 2 (held in one place and refilled for every message), the
// XML and line bodies made from it, the escaping of message text for XML,
// and the percent-encoding every HTTP body gets before it is posted.
#pragma once

#include "server_settings.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace courier {

// A message text may take this many bytes after escaping.
inline constexpr std::size_t kMaxRecordText = 805;
// The collected kind-2 text that failure lines quote.
inline constexpr std::size_t kMaxCollectedText = 511;

// The bodies are built in growing strings, so the record carries no length
// for sizing a buffer.
struct MessageRecord {
    std::string sender;
    std::string modem_label;
    std::string date;
    std::string time;
    std::string encoding; // decimal text; empty for kind 1 (ASCII)
    std::string text;
};

// The record of the message being posted; reset() empties it.
MessageRecord& current_record();
void reset_current_record();

// Per-post text of the kind-2 records ("FROM:...\r\nDATE:..."), for failure lines.
std::string& collected_failure_text();

// "%" "&" "<" ">" as XML entities; at most `limit` bytes, never cutting an entity.
std::string escape_for_http(std::string_view text, std::size_t limit = kMaxRecordText);

// The body with every reserved or white-space byte from `start` on
// percent-encoded; the bytes before `start` are kept as they are.
std::string percent_encode(std::string_view body, std::size_t start);

// Where the encoding of a body begins: just after "XMLDATA=". When
// `whole_unless_xml` is set (the bodies of the inbox service) and the body
// holds no "XMLDATA=<?xml", at its first byte.
std::size_t percent_encode_start(std::string_view body, bool whole_unless_xml);

// Fills the current record from record text: modem label, sender, date,
// time, text and (kind 2) encoding, each ended by "^|^". A field missing at
// the end keeps its earlier value; a kind-1 record, which has no encoding
// field, is always ASCII (the encoding is emptied). The kind-1 text ends at its first
// "\r\n"; for HTTP (protocol 1) the text is escaped. Returns how many
// fields the text held.
int fill_structure(std::string_view record_text, int kind, int protocol);

// "ASCII", "Extended ASCII" or "Unicode" for an encoding type.
const char* encoding_name(const std::string& encoding);

// The kind-1 body of the current record, for the protocol; empty for a
// protocol that posts nothing.
std::string fill_header_message_details(int protocol, const ServerSettings& settings);

// Kind-2 bodies: the opening before the first record, one record, and the
// closing at posting.
void begin_file_body(std::string& body, int protocol, const ServerSettings& settings);
void fill_header_message_details_from_file(std::string& body, int protocol, const ServerSettings& settings);
void end_file_body(std::string& body, int protocol);

// Adds the current record to the collected kind-2 text.
void collect_failure_text();

} // namespace courier
