// Post kinds 1, 2 and 3.

#include "post_kinds.h"

#include "byteorder.h"
#include "courier_log.h"
#include "files.h"
#include "http_post.h"
#include "main_client.h"
#include "message_body.h"
#include "paths.h"
#include "server_settings.h"
#include "unique_fd.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace courier {

namespace {

// Posts messages to the configured server in three ways: a ready-made body read from a file, a
// file of length-prefixed records joined in pairs, and a single record passed in as text. The
// protocol in courier_state() picks the HTTP or the TCP exchange, and the slot 1 settings name the
// server. Records first go through fill_structure, and the body is then built from what it stored.
// The two file kinds remove their file after the attempt, whatever its outcome. SIGALRM stays
// blocked while an exchange runs.
constexpr const char* kFailed = "NON-POLLING RECEIVE API DELIVERY FAILED: ";

// Holds the retry timer's signal for the length of a post, so no wait of the
// exchange is cut short. A pending expiry is delivered when the post ends,
// while the busy flag is still set, and so sends nothing for a busy post.
class TimerSignalHeld {
public:
    TimerSignalHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        // The previous mask is saved so that the destructor can restore it instead of simply
        // unblocking SIGALRM; a signal the caller had already blocked stays blocked.
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    // Standard signals do not queue, so several expiries during one post leave a single SIGALRM to
    // be delivered here.
    ~TimerSignalHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    TimerSignalHeld(const TimerSignalHeld&) = delete;
    TimerSignalHeld& operator=(const TimerSignalHeld&) = delete;

private:
    sigset_t old_{};
};

// Busy for a kind-2 or kind-3 post; declared before the held signal, so the
// flag is cleared only after a pending expiry has seen it.
class BusyPost {
public:
    BusyPost() { g_busy = 1; }
    // Writes 0, not the earlier value, so these objects must not be nested: an inner one would
    // clear the flag while the outer post still runs.
    ~BusyPost() { g_busy = 0; }
    BusyPost(const BusyPost&) = delete;
    BusyPost& operator=(const BusyPost&) = delete;
};

bool starts_with(const std::string& text, const char* prefix)
{
    // compare limits the count to the length of the text, so a shorter text is simply unequal: "O"
    // against "OK" gives false without a separate length check.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Opens a file for reading without following a link or blocking on a FIFO;
// only regular files.
quillon::UniqueFd open_regular(const std::string& path)
{
    quillon::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    // The type is checked on the open descriptor, not on the path, so the file that was checked is
    // the one that gets read.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return quillon::UniqueFd();
    return fd;
}

// The failures are kept apart because deliver_body_file logs a different text for each.
enum class BodyRead { ok, open_failed, too_large, read_failed };

BodyRead read_body_file(const std::string& path, std::string& body)
{
    quillon::UniqueFd fd = open_regular(path);
    if (!fd)
        return BodyRead::open_failed;
    struct stat st{};
    ::fstat(fd.get(), &st);
    COURIER_DEBUG("Receive Filename: %s, File size: %d", path.c_str(), static_cast<int>(st.st_size));
    // The size is checked before the resize, so an oversized file costs no allocation. The limit
    // is 4u << 20 = 4194304 bytes, and a file of exactly that size still passes.
    if (static_cast<unsigned long long>(st.st_size) > kMaxBodyFile)
        return BodyRead::too_large;
    body.resize(static_cast<std::size_t>(st.st_size));
    if (!quillon::read_exact(fd.get(), body.data(), body.size()))
        return BodyRead::read_failed;
    // The inbox service writes the body with its terminating NUL.
    body.resize(std::strlen(body.c_str()));
    // The body now ends before its first NUL: a 4-byte file "abc" plus NUL gives 3 characters. A
    // file that starts with a NUL gives ok with an empty body, so callers must check for that
    // themselves.
    return BodyRead::ok;
}

// The HTTP half of a kind-3 post; true on a 200 answer.
bool post_body_http(const std::string& body)
{
    COURIER_DEBUG("Non-Polling Recv API sending HTTP Post");
    std::string request = percent_encode(body, percent_encode_start(body, true));
    std::string header;
    // Stays false both when the exchange fails and when the status is not 200, so either case logs
    // the request below.
    bool ok = false;
    if (post_to_server(request, build_url(courier_state().slot1), header))
        ok = parse_http_status(header) == 200;
    else
        recv_log("HTTP NON-POLLING RECEIVE API DELIVERY FAILED: Failed to connect to server.", kBothLogs);
    if (!ok)
        recv_log("HTTP Non-Polling Receive API message that failed:\n", masked_copy(request, CredentialForm::http),
                 kFailLog);
    return ok;
}

// The TCP half of a kind-3 post; true on an answer beginning "OK" or "Connected".
bool post_body_tcp(const std::string& body)
{
    COURIER_DEBUG("Non-Polling Recv API sending TCP Post");
    std::string request = body;
    std::string answer;
    if (!tcp_post(request, courier_state().slot1, answer)) {
        recv_log("TCP Non-Polling Receive API message that failed:\n", masked_copy(request, CredentialForm::tcp_request),
                 kFailLog);
        recv_log("TCP NON-POLLING RECEIVE API DELIVERY FAILED: Failed to connect to TCP Server.", kBothLogs);
        return false;
    }
    // Only the beginning counts and case matters: "OK 12" is a success, while "ok" or an empty
    // answer is a failure.
    if (starts_with(answer, "OK") || starts_with(answer, "Connected")) {
        recv_log("Non-Polling delivery TCP send was successful", kLiveLog);
        return true;
    }
    recv_log("TCP Non-Polling Receive API message that failed: \n", masked_copy(request, CredentialForm::tcp_request),
             kFailLog);
    recv_log("TCP NON-POLLING RECEIVE API DELIVERY FAILED:  TCP Server Responded with: ", answer, kBothLogs);
    return false;
}

// The result decides which report send_nonpolling_to_server sends to the inbox service. Body and
// hostname are checked before any exchange is started.
bool deliver_body_file(const std::string& path)
{
    std::string body;
    switch (read_body_file(path, body)) {
    case BodyRead::open_failed:
        recv_log(std::string(kFailed) + "Unable to open file.", kBothLogs);
        return false;
    case BodyRead::too_large:
        recv_log(std::string(kFailed) + "psHeaderSend Memory Alloc Failure.", kBothLogs);
        return false;
    case BodyRead::read_failed:
        recv_log(std::string(kFailed) + "Failed to read file.", kBothLogs);
        return false;
    case BodyRead::ok:
        break;
    }
    // An empty body delivers nothing; a success for it would have the inbox
    // service drop the batch unsent.
    if (body.empty()) {
        recv_log(std::string(kFailed) + "Failed to read file.", kBothLogs);
        return false;
    }
    if (courier_state().slot1.hostname.empty()) {
        recv_log(std::string(kFailed) + "HOSTNAME  Not Configured.", kBothLogs);
        return false;
    }
    // A protocol other than 0 or 1 sends nothing and counts as a failed delivery.
    switch (courier_state().protocol) {
    case 1: return post_body_http(body);
    case 0: return post_body_tcp(body);
    default: return false;
    }
}

// Posts the pending records of a record file.
void post_pending_records(std::string& body, std::string& url)
{
    const CourierState& state = courier_state();
    const ServerSettings& s = state.slot1;
    if (s.hostname.empty()) {
        recv_log("NON-POLLING RECEIVE API DELIVERY FAILED:HOSTNAME  Not Configured.", kBothLogs);
        return;
    }
    // The caller keeps the URL between calls, so a file with six records builds it for the first
    // of its three posts and reuses it for the other two.
    if (url.empty()) {
        url = build_url(s);
        COURIER_DEBUG("URL:[%s] ", url.c_str());
    }
    if (state.protocol == 1) {
        // Finishes the body in place, so it must run before percent_encode makes the request from
        // it.
        end_file_body(body, 1);
        COURIER_DEBUG("%s", masked_copy(body, CredentialForm::http).c_str());
        std::string request = percent_encode(body, percent_encode_start(body, false));
        recv_log("Sending HTTP Non-Polling Receive API message:\n ", masked_copy(request, CredentialForm::http), kLiveLog);
        std::string header;
        if (post_to_server(request, url, header)) {
            parse_http_status(header);
        } else {
            recv_log("HTTP Non-Polling Receive API message that failed:\n", masked_copy(request, CredentialForm::http),
                     kFailLog);
            recv_log("HTTP NON-POLLING RECEIVE API DELIVERY FAILED:  ", "Failed to connect to server", kBothLogs);
        }
    } else if (state.protocol == 0) {
        recv_log("Sending TCP Non-Polling Receive API message:\n", masked_copy(body, CredentialForm::tcp_body), kLiveLog);
        // tcp_post works on a copy, and the body itself stays as it was. The log masks the body in
        // its tcp_body form before the exchange and this copy in its tcp_request form afterwards.
        std::string request = body;
        std::string answer;
        if (!tcp_post(request, s, answer)) {
            recv_log("TCP Non-Polling Receive API message that failed:\n", masked_copy(request, CredentialForm::tcp_request),
                     kFailLog);
            recv_log("TCP NON-POLLING RECEIVE API DELIVERY FAILED:  Failed to connect to TCP Server", kBothLogs);
        } else if (starts_with(answer, "OK") || starts_with(answer, "Connected")) {
            recv_log("TCP send was successful", kLiveLog);
        } else {
            recv_log("TCP Non-Polling Receive API message that failed: \n",
                     masked_copy(request, CredentialForm::tcp_request), kFailLog);
            recv_log("TCP NON-POLLING RECEIVE API DELIVERY FAILED:  TCP Server Responded with: ", answer, kBothLogs);
        }
    }
}

std::string resolved_run_directory()
{
    // The directory is resolved because it is compared with a path that went through realpath.
    // Where "/var/run" is a link to "/run", the file "/var/run/x" resolves to "/run/x" and would
    // not match the unresolved name.
    char buffer[PATH_MAX];
    if (::realpath(kRunDirectory, buffer) == nullptr)
        return kRunDirectory;
    return buffer;
}

} // namespace

bool record_file_allowed(const std::string& path, std::string& resolved)
{
    char buffer[PATH_MAX];
    // Resolving first removes links and ".." parts, so "/var/run/../x" is judged by where it
    // really leads. A path that does not exist fails here.
    if (path.empty() || ::realpath(path.c_str(), buffer) == nullptr)
        return false;
    // The closing slash makes the match end at a directory boundary: with "/run/" as prefix,
    // "/run2/x" does not pass.
    std::string prefix = resolved_run_directory() + "/";
    // Set before the last checks, so callers may use it only when the result is true.
    resolved = buffer;
    struct stat st{};
    return resolved.compare(0, prefix.size(), prefix) == 0 && ::lstat(buffer, &st) == 0 && S_ISREG(st.st_mode);
}

void send_nonpolling_to_server(const std::string& path)
{
    // The comparison is by exact text, so another spelling of the same path is refused too. A
    // refusal removes nothing and sends no report.
    if (path != kPostBodyFile) {
        COURIER_DEBUG("Refusing to post and remove [%s]: not the hand-off file", path.c_str());
        recv_log(std::string(kFailed) + "Refused file ", path, kFailLog);
        return;
    }
    BusyPost busy;
    // Both objects live until the function returns, so the removal and the report also happen with
    // the flag set and the signal blocked.
    TimerSignalHeld held;
    bool delivered = deliver_body_file(path);
    // The file goes before the report: the report may make the inbox service
    // write its next batch under the same name at once.
    quillon::remove_file(path);
    if (delivered) {
        COURIER_DEBUG("Non-Polling Post Was Successfully Sent");
        recv_log("Non-Polling Receive API Delivery was successful. \n\n\n", kLiveLog);
        sendmessagetovaultd("np_delivery_success");
    } else {
        COURIER_DEBUG("Non-Polling Post Failed to Send");
        recv_log("Non-Polling Post Failed to Send. Will try again later. \n\n\n", kBothLogs);
        sendmessagetovaultd("np_delivery_failed");
    }
}

void send_messages_to_httpserver(const std::string& path, int modem_number)
{
    COURIER_DEBUG("(filename_message:[%s], modem_number:%d", path.c_str(), modem_number);
    std::string resolved;
    if (!record_file_allowed(path, resolved)) {
        COURIER_DEBUG("Refusing record file [%s]: not a file under %s", path.c_str(), kRunDirectory);
        recv_log(std::string(kFailed) + "Refused file ", path, kFailLog);
        return;
    }
    {
        // The inner block ends before the request for more data below, so by then the flag is
        // cleared and the signal mask restored.
        BusyPost busy;
        TimerSignalHeld held;
        const CourierState& state = courier_state();
        quillon::UniqueFd fd = open_regular(resolved);
        std::string body;
        std::string url;
        int pending = 0;
        // Cleared here and after each full pair, so the collected text belongs to the records of
        // the current body.
        collected_failure_text().clear();
        while (fd) {
            unsigned char length_bytes[4];
            // The end of the file and a cut-off length both end the loop; a record already waiting
            // is still posted after it.
            if (!quillon::read_exact(fd.get(), length_bytes, sizeof length_bytes))
                break;
            std::int32_t length = quillon::get_be32s(length_bytes);
            // Checked before the allocation: 65536 is accepted, 65537 ends the file. A bad length
            // cannot be skipped, since it alone tells where the next record begins.
            if (length <= 0 || static_cast<std::size_t>(length) > kMaxRecordLength)
                break;
            std::string record(static_cast<std::size_t>(length), '\0');
            if (!quillon::read_exact(fd.get(), record.data(), record.size()))
                break;
            // The stored length counts the terminating NUL, so "ab" arrives with length 3 and is
            // cut back to 2.
            record.resize(std::strlen(record.c_str()));
            COURIER_DEBUG("(Filling structure)");
            // A record without a single field would post the last message again.
            if (fill_structure(record, 2, state.protocol) == 0)
                continue;
            if (pending == 0)
                begin_file_body(body, state.protocol, state.slot1);
            fill_header_message_details_from_file(body, state.protocol, state.slot1);
            collect_failure_text();
            // Five records give three posts: two with two records each inside the loop, and the
            // last one alone after it.
            if (++pending == 2) {
                post_pending_records(body, url);
                pending = 0;
                collected_failure_text().clear();
            }
        }
        if (pending > 0)
            post_pending_records(body, url);
        COURIER_DEBUG("Function End 2");
        // Runs even when reading stopped early or a post failed, and takes the resolved path that
        // was checked, not the one passed in.
        quillon::remove_file(resolved);
    }
    if (courier_state().retry_interval == 0)
        sendmessagetovaultd("req_sms_data 0");
}

void sms_per_modem(int modem_number, const std::string& record_text)
{
    COURIER_DEBUG("(modem_number:%d, buff:%p:[%s])", modem_number, static_cast<const void*>(record_text.c_str()),
                  record_text.c_str());
    // No BusyPost is set here, so a timer expiry delivered at the end finds g_busy as it was
    // before this post.
    TimerSignalHeld held;
    const CourierState& state = courier_state();
    const ServerSettings& s = state.slot1;
    // A record without a single field would post the last message again.
    if (fill_structure(record_text, 1, state.protocol) == 0)
        return;
    COURIER_DEBUG("(postdata:%p, recipient:%p, auth:%d, m#:%d", static_cast<const void*>(&current_record()),
                  static_cast<const void*>(&s), s.authentication, modem_number);
    std::string body = fill_header_message_details(state.protocol, s);
    if (s.hostname.empty()) {
        COURIER_DEBUG("host[modem_number:%d - 1]:[%s]", modem_number, s.hostname.c_str());
        write_failure_line("faillog: FAILED: HOSTNAME Not Configured for modem " + std::to_string(modem_number) + "\n");
        return;
    }
    if (state.protocol == 1) {
        std::string request = percent_encode(body, percent_encode_start(body, false));
        std::string header;
        if (post_to_server(request, build_url(s), header))
            parse_http_status(header);
    } else if (state.protocol == 0) {
        std::string request = body;
        std::string answer;
        // Unlike in the file kinds, an answer beginning "Connected" is logged as a failure here.
        if (tcp_post(request, s, answer) && !starts_with(answer, "OK")) {
            write_info_line("livelog: FAILED:  TCP Server Responded with " + answer);
            write_failure_line("faillog: FAILED:  TCP Server Responded with " + answer + "\n");
        }
    }
}

bool append_record_to_post_file(const std::string& record_text)
{
    // O_APPEND puts each record after those already waiting, and mode 0600 applies only when the
    // file is created.
    quillon::UniqueFd fd(::open(kPostBodyFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        COURIER_DEBUG("Cannot open %s: %s", kPostBodyFile, std::strerror(errno));
        return false;
    }
    std::string record;
    // The length includes the NUL added below: "hello" is stored with length 6 and takes 10 bytes
    // in all, the layout that send_messages_to_httpserver reads.
    quillon::append_be32(record, static_cast<std::uint32_t>(record_text.size() + 1));
    record += record_text;
    record += '\0';
    return quillon::write_all(fd.get(), record.data(), record.size());
}

} // namespace courier
