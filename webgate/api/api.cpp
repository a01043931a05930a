// Routing, validation and answers of the application interfaces. Nothing
// from a request becomes part of a path or a command: request files are
// named from the message id and the validated numbers alone, and every
// value that reaches dispatchd or vaultd has been checked against the
// separators of their formats.
#include "api.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "activity_log.h"
#include "api_auth.h"
#include "api_store.h"
#include "files.h"
#include "peers.h"
#include "percent_encoding.h"
#include "sms_text.h"
#include "unique_fd.h"

namespace webgate {

namespace {

using json = nlohmann::json;

// Stands between the fields of a request file; request_text_form joins them with it.
constexpr std::string_view kRequestSeparator = ")|(";
// Ends each item of a list, the last one too, both in request files and in the requests to vaultd.
constexpr std::string_view kListSeparator = "^|^";
// Counts digits alone: valid_number takes off a leading plus first, so "+" and 40 digits still
// pass.
constexpr std::size_t kMaxNumber = 40;
// In bytes. Bounds address book words after their conversion to ISO 8859-1, user names taken into
// the log, and the user field of a request file.
constexpr std::size_t kMaxName = 49;
constexpr std::size_t kMaxFilterText = 160;

// What a call did, for its log line.
struct CallLog {
    // Empty until caller() has run, which log_call prints as "-"; "?" for a name unfit for the
    // log. The account's own name replaces it once the log-in succeeds.
    std::string user;
    std::string outcome;
};

// The replace handler matters: by default the library throws on text that is not valid UTF-8. A
// refusal can quote a parameter name straight from a decoded query, and such bytes must not turn
// the answer into an exception.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

ApiResponse json_answer(int status, const json& body)
{
    ApiResponse response;
    response.status = status;
    response.body = dump(body);
    response.body.push_back('\n');
    return response;
}

// With an id, the caller can still ask message_status about the failed request; without one, the
// body holds the error alone.
ApiResponse refusal(int status, std::string_view text, std::optional<std::uint32_t> id = std::nullopt)
{
    json body = {{"error", text}};
    if (id)
        body["id"] = *id;
    return json_answer(status, body);
}

// HTTP expects a 401 to carry a WWW-Authenticate challenge, so refusals of a log-in go through
// here and not straight to refusal().
ApiResponse unauthorized(std::optional<std::uint32_t> id = std::nullopt)
{
    ApiResponse response = refusal(401, "Authentication Failed", id);
    response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"SMS gateway\", charset=\"UTF-8\"");
    return response;
}

// The parameters of a query string, decoded; nothing for a malformed one.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_query(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        // The split comes before the decoding, so an encoded "%26" or "%3D" stays part of its name
        // or value and does not cut it.
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pieces are skipped: "a=1&&b" gives a with "1" and b with an empty value.
        if (pair.empty())
            continue;
        // The first "=" divides the pair, so "a=b=c" gives a the value "b=c".
        const std::size_t eq = pair.find('=');
        auto name = quillon::percent_decode(pair.substr(0, eq), true);
        auto value = quillon::percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        out.emplace_back(std::move(*name), std::move(*value));
    }
    return out;
}

// The first of several equal names wins. The pointer leads into the vector, so it is good only
// while the query lives unchanged; null means the name is absent, which differs from an empty
// value.
const std::string* query_value(const std::vector<std::pair<std::string, std::string>>& query, std::string_view name)
{
    for (const auto& [key, value] : query)
        if (key == name)
            return &value;
    return nullptr;
}

// Compares with '0' and '9' directly, so the locale plays no part. The empty text is refused,
// which keeps a lone "+" or "-" from passing in the callers.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_number(std::string_view number)
{
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    return all_digits(number) && number.size() <= kMaxNumber;
}

// A decimal integer in [low, high]; nothing for anything else.
std::optional<long> decimal_in(std::string_view text, long low, long high)
{
    // A minus is allowed, a plus is not: "-5" reads as -5, while "+5", "-" and "5 " give nothing.
    bool negative = !text.empty() && text.front() == '-';
    // The limit of 12 characters counts the minus and leading zeros, so "000000000007" still reads
    // as 7 and one more zero is refused.
    if (!all_digits(negative ? text.substr(1) : text) || text.size() > 12)
        return std::nullopt;
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// A name or group as the address book keeps it (ISO 8859-1), or nothing
// when it could break the lists it travels in.
std::optional<std::string> book_word(const std::string& utf8)
{
    // The length is checked after the conversion, so it counts ISO 8859-1 bytes: an accented
    // letter that takes two bytes in UTF-8 counts once.
    auto latin1 = utf8_to_latin1(utf8);
    if (!latin1 || latin1->empty() || latin1->size() > kMaxName)
        return std::nullopt;
    // "^" and "|" make up the list separators, and a control character could end a line, so a word
    // with one of them is refused rather than changed.
    for (unsigned char c : *latin1)
        if (c < 0x20 || c == 0x7F || c == '^' || c == '|' || c == '[' || c == ']')
            return std::nullopt;
    // Reserved words: read_send_body itself writes "__ALL__" to mean the whole address book, so no
    // single name or group may look like it.
    if (*latin1 == "__ALL__" || *latin1 == "__GALL__")
        return std::nullopt;
    return latin1;
}

// The message text in the form of its encoding, or the refusal.
struct Converted {
    // Exactly one of the two is filled: text on success, error on a refusal. Callers test error.
    std::string text;
    std::string error;
};

Converted convert_text(const std::string& utf8, int encoding, std::size_t limit)
{
    // Checked before the conversions, so both of them start from well-formed UTF-8, whatever the
    // JSON or the query delivered.
    if (!valid_utf8(utf8))
        return {{}, "text is not valid UTF-8"};
    if (utf8.empty())
        return {{}, "text is empty"};
    if (utf8.find('\0') != std::string::npos)
        return {{}, "text holds a zero character"};
    // Encoding 2 yields hexadecimal text, four digits for a UCS-2 character; 0 and 1 both yield
    // one ISO 8859-1 byte for a character.
    std::optional<std::string> text = encoding == 2 ? utf8_to_ucs2_hex(utf8) : utf8_to_latin1(utf8);
    if (!text)
        return {{}, "text has characters outside ISO 8859-1; send it with encoding 2"};
    // The limit applies to the converted form. With encoding 2 it is divided by four for the
    // message, so a limit of 280 is reported as 70 characters.
    if (text->size() > limit)
        return {{}, "text is too long (at most " +
                        std::to_string(encoding == 2 ? limit / 4 : limit) + " characters with encoding " +
                        std::to_string(encoding) + ")"};
    return {std::move(*text), {}};
}

// A validated send: the lists are in the request file's own form.
struct SendOrder {
    // Already converted for its encoding, so its size() is the length that goes into the request
    // file.
    std::string text;
    int encoding = 0;
    // The defaults here are what a request gets when it leaves the member out, since
    // integer_member does not touch its target then.
    int priority = 2;
    int modem = 0;
    std::string numbers;
    std::string names;
    std::string groups;
    // Counts the items of the three lists together; read_send_body adds one more for "all". Zero
    // means there is nobody to send to.
    std::size_t recipients = 0;
};

// Example: user bob, encoding 0, text "Hi" and number 123 give
// "bob)|(0)|(2)|(Hi)|(NUMBER:6:123^|^)|(NAME:0:)|(GROUP:0:". The priority and the modem are not in
// here; request_path puts them into the file name.
std::string request_text_form(const std::string& user, const SendOrder& order)
{
    std::string form;
    form.reserve(order.text.size() + order.numbers.size() + order.names.size() + order.groups.size() + 96);
    form.append(user.substr(0, kMaxName)).append(kRequestSeparator);
    form.append(std::to_string(order.encoding)).append(kRequestSeparator);
    // The length stands ahead of the text, because the text is free and may itself contain the
    // separator. It counts converted bytes, not characters.
    form.append(std::to_string(order.text.size())).append(kRequestSeparator);
    form.append(order.text).append(kRequestSeparator);
    // The length of each list includes the separators after its items: "123^|^" counts as 6. An
    // empty list is still written, with length 0, so the number of fields stays the same.
    form.append("NUMBER:").append(std::to_string(order.numbers.size())).append(":").append(order.numbers);
    form.append(kRequestSeparator);
    form.append("NAME:").append(std::to_string(order.names.size())).append(":").append(order.names);
    form.append(kRequestSeparator);
    form.append("GROUP:").append(std::to_string(order.groups.size())).append(":").append(order.groups);
    return form;
}

// Adds the items of one recipient form; the refusal text, or empty.
std::string add_list(const json& items, std::string_view field, SendOrder& order)
{
    if (!items.is_array())
        return std::string(field) + " must be a list of texts";
    for (const auto& item : items) {
        if (!item.is_string())
            return std::string(field) + " must be a list of texts";
        // The order is shared by the calls for the three fields, so this limit holds for their sum
        // and not for each list. Counting before the checks also stops an oversized list early.
        if (++order.recipients > kMaxRecipients)
            return "Recipient Overflow";
        // A reference into the JSON value, without a copy; it is valid because the body outlives
        // the loop.
        const std::string& value = item.get_ref<const std::string&>();
        if (field == "to") {
            if (!valid_number(value))
                return "Invalid Recipient: not a telephone number: " + value;
            order.numbers.append(value).append(kListSeparator);
            continue;
        }
        const auto word = book_word(value);
        if (!word)
            return "Invalid Recipient: not a valid " + std::string(field == "names" ? "name" : "group") + ": " + value;
        // A name takes two list items, a "0" and then the name, while a group takes one. The name
        // Anna becomes "0^|^Anna^|^", 11 bytes in the length field.
        if (field == "names")
            order.names.append("0").append(kListSeparator);
        (field == "names" ? order.names : order.groups).append(*word).append(kListSeparator);
    }
    return {};
}

// An integer member in [low, high] (absent: `fallback`); false when present
// and not such a number.
bool integer_member(const json& body, const char* key, long low, long high, int& out)
{
    const auto it = body.find(key);
    // Absent counts as success and leaves out alone. A caller that needs the member must test for
    // its presence itself, as run_trigger does for mode.
    if (it == body.end())
        return true;
    // A JSON 2.0 or "2" is not an integer here and is refused.
    if (!it->is_number_integer())
        return false;
    // The range is tested in the wide type before the narrowing: 4294967298 would become 2 in a
    // 32-bit int and pass.
    const auto value = it->get<long long>();
    if (value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

// The send body of POST /api/v1/messages; the refusal text, or empty.
std::string read_send_body(const json& body, SendOrder& order)
{
    static constexpr std::string_view kKnown[] = {"to", "names", "groups", "all", "text", "encoding", "priority", "modem"};
    // Unknown fields are refused so that a misspelt one, such as "priorty", does not go through
    // unnoticed with the default in force.
    for (const auto& [key, value] : body.items())
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown))
            return "unknown field: " + key;
    // Must come before the text is converted: the encoding picks the conversion and is the index
    // into kMaxTextBytes, so it has to be 0, 1 or 2 by then.
    if (!integer_member(body, "encoding", 0, 2, order.encoding))
        return "Invalid encoding type";
    if (!integer_member(body, "priority", 1, 3, order.priority))
        return "priority must be 1, 2 or 3";
    // The unit drives one modem, and only its queue is ever served.
    if (!integer_member(body, "modem", 0, 0, order.modem))
        return "Invalid modem index";
    const auto text = body.find("text");
    if (text == body.end() || !text->is_string())
        return "text is missing";
    Converted converted = convert_text(text->get_ref<const std::string&>(), order.encoding,
                                       kMaxTextBytes[order.encoding]);
    if (!converted.error.empty())
        return converted.error;
    order.text = std::move(converted.text);

    bool all = false;
    if (const auto it = body.find("all"); it != body.end()) {
        if (!it->is_boolean())
            return "all must be true or false";
        all = it->get<bool>();
    }
    // The lists are checked even when "all" is true, so a bad number is refused although the whole
    // address book would replace it.
    for (const char* field : {"to", "names", "groups"}) {
        const auto it = body.find(field);
        if (it == body.end())
            continue;
        if (std::string error = add_list(*it, field, order); !error.empty())
            return error;
    }
    if (all) {
        // The whole address book; the other forms add nothing then.
        order.numbers = "__ALL__";
        // The lists would otherwise be sent along with the reserved word. The form then reads
        // "NUMBER:7:__ALL__" with empty names and groups.
        order.names.clear();
        order.groups.clear();
        ++order.recipients;
    }
    // Reached with no recipient field at all, with empty lists, or with "all" false and nothing
    // else.
    if (order.recipients == 0)
        return "No Recipient";
    return {};
}

// For id 12, modem 0 and priority 2 the name is the prefix followed by "12-12-0-2"; the id is
// written twice. The file name is what carries the modem and the priority.
std::string request_path(std::uint32_t id, int modem, int priority)
{
    return std::string(kRequestDirectory) + "/" + kRequestNamePrefix + std::to_string(id) + "-" + std::to_string(id) +
           "-" + std::to_string(modem) + "-" + std::to_string(priority);
}

// Creates the request file; never over an existing file or through a link.
bool create_request_file(const std::string& path, const std::string& content)
{
    // O_EXCL makes the creation fail when the name exists, and mode 0600 keeps the text and the
    // recipients from other accounts.
    quillon::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return false;
    // A file that could not be written in full is removed, so that no cut-off request stays in the
    // directory.
    if (quillon::write_all(fd.get(), content.data(), content.size()))
        return true;
    ::unlink(path.c_str());
    return false;
}

// Hands a request file to dispatchd. On no reply the file is taken back
// when dispatchd has not taken it yet; then nothing was queued.
enum class Handed { accepted, timed_out, failed };

Handed hand_to_dispatchd(const std::string& command, const std::string& path, std::uint32_t id)
{
    // Whatever the reply says, having one counts as accepted; later results are read from the
    // status record.
    const auto reply = dispatchd_request(command + path);
    if (reply)
        return Handed::accepted;
    // The unlink is also the test. If it succeeds, dispatchd had not taken the file, so nothing
    // will be sent and the caller may try again.
    if (::unlink(path.c_str()) == 0) {
        write_status(id, kStatusReceiveTimeout);
        return Handed::timed_out;
    }
    // The file could not be taken back, so the request counts as taken. Reporting a failure here
    // could make a client send the same message twice.
    return Handed::accepted;
}

// Allocates an id, writes the request file and hands it over: the answer
// for the caller when something failed, nothing when it went to dispatchd.
std::optional<ApiResponse> submit(const std::string& user, const std::string& form, const std::string& command,
                                  int modem, int priority, std::uint32_t& id, CallLog& log)
{
    // Tested before an id is allocated, so an oversized request leaves no status record behind.
    if (form.size() > kMaxRequestFile) {
        log.outcome = "refused: request too large";
        return refusal(413, "request too large for the unit's queue (too many or too long recipients)");
    }
    // The status is recorded before the file exists, so a record for the id is there by the time
    // dispatchd hears of the request.
    const auto allocated = allocate_message_id(user, kStatusRequestReceived);
    if (!allocated) {
        log.outcome = "System Error: no message id";
        return refusal(503, "System Error");
    }
    // Set as soon as the id is known; the later refusals name it too, so the client can look it
    // up.
    id = *allocated;
    const std::string path = request_path(id, modem, priority);
    if (!create_request_file(path, form)) {
        // Replaces the "request received" status from the allocation, which would otherwise stay
        // although no request was handed over.
        write_status(id, kStatusSystemError);
        log.outcome = "MSG ID " + std::to_string(id) + " System Error";
        return refusal(503, "System Error", id);
    }
    switch (hand_to_dispatchd(command, path, id)) {
    case Handed::accepted:
        log.outcome = "MSG ID " + std::to_string(id) + " Request Received";
        // Nothing means success here: the caller builds its own answer from id.
        return std::nullopt;
    case Handed::timed_out:
    case Handed::failed:
        break;
    }
    log.outcome = "MSG ID " + std::to_string(id) + " Receive Timeout";
    return refusal(503, "Receive Timeout", id);
}

// The account of the caller, from Basic credentials or (Kannel-style) from
// the query; on failure, for the calls that allocate an id, an id with
// status 601 is recorded.
std::optional<Account> caller(const ApiRequest& request, const std::string* query_user, const std::string* query_password,
                              CallLog& log)
{
    std::string user;
    std::string password;
    // Both query values must be present; with just one of them the Basic header decides. With
    // neither form the log-in is tried with empty texts.
    if (query_user != nullptr && query_password != nullptr) {
        user = *query_user;
        password = *query_password;
    } else if (const auto basic = parse_basic_authorization(request.authorization)) {
        user = basic->user;
        password = basic->password;
    }
    // Only a plain name is written to the logs and the owner records.
    log.user = user.size() <= kMaxName && std::all_of(user.begin(), user.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
               })
                   ? user
                   : "?";
    // The full name goes to the check, even when the log shows "?" in its place.
    auto account = authenticate(user, password);
    if (account)
        log.user = account->name;
    return account;
}

ApiResponse failed_send_login(CallLog& log)
{
    // The "?" is a mark for the log and must not become the owner of a record, so such a name is
    // stored as empty.
    const auto id = allocate_message_id(log.user == "?" ? "" : log.user, kStatusAuthenticationFailed);
    log.outcome = id ? "MSG ID " + std::to_string(*id) + " Authentication Failed" : "Authentication Failed";
    // When no id could be allocated, the answer is still a 401, just without an id.
    return unauthorized(id);
}

// A sending call with a JSON body: its caller logged in (Basic) and its
// body a JSON object; otherwise `refused` says why.
struct JsonCall {
    Account account;
    json body;
};
std::optional<JsonCall> open_json_call(const ApiRequest& request, ApiResponse& refused, CallLog& log)
{
    // The log-in comes before the parsing, so a caller without an account is told nothing about
    // the body.
    auto account = caller(request, nullptr, nullptr, log);
    if (!account) {
        refused = failed_send_login(log);
        return std::nullopt;
    }
    // With exceptions switched off, a malformed body comes back as a discarded value, which the
    // next test catches together with arrays and plain values.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        log.outcome = "refused: not a JSON object";
        refused = refusal(400, "Parse Error: the body must be a JSON object");
        return std::nullopt;
    }
    // The account and the body are moved into the result. The callers keep references into it, so
    // their JsonCall must live until they are done.
    return JsonCall{std::move(*account), std::move(body)};
}

ApiResponse send_message(const ApiRequest& request, CallLog& log)
{
    ApiResponse refused;
    const auto call = open_json_call(request, refused, log);
    if (!call)
        return refused;
    const Account& account = call->account;
    const json& body = call->body;
    SendOrder order;
    // The error may quote text from the request. It goes out as a JSON string, and log_call
    // filters it before it reaches the log.
    if (std::string error = read_send_body(body, order); !error.empty()) {
        log.outcome = "refused: " + error;
        return refusal(400, error);
    }
    std::uint32_t id = 0;
    if (auto failed = submit(account.name, request_text_form(account.name, order), "send-sms api ", order.modem,
                             order.priority, id, log))
        return *failed;
    // 202 and not 200: the request was handed over, but nothing is known yet about its delivery.
    // The client asks message_status with this id.
    return json_answer(202, {{"id", id}});
}

// GET /api/sendsms?username=&password=&to=&text=[&coding=][&priority=]:
// the form that Kannel-style applications already speak; "to" may hold
// several numbers separated by spaces.
ApiResponse kannel_send(const ApiRequest& request, CallLog& log)
{
    // The query has to be read first, since it may hold the user name and the password.
    const auto query = parse_query(request.query);
    if (!query) {
        log.outcome = "refused: malformed query";
        return refusal(400, "Parse Error: malformed query");
    }
    const auto account = caller(request, query_value(*query, "username"), query_value(*query, "password"), log);
    if (!account)
        return failed_send_login(log);
    // Checked after the log-in, so the parameter names are revealed to known callers alone. A
    // "modem" parameter is refused here too.
    for (const auto& [key, value] : *query) {
        static constexpr std::string_view kKnown[] = {"username", "password", "to", "text", "coding", "priority"};
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
            log.outcome = "refused: unknown parameter";
            return refusal(400, "unknown parameter: " + key);
        }
    }
    // The parameters are put into the same JSON form that send_message receives, so read_send_body
    // applies one set of rules and limits to both calls.
    json body = json::object();
    const std::string* to = query_value(*query, "to");
    const std::string* text = query_value(*query, "text");
    if (to == nullptr || text == nullptr) {
        log.outcome = "refused: to or text missing";
        return refusal(400, to == nullptr ? "No Recipient" : "text is missing");
    }
    body["text"] = *text;
    json numbers = json::array();
    std::string_view rest = *to;
    while (!rest.empty()) {
        const std::size_t space = rest.find_first_of(" ,");
        // A separator at the front means an empty item, which is dropped. "123, 456" gives 123 at
        // the comma, skips the space, then takes 456 as the rest.
        if (space != 0)
            numbers.push_back(std::string(rest.substr(0, space)));
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    body["to"] = numbers;
    // "coding" is this interface's name for the JSON member "encoding"; "priority" keeps its name.
    for (const auto& [name, key] : {std::pair{"coding", "encoding"}, std::pair{"priority", "priority"}}) {
        if (const std::string* value = query_value(*query, name)) {
            // The wide range only settles that the value is a number. Whether it is an allowed one
            // is decided by read_send_body, with its own refusal.
            const auto number = decimal_in(*value, -1000000, 1000000);
            if (!number) {
                log.outcome = std::string("refused: ") + name;
                return refusal(400, std::string(name) + " must be a number");
            }
            body[key] = *number;
        }
    }
    SendOrder order;
    if (std::string error = read_send_body(body, order); !error.empty()) {
        log.outcome = "refused: " + error;
        return refusal(400, error);
    }
    std::uint32_t id = 0;
    if (auto failed = submit(account->name, request_text_form(account->name, order), "send-sms api ", order.modem,
                             order.priority, id, log))
        return *failed;
    ApiResponse response;
    response.status = 202;
    // Success is answered in plain text, as these clients expect; the refusals of this call remain
    // JSON.
    response.content_type = "text/plain; charset=utf-8";
    response.body = "0: Accepted for delivery\nid: " + std::to_string(id) + "\n";
    return response;
}

json status_json(const StatusRecord& status)
{
    json body = {{"id", status.id}, {"status", status.code}, {"text", status_text(status.code)}, {"time", status.time}};
    // The member is left out when there are no slaves, so clients must not count on it.
    if (!status.slaves.empty()) {
        json slaves = json::array();
        for (const auto& slave : status.slaves)
            slaves.push_back({{"address", slave.address}, {"message_id", slave.message_id}});
        body["slaves"] = slaves;
    }
    return body;
}

ApiResponse message_status(const ApiRequest& request, CallLog& log)
{
    const auto account = caller(request, nullptr, nullptr, log);
    if (!account) {
        log.outcome = "Authentication Failed";
        // No id is allocated for a failed log-in here, unlike the sending calls, because nothing
        // was to be sent.
        return unauthorized();
    }
    // The route matches only when something follows the prefix, so the path is long enough for
    // this cut: "/api/v1/messages/42" leaves "42".
    const std::string_view id_text = std::string_view(request.path).substr(std::string_view("/api/v1/messages/").size());
    const auto id = decimal_in(id_text, 1, kMaxMessageId);
    if (!id) {
        log.outcome = "refused: message id is not a number";
        return refusal(400, "the message id must be a number from 1 to " + std::to_string(kMaxMessageId));
    }
    const auto status = read_status(static_cast<std::uint32_t>(*id));
    // Another user's message is as unknown to this caller as one never sent.
    if (!status || (account->level != UserLevel::admin && status->owner != account->name)) {
        log.outcome = "MSG ID " + std::string(id_text) + " Message ID Not Found";
        return refusal(404, "Message ID Not Found");
    }
    log.outcome = "MSG ID " + std::to_string(status->id) + " " + std::string(status_text(status->code));
    return json_answer(200, status_json(*status));
}

ApiResponse run_trigger(const ApiRequest& request, CallLog& log)
{
    ApiResponse refused;
    const auto call = open_json_call(request, refused, log);
    if (!call)
        return refused;
    const Account& account = call->account;
    const json& body = call->body;
    // A trigger takes no recipients, priority or modem; naming one is refused instead of ignored.
    for (const auto& [key, value] : body.items())
        if (key != "text" && key != "mode" && key != "encoding") {
            log.outcome = "refused: unknown field";
            return refusal(400, "unknown field: " + key);
        }
    int mode = 0;
    const auto mode_it = body.find("mode");
    // The presence is tested separately because integer_member accepts an absent member, and mode
    // would then stay 0.
    if (mode_it == body.end() || !integer_member(body, "mode", 2, 3, mode)) {
        log.outcome = "refused: mode";
        return refusal(400, "mode must be 2 (broadcast trigger) or 3 (action trigger)");
    }
    SendOrder order;
    if (!integer_member(body, "encoding", 0, 2, order.encoding)) {
        log.outcome = "refused: encoding";
        return refusal(400, "Invalid encoding type");
    }
    const auto text = body.find("text");
    if (text == body.end() || !text->is_string()) {
        log.outcome = "refused: text missing";
        return refusal(400, "text is missing");
    }
    // One limit serves all encodings, and it counts converted bytes: with encoding 2 a quarter as
    // many characters fit.
    Converted converted = convert_text(text->get_ref<const std::string&>(), order.encoding, kMaxTriggerText);
    if (!converted.error.empty()) {
        log.outcome = "refused: " + converted.error;
        return refusal(400, converted.error);
    }
    order.text = std::move(converted.text);
    std::uint32_t id = 0;
    // The form has three empty lists, since no recipients were read. The mode is not in the form;
    // it selects the command word, api2 or api3.
    if (auto failed = submit(account.name, request_text_form(account.name, order),
                             mode == 2 ? "send-sms api2 " : "send-sms api3 ", order.modem, order.priority, id, log))
        return *failed;
    // dispatchd carries a trigger request out before it answers.
    const auto status = read_status(id);
    if (!status) {
        log.outcome = "MSG ID " + std::to_string(id) + " status lost";
        return refusal(503, "System Error", id);
    }
    log.outcome = "MSG ID " + std::to_string(id) + " " + std::string(status_text(status->code));
    // Codes from 600 up are treated as failures. The request itself was well formed, hence 422,
    // with the whole status beside the error text.
    if (status->code >= 600) {
        json answer = status_json(*status);
        answer["error"] = status_text(status->code);
        return json_answer(422, answer);
    }
    return json_answer(200, status_json(*status));
}

// The filters of the inbox calls, as the fields of vaultd's requests.
struct InboxFilter {
    // "Nil" is how a field says "no filter"; the fields travel by position, so an unused one still
    // has to be filled.
    std::string limit = "Nil";
    std::string number = "Nil";
    std::string start_date = "Nil";
    std::string end_date = "Nil";
    std::string start_time = "Nil";
    std::string end_time = "Nil";
    std::string text = "Nil";
    // Not part of the fields sent to vaultd; the inbox calls use it to decide whether to ask
    // vaultd at all.
    int modem = 0;
};

// Checks the shape and not the calendar: "24/02/31" and "99/99/99" both pass. The fixed form also
// keeps separators out of the field.
bool stored_date(std::string_view v)
{
    return v.size() == 8 && std::isdigit(static_cast<unsigned char>(v[0])) && std::isdigit(static_cast<unsigned char>(v[1])) &&
           v[2] == '/' && std::isdigit(static_cast<unsigned char>(v[3])) && std::isdigit(static_cast<unsigned char>(v[4])) &&
           v[5] == '/' && std::isdigit(static_cast<unsigned char>(v[6])) && std::isdigit(static_cast<unsigned char>(v[7]));
}

// The same for hh:mm:ss; "29:99:99" has the right shape and passes.
bool stored_time(std::string_view v)
{
    return v.size() == 8 && std::isdigit(static_cast<unsigned char>(v[0])) && std::isdigit(static_cast<unsigned char>(v[1])) &&
           v[2] == ':' && std::isdigit(static_cast<unsigned char>(v[3])) && std::isdigit(static_cast<unsigned char>(v[4])) &&
           v[5] == ':' && std::isdigit(static_cast<unsigned char>(v[6])) && std::isdigit(static_cast<unsigned char>(v[7]));
}

// The refusal text, or empty.
std::string read_inbox_filter(const std::string& query_text, bool with_limit, InboxFilter& filter)
{
    const auto query = parse_query(query_text);
    if (!query)
        return "Parse Error: malformed query";
    // A parameter given twice keeps its last value here, while query_value takes the first.
    for (const auto& [key, value] : *query) {
        if (key == "number") {
            if (!valid_number(value))
                return "number must be a telephone number";
            filter.number = value;
        } else if (key == "start_date" || key == "end_date") {
            if (!stored_date(value))
                return key + " must be written yy/mm/dd";
            (key == "start_date" ? filter.start_date : filter.end_date) = value;
        } else if (key == "start_time" || key == "end_time") {
            if (!stored_time(value))
                return key + " must be written hh:mm:ss";
            (key == "start_time" ? filter.start_time : filter.end_time) = value;
        } else if (key == "text") {
            const auto latin1 = utf8_to_latin1(value);
            // The channel's fields end at "^" or "|" and cannot be empty;
            // "Nil" would read as no filter at all.
            if (!latin1 || latin1->empty() || latin1->size() > kMaxFilterText ||
                latin1->find_first_of("^|") != std::string::npos || *latin1 == "Nil" ||
                std::any_of(latin1->begin(), latin1->end(), [](char c) { return c == '\0'; }))
                return "text filter must be 1 to 160 characters of ISO 8859-1 without ^ or |";
            filter.text = *latin1;
        } else if (key == "limit" && with_limit) {
            // The count call passes with_limit as false, so "limit" falls through to the unknown
            // parameters there.
            const auto limit = decimal_in(value, 1, kMaxInboxLimit);
            if (!limit)
                return "limit must be a number from 1 to " + std::to_string(kMaxInboxLimit);
            // Written anew from the number, so "007" travels as "7".
            filter.limit = std::to_string(*limit);
        } else if (key == "modem") {
            // Indexes up to 7 are accepted although one modem is driven; the calls answer the
            // others as empty inboxes, not as errors.
            const auto modem = decimal_in(value, 0, 7);
            if (!modem)
                return "Invalid modem index";
            filter.modem = static_cast<int>(*modem);
        } else {
            return "unknown parameter: " + key;
        }
    }
    return {};
}

bool wants_xml(const ApiRequest& request)
{
    return request.accept.find("application/xml") != std::string::npos ||
           request.accept.find("text/xml") != std::string::npos;
}

std::string filter_fields(const InboxFilter& f)
{
    std::string fields;
    // The order is fixed by the request format and must not change. With the number 123 alone the
    // result is "123^|^" followed by five times "Nil^|^".
    for (const std::string* value : {&f.number, &f.start_date, &f.end_date, &f.start_time, &f.end_time, &f.text})
        fields.append(*value).append(kListSeparator);
    return fields;
}

ApiResponse xml_answer(std::string body)
{
    ApiResponse response;
    // The payloads of vaultd are passed on as they are, so the header names their character set;
    // the JSON answers are converted to UTF-8 instead.
    response.content_type = "application/xml; charset=iso-8859-1";
    response.body = std::move(body);
    return response;
}

// An inbox call needs a log-in and a filter that reads: the refusal when
// either fails, nothing when the call may go on with `filter`.
std::optional<ApiResponse> refuse_inbox_call(const ApiRequest& request, bool with_limit, InboxFilter& filter,
                                             CallLog& log)
{
    // The account is not kept: the inbox belongs to the unit, and each valid account sees the same
    // messages.
    if (!caller(request, nullptr, nullptr, log)) {
        log.outcome = "Authentication Failed";
        return unauthorized();
    }
    if (std::string error = read_inbox_filter(request.query, with_limit, filter); !error.empty()) {
        log.outcome = "refused: " + error;
        return refusal(400, error);
    }
    return std::nullopt;
}

ApiResponse inbox_count(const ApiRequest& request, CallLog& log)
{
    InboxFilter filter;
    if (auto refused = refuse_inbox_call(request, false, filter, log))
        return *refused;
    long count = 0;
    // Only modem 0 is driven by this unit, so no other modem has messages.
    if (filter.modem == 0) {
        // The count is wanted as a number in both answer forms, so the reply is read here and
        // written again below.
        const auto payloads = recvapi_exchange("http^|^querycount^|^" + filter_fields(filter));
        if (!payloads || payloads->empty() || !payloads->front().starts_with("Count:")) {
            log.outcome = "inbox service did not answer";
            return refusal(503, "the inbox service did not answer");
        }
        const std::string& payload = payloads->front();
        // Skips the six characters of "Count:", so "Count:12" gives 12. If no number follows
        // directly, count keeps its 0.
        std::from_chars(payload.data() + 6, payload.data() + payload.size(), count);
    }
    log.outcome = "count " + std::to_string(count);
    if (wants_xml(request))
        return xml_answer("<Count>" + std::to_string(count) + "</Count>\r\n");
    return json_answer(200, {{"count", count}});
}

// The text between "<tag>" and "</tag>" from `from` on.
std::string element(std::string_view xml, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = xml.find(open);
    if (start == std::string_view::npos)
        return {};
    // The search starts behind the opening tag, so a stray closing tag before it does not match.
    const std::size_t end = xml.find(close, start + open.size());
    if (end == std::string_view::npos)
        return {};
    return std::string(xml.substr(start + open.size(), end - start - open.size()));
}

// Turns the encoding names of vaultd's answers back into the numbers that the sending calls use; a
// name not listed here, or none, reads as 0.
int encoding_number(std::string_view name)
{
    if (name == "Unicode")
        return 2;
    if (name == "Extended ASCII")
        return 1;
    return 0;
}

json messages_json(const std::vector<std::string>& payloads)
{
    json messages = json::array();
    constexpr std::string_view kOpen = "<MessageNotification>";
    constexpr std::string_view kClose = "</MessageNotification>";
    // Each payload is searched on its own, so an entry has to begin and end within one payload.
    for (const std::string& payload : payloads) {
        std::string_view rest = payload;
        for (std::size_t at; (at = rest.find(kOpen)) != std::string_view::npos;) {
            const std::size_t end = rest.find(kClose, at);
            // An entry without its end is left out, and the search goes on with the next payload.
            if (end == std::string_view::npos)
                break;
            // Still valid after the next line: both are views into the payload, and remove_prefix
            // only moves the start of rest.
            const std::string_view entry = rest.substr(at, end - at);
            rest.remove_prefix(end + kClose.size());
            const int encoding = encoding_number(element(entry, "EncodingFlag"));
            const std::string modem_field = element(entry, "ModemNumber");
            // Stays 1 when the field is missing or not a number, which gives index 0 in the
            // answer.
            long modem = 1;
            std::from_chars(modem_field.data(), modem_field.data() + modem_field.size(), modem);
            const auto text = quillon::percent_decode(element(entry, "Message"));
            // If the message cannot be decoded, its raw text is returned, so that a message
            // already fetched is not lost to the client.
            messages.push_back({{"sender", latin1_to_utf8(element(entry, "SenderNumber"))},
                                {"text", stored_text_to_utf8(text ? *text : element(entry, "Message"), encoding)},
                                {"date", element(entry, "Date")},
                                {"time", element(entry, "Time")},
                                // vaultd numbers modems from 1; the interfaces use the index.
                                {"modem", modem - 1},
                                {"encoding", encoding}});
        }
    }
    return messages;
}

ApiResponse inbox_fetch(const ApiRequest& request, CallLog& log)
{
    InboxFilter filter;
    if (auto refused = refuse_inbox_call(request, true, filter, log))
        return *refused;
    std::vector<std::string> payloads;
    if (filter.modem == 0) {
        // Fetching marks the messages read, so repeating this call does not bring them back. The
        // "http" prefix asks for the XML form even for JSON clients, because messages_json reads
        // that form.
        const auto answer =
            recvapi_exchange("http^|^recvmsg^|^" + filter.limit + std::string(kListSeparator) + filter_fields(filter));
        if (!answer) {
            log.outcome = "inbox service did not answer";
            return refusal(503, "the inbox service did not answer");
        }
        payloads = *answer;
    } else {
        // Stands in for vaultd's closing elements, so an XML client gets a complete, empty answer.
        // messages_json finds no entry in it and gives an empty list.
        payloads.push_back("<Response_End>1</Response_End>\r\n<Unread_Available>0</Unread_Available>\r\n"
                           "<Msg_Count>00</Msg_Count>\r\n");
    }
    // Built for XML clients as well, since the log line needs the number of messages.
    json messages = messages_json(payloads);
    log.outcome = "fetched " + std::to_string(messages.size());
    if (wants_xml(request)) {
        std::string body;
        for (const auto& payload : payloads)
            body += payload;
        return xml_answer(std::move(body));
    }
    return json_answer(200, {{"messages", messages}});
}

struct Route {
    const char* method;
    const char* path;
    // When true, path is only the beginning, and the handler reads the rest from the request.
    bool prefix;
    ApiResponse (*handle)(const ApiRequest&, CallLog&);
};

// No two rows match the same path now. A second method for a path can be added as a row of its
// own, since the search goes on after a method that differs.
constexpr Route kRoutes[] = {
    {"POST", "/api/v1/messages", false, send_message},
    {"GET", "/api/v1/messages/", true, message_status},
    {"POST", "/api/v1/triggers", false, run_trigger},
    {"GET", "/api/v1/inbox/count", false, inbox_count},
    {"GET", "/api/v1/inbox", false, inbox_fetch},
    {"GET", "/api/sendsms", false, kannel_send},
};

bool path_matches(const Route& route, std::string_view path)
{
    // For a prefix route something must follow: "/api/v1/messages/" alone matches no row and ends
    // as a 404.
    return route.prefix ? path.starts_with(route.path) && path.size() > std::strlen(route.path) : path == route.path;
}

// Text as logged: only printable characters, so that nothing from a
// request can forge or break a log line.
std::string loggable(std::string_view text, std::size_t limit = 200)
{
    std::string out;
    // The cut at the limit counts bytes, and each byte that is not printable becomes one "?", line
    // feeds included.
    for (char c : text.substr(0, limit))
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

void log_call(const ApiRequest& request, const ApiResponse& response, const CallLog& log)
{
    // Gives, for example, "[bob] : POST /api/v1/messages : 202 : MSG ID 12 Request Received". The
    // query is left out, since a Kannel-style call may carry its password there. The user skips
    // loggable because caller() has already restricted it.
    const std::string line = "[" + (log.user.empty() ? std::string("-") : log.user) + "] : " +
                             loggable(request.method) + " " + loggable(request.path) + " : " +
                             std::to_string(response.status) + " : " + loggable(log.outcome);
    quillon::write_send_api_line(line.c_str());
}

} // namespace

ApiResponse handle_api_request(const ApiRequest& request)
{
    CallLog log;
    ApiResponse response;
    const Route* route = nullptr;
    bool path_known = false;
    for (const Route& r : kRoutes) {
        if (!path_matches(r, request.path))
            continue;
        // Remembered apart from the route, to tell a wrong method (405) from an unknown path
        // (404).
        path_known = true;
        if (request.method == r.method) {
            route = &r;
            break;
        }
    }
    if (route == nullptr) {
        log.outcome = path_known ? "refused: method" : "refused: no such call";
        response = path_known ? refusal(405, "method not allowed") : refusal(404, "no such call");
    } else if (request.body.size() > kMaxBodyBytes || request.content_length.value_or(0) > kMaxBodyBytes) {
        // Both the bytes received and the announced length are tested, so a request is refused
        // even if its body was not read in full. This happens before the handler, and so before
        // the log-in.
        log.outcome = "refused: body too large";
        response = refusal(413, "request body too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)");
    } else {
        response = route->handle(request, log);
    }
    // The one place where calls are logged; the refusals above come through here too, with no user
    // set.
    log_call(request, response, log);
    return response;
}

} // namespace webgate
