// vaultd's requests: "querycount" and "recvmsg" of the receive interface
// with their filters, over an inbox holding a few messages, and courier's
// delivery reports. Runs inside a unit, where the inbox lives on its /var.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inbox_db.h"
#include "nonpolling_recv_api.h"
#include "recvapi.h"

namespace {

bool open_inbox()
{
    if (!vaultd::inbox_open() || !vaultd::undelivered_table_init())
        return false;
    vaultd::add_to_table(0, "+15559876543", "26/12/21", "10:15:00", "Hello there", 0);
    vaultd::add_to_table(0, "+15551234567", "26/12/22", "23:59:59", "00480069", 2);
    vaultd::add_to_table(1, "+15551234567", "26/12/22", "00:00:01", "it's 100% \"quoted\"", 1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool opened = open_inbox();
    if (!opened)
        return 0;
    const std::string request(reinterpret_cast<const char*>(data), size);
    std::size_t sent = 0;
    vaultd::handle_recvapi_request(request, [&sent](int, std::string_view payload) {
        sent += payload.size();
        return true;
    });
    vaultd::validate_req_from_courier(request);
    return 0;
}
