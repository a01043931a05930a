// The framed administration client.
#include "admin_client.h"

#include <cstring>

#include "datagrams.h"

namespace unit_test {

// Builds the two-datagram requests and waits for the single reply. The length travels in a
// datagram of its own before the text, and both leave from the client's one socket, where the
// reply is then awaited. The length is left-aligned and filled up with NUL bytes, so 12 gives "12"
// and four NULs.
std::string length_datagram(std::size_t length)
{
    std::string datagram(6, '\0');
    const std::string digits = std::to_string(length);
    std::memcpy(datagram.data(), digits.data(), std::min<std::size_t>(digits.size(), 6));
    return datagram;
}

AdminClient::AdminClient()
{
    socket_.open();
}

bool AdminClient::send_raw(std::string_view datagram) const
{
    return socket_.send_to(kAdminPort, datagram) == static_cast<ssize_t>(datagram.size());
}

bool AdminClient::send_framed(std::string_view text) const
{
    return send_raw(length_datagram(text.size())) && send_raw(text);
}

std::optional<std::string> AdminClient::receive(double timeout) const
{
    return receive_datagram(socket_.fd(), timeout);
}

std::optional<std::string> AdminClient::request(std::string_view text, double timeout) const
{
    if (!send_framed(text))
        return std::nullopt;
    return receive(timeout);
}

std::optional<std::string> admin_request(std::string_view text, double timeout)
{
    AdminClient client;
    return client.request(text, timeout);
}

bool wait_for_admin_port(double timeout)
{
    // A fresh socket per probe keeps a late reply to an earlier probe from being read here; no
    // reply compares unequal to the string.
    return wait_until([] { return admin_request("get-sms", 0.2) == std::string("Invalid String to Parse"); },
                      timeout);
}

} // namespace unit_test
