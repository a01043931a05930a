// The send interface as the unit serves it: the web front's own lighttpd
// configuration (which includes the interfaces' fragment), its programs
// running as the web user where the unit can switch users, and the real
// dispatchd, modemd and simulator behind it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files.h"
#include "gateway_unit.h"
#include "http_connection.h"
#include "waiting.h"

using json = nlohmann::json;
using end_to_end::file;

namespace {

constexpr std::uint16_t kWebFrontPort = 80;

class ApiThroughTheWebFront : public end_to_end::GatewayUnit {
protected:
    void SetUp() override
    {
        GatewayUnit::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_unit(false));
        password_ = file("/var/run/unit/web-password");
        while (!password_.empty() && (password_.back() == '\n' || password_.back() == '\r'))
            password_.pop_back();
        ASSERT_FALSE(password_.empty());
    }

    std::optional<unit_test::HttpReply> call(const std::string& method, const std::string& target,
                                             const std::string& body = {}, std::vector<std::string> headers = {})
    {
        headers.push_back(unit_test::basic_authorization("admin", password_));
        return http_.request(method, target, headers, body);
    }

    std::string password_;
    unit_test::HttpConnection http_{kWebFrontPort};
};

TEST_F(ApiThroughTheWebFront, ASendReachesTheNetworkAndEndsDone)
{
    const std::size_t before = network_count();
    const auto sent = call("POST", "/api/v1/messages", R"({"to":["+2801"],"text":"through the web front"})",
                           {"Content-Type: application/json"});
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 202) << sent->body << file("/var/log/lighttpd.error.log");
    const json id = json::parse(sent->body, nullptr, false).value("id", json());
    ASSERT_TRUE(id.is_number_unsigned()) << sent->body;
    ASSERT_TRUE(wait_for_network(before + 1)) << diagnostics();
    EXPECT_EQ(network_since(before).front().text, "through the web front");

    const std::string target = "/api/v1/messages/" + std::to_string(id.get<unsigned>());
    std::string status;
    EXPECT_TRUE(unit_test::wait_until(
        [&] {
            const auto reply = call("GET", target);
            status = reply ? reply->body : "<no reply>";
            return json::parse(status, nullptr, false).value("text", "") == "Done";
        },
        end_to_end::kJobSeconds))
        << status;

    // The web server's own refusal of a body over the limit, in JSON.
    const auto huge = call("POST", "/api/v1/messages", {}, {"Content-Length: 10485760"});
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);
    EXPECT_TRUE(json::parse(huge->body, nullptr, false).contains("error")) << huge->body;
}

} // namespace
