// The polling receive interface: "querycount" (how many unread messages
// match a filter) and "recvmsg" (fetch unread messages and mark them read),
// answered in the XML form (HTTP clients) or the line form (TCP clients).
//
// This unit owns the reply form in force, set by each request's prefix.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vaultd {

// Sends one payload of an answer with its status (2: more follow, 3: the
// last). False when it could not be sent; the rest of the answer is dropped.
using PayloadSender = std::function<bool(int status, std::string_view payload)>;

inline constexpr int kStatusMore = 2;
inline constexpr int kStatusLast = 3;

// A request on "/var/run/SQL_RECVAPI" (without its terminating NUL).
void handle_recvapi_request(const std::string& request, const PayloadSender& send);

// 0: line form, 1: XML form.
int recvapi_format();
void set_recvapi_format(int format);

// An entry joins the current payload only while the payload stays below this.
inline constexpr size_t kPayloadLimit = 4096;

} // namespace vaultd
