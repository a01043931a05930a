// Non-polling delivery: the undelivered table, the batches handed to courier
// for posting, and courier's success and failure reports.
//
// This unit owns the undelivered database, the courier socket, whether
// non-polling delivery is on, and the delivery state that keeps one batch in
// flight at a time.
#pragma once

#include <string>

namespace vaultd {

// Opens or creates "/var/Inbox/Undelivered.db"; false (with "Can't open
// database: ..." printed) when it cannot be opened.
bool undelivered_table_init();
void undelivered_table_close();

// Trims the oldest tenth of the rows once the file has reached its limit.
void undelivered_table_check_size();
// Queues one message (1-based modem index) with status "1".
void undelivered_table_insert(int modem_index, const std::string& number, const std::string& date,
                              const std::string& time, const std::string& text, int enc_type);
// Rows of the undelivered table; -1 on an SQL error.
int undelivered_table_get_count();

inline constexpr long long kUndeliveredMaxSize = 409600;

// Whether non-polling delivery is on, and the socket courier talks to.
bool nonpolling_is_active();
void set_nonpolling_active(bool active);
bool open_courier_socket();
void close_courier_socket();
int courier_socket_fd(); // -1 while closed

// Starts one delivery attempt (or notes that more deliveries are due).
void nonpolling_deliver_unread();
// courier's reports.
void set_messages_read();
void nonpolling_message_failure();

// A request from courier on the courier socket.
void validate_req_from_courier(const std::string& request);

// The delivery state, for tests.
struct DeliveryState {
    bool in_process = false;
    bool awaiting_result = false;
    bool more_deliveries = false;
};
DeliveryState delivery_state();
void reset_delivery_state();

// The entries of one batch stay within this many bytes, which bounds the
// size of one request to the server.
inline constexpr size_t kMaxEntriesText = 56000;
// Hand-off files older than this (system seconds) mean courier's report was
// lost, and a new batch may go out.
inline constexpr double kHandOffStaleSeconds = 300;

} // namespace vaultd
