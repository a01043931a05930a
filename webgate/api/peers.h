// The interfaces' peers on the unit: dispatchd's request port (UDP
// 127.0.0.1:20205, a 6-byte length datagram and then the request, one reply
// back) and vaultd's polling channel ("/var/run/SQL_RECVAPI", answered on
// "/var/run/SQL_RECVAPI_TEMP" as pairs of an 8-byte header and a payload).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unit_paths.h"

namespace webgate {

using quillon::kRecvApiSocket;
using quillon::kRecvApiReplySocket;
// vaultd has one reply path for the channel, so the interface's processes
// take turns through this lock.
inline constexpr const char* kRecvApiLock = "/var/run/SQL_RECVAPI_TEMP.lock";

// Seconds (real ones) to wait for a reply before giving up: dispatchd
// answers a request as soon as it has stored or built it; vaultd may have a
// whole answer to put together, and the inbox page waits as long for it.
inline constexpr double kDispatchdTimeout = 5.0;
inline constexpr double kPeerTimeout = 20.0;

// The 6-byte length datagram for a request of `length` bytes.
std::string length_datagram(std::size_t length);

// dispatchd's reply to one request (possibly empty), or nothing when no
// reply came in time.
std::optional<std::string> dispatchd_request(std::string_view request, double timeout = kDispatchdTimeout);

// vaultd's payloads for one polling request, in order, up to the last one;
// nothing when the channel could not be used or the answer did not finish.
std::optional<std::vector<std::string>> recvapi_exchange(std::string_view request, double timeout = kPeerTimeout);

} // namespace webgate
