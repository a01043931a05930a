// Logging of the delivery client.
#include "courier_log.h"

#include "activity_log.h"
#include "message_body.h"
#include "server_settings.h"

#include <string>

namespace courier {

// Writes the delivery client's log entries and prepares text for them. Activity lines go through
// the common receive-interface writer, while info and failure lines go straight to syslog, the
// latter with context from the shared courier state or the current record. The writing functions
// log their arguments as given; masking happens only in masked_copy, so it has to be applied
// before a request or body is passed to them.
void open_courier_log() { quillon::open_program_log("recvapi", LOG_USER); }

void recv_log(std::string_view text, std::string_view second, RecvLog target)
{
    // The common writer takes C strings and a view need not be terminated, hence the copies.
    std::string first(text);
    std::string rest(second);
    quillon::write_recv_api_line(first.c_str(), second.empty() ? nullptr : rest.c_str(), static_cast<int>(target));
}

void write_info_line(const std::string& line) { syslog(LOG_INFO, "%s", line.c_str()); }

void write_failure_line(const std::string& line)
{
    if (courier_state().retry_interval != 0) {
        syslog(LOG_INFO, "%s: %s", "faillog", collected_failure_text().c_str());
    } else {
        const MessageRecord& r = current_record();
        syslog(LOG_INFO, "%s: FROM:%s\nDATE:%s\nTIME:%s\nSMS:%s", "faillog", r.sender.c_str(), r.date.c_str(),
               r.time.c_str(), r.text.c_str());
    }
    syslog(LOG_INFO, "%s", line.c_str());
}

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with)
{
    // An empty text matches at every position, so with no password set the loop would insert masks
    // without end.
    if (what.empty())
        return;
    std::string::size_type at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // Continues behind the mask; a password of "*" would otherwise keep matching inside it.
        at += with.size();
    }
}

// The value of each "password=" field, up to the next "&" or line end.
void mask_password_fields(std::string& text)
{
    static constexpr std::string_view key = "password=";
    std::string::size_type at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        std::string::size_type start = at + key.size();
        std::string::size_type end = text.find_first_of("&\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        text.replace(start, end - start, kPasswordMask);
        at = start + std::string_view(kPasswordMask).size();
    }
}

// The second line of a line body, from `start`.
void mask_second_line(std::string& text, std::string::size_type start)
{
    std::string::size_type first_end = text.find("\r\n", start);
    if (first_end == std::string::npos)
        return;
    // In "user\r\npw\r\nmsg" the first line ends at 4, so the second runs from 6 to 8 and "pw" is
    // replaced.
    std::string::size_type second = first_end + 2;
    std::string::size_type second_end = text.find("\r\n", second);
    if (second_end == std::string::npos)
        second_end = text.size();
    text.replace(second, second_end - second, kPasswordMask);
}

} // namespace

std::string masked_copy(std::string_view text, CredentialForm form)
{
    std::string copy(text);
    const ServerSettings& s = courier_state().slot1;
    if (form == CredentialForm::http) {
        mask_password_fields(copy);
    } else if (s.authentication == 1) {
        std::string::size_type start = 0;
        if (form == CredentialForm::tcp_request) {
            start = copy.find("\r\n\r\n");
            // Without a blank line the start is the end of the text, and mask_second_line then
            // changes nothing.
            start = start == std::string::npos ? copy.size() : start + 4;
        }
        mask_second_line(copy, start);
    }
    // Runs last, since a replacement made earlier could alter the "password=" key that the field
    // search relies on.
    replace_all(copy, s.password, kPasswordMask);
    return copy;
}

} // namespace courier
