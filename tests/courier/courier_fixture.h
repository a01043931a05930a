// A test with the delivery client running in the unit against the loopback
// servers: the configuration points at the server the test chooses, the
// test plays the inbox service, and the logs are watched from the start.
#pragma once

#include "courier_harness.h"
#include "files.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace courier_test {

using unit_test::closed_connection;
using unit_test::http_answer;
using unit_test::http_body;
using unit_test::LoopbackServer;
using unit_test::percent_decode;
using unit_test::ServerAnswer;
using unit_test::silence;
using unit_test::text_answer;

// Generous waits, in system seconds: a 30-second wait of the client lasts
// well under a second of real time in the unit.
inline constexpr double kQuick = 100;
inline constexpr double kPostWait = 400;

class CourierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quillon::remove_file(kPostFile);
        quillon::write_file("/var/config/version", "Version : 2.10 build 7\n");
        live_ = std::make_unique<LogWatch>(kLiveLog);
        fail_ = std::make_unique<LogWatch>(kFailLog);
        system_ = std::make_unique<LogWatch>(kSystemLog);
        output_ = std::make_unique<LogWatch>(kCourierOutput);
    }

    // Settings for an HTTP post to `server` (protocol 1), or a TCP post.
    Settings general(int protocol = 1) const { return {{"status", "enable"}, {"protocol", std::to_string(protocol)}}; }
    Settings slot(const LoopbackServer& server, const std::string& page = "recv.php") const
    {
        return {{"hostname", "127.0.0.1"}, {"port", std::to_string(server.port())}, {"default-page", page},
                {"authentication", "0"}, {"send-enc", "0"}};
    }

    // Starts the client and waits for its first request for data.
    void start(const Settings& general_settings, const Settings& slot_settings,
               const std::string& first = "req_sms_data 0")
    {
        write_server_conf(general_settings, slot_settings);
        courier_.start();
        ASSERT_EQ(courier_.next_message(kQuick), first);
    }

    // Hands `body` (written with its NUL, as the inbox service does) over as
    // a kind-3 post and returns the report.
    std::optional<std::string> post_body(const std::string& body)
    {
        quillon::write_file(kPostFile, body + std::string(1, '\0'), 0600);
        courier_.send("post-sms-modem 3 /var/run/inbox_sms_post_1]|[");
        return courier_.next_message(kPostWait);
    }

    CourierProcess courier_;
    std::unique_ptr<LogWatch> live_, fail_, system_, output_;
};

// The XML form of a small batch, as the inbox service writes it.
inline std::string xml_batch(const std::string& text = "Hello")
{
    return "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Response>\r\n<MessageNotification>\r\n"
           "<ModemNumber>1</ModemNumber>\r\n<SenderNumber>+447700900123</SenderNumber>\r\n<Date>24/01/05</Date>\r\n"
           "<Time>12:30:00</Time>\r\n<Message>" + text + "</Message>\r\n</MessageNotification>\r\n</Response>";
}

// The fixed header lines of every HTTP request after the HOST line.
inline std::string http_fixed_headers()
{
    return "User-Agent: Corvane/2.10\r\n"
           "Accept: text/xml, application/xml, application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png, */*\r\n"
           "Accept-Language: en-us; en;q=0.50\r\nAccept-Encoding: gzip, deflate\r\n"
           "Accept-Charset: ISO-8859-1, utf-8;q=0.7, *;q=0.7\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n";
}

} // namespace courier_test
