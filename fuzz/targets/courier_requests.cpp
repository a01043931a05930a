// courier's requests on its socket: "set-sms" settings and "set-sms-timer"
// as dispatchd and vaultd send them. Batches ("post-sms-modem") are left
// out: they post to the configured server, which a fuzz run must not wait
// for; their record texts have a target of their own (courier_records).
#include <cstddef>
#include <cstdint>
#include <string>

#include "main_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string request(reinterpret_cast<const char*>(data), size);
    request = request.substr(0, request.find('\0'));
    if (request.rfind("post-sms-modem", 0) == 0)
        return 0;
    courier::dispatch_request(request.data(), "/var/run/fuzz-sender");
    return 0;
}
