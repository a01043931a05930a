// The application interfaces of the unit over HTTP: sending SMS (JSON and a
// Kannel-style query), the status of a sent message, trigger requests, and
// collecting received SMS. One call is one `handle_api_request`; the
// FastCGI loop of main.cpp only moves requests and answers.
//
// A send is turned into a request file of the unit's text form in
// "/var/tmp", named by the interface with the message id, modem index and
// priority, and handed to dispatchd as "send-sms api <path>"; a trigger
// request likewise with "send-sms api2 " or "send-sms api3 ". Received SMS
// are asked of vaultd's polling channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webgate {

struct ApiRequest {
    std::string method;
    std::string path;  // without the query
    std::string query; // after "?", still encoded
    std::string authorization;
    std::string accept;
    std::string content_type;
    std::optional<std::size_t> content_length;
    std::string body;
};

struct ApiResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Bodies above this are refused before they are read.
inline constexpr std::size_t kMaxBodyBytes = 65536;

// Where the interface writes its request files, and the start of their names.
inline constexpr const char* kRequestDirectory = "/var/tmp";
inline constexpr const char* kRequestNamePrefix = "sendapi";

// Recipients of one request, counted over all forms.
inline constexpr std::size_t kMaxRecipients = 100;
// The unit's queue keeps requests of at most this many bytes.
inline constexpr std::size_t kMaxRequestFile = 5120;
// Texts are sent in at most nine numbered parts (the part markers count
// only to nine), so per encoding at most nine parts' worth of bytes.
inline constexpr std::size_t kMaxTextBytes[3] = {9 * 154, 9 * 134, 9 * 256};
// Trigger texts are read up to this length.
inline constexpr std::size_t kMaxTriggerText = 280;
inline constexpr int kMaxInboxLimit = 100;

ApiResponse handle_api_request(const ApiRequest& request);

} // namespace webgate
