// vaultd, the inbox service: owns the inbox of received SMS. It stores what
// dispatchd hands over, answers the inbox page and the polling receive
// interface, and while non-polling delivery is on hands batches to courier.
// One thread, one select loop over four UNIX datagram sockets; each request
// is served to completion before the next is read.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "inbox_db.h"
#include "inbox_handoff.h"
#include "nonpolling_recv_api.h"
#include "parsing.h"
#include "paths.h"
#include "process.h"
#include "program_info.h"
#include "rate_limit.h"
#include "recvapi.h"
#include "settings.h"
#include "sockets.h"
#include "vaultd_log.h"
#include "wire.h"

namespace vaultd {
namespace {

constexpr size_t kMaxRequest = 512;
// dispatchd sends the record right behind its header; a header whose record
// never comes must not hold up the other clients.
constexpr double kRecordWait = 2;

quillon::UnixDatagram g_sms;
// Per-pass and refused-input lines: a flood of datagrams costs a count.
quillon::RateLimitedLog g_pass_log;
quillon::RateLimitedLog g_refused_log;
quillon::UnixDatagram g_html;
quillon::UnixDatagram g_recvapi;

// Receives one request as a terminated text of at most 511 characters.
bool receive_text(int fd, std::string& text)
{
    char buffer[kMaxRequest];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    size_t length = std::min(static_cast<size_t>(n), kMaxRequest - 1);
    text.assign(buffer, strnlen(buffer, length));
    return true;
}

// Receives one datagram on a socket of root's programs (dispatchd, courier):
// anything another user managed to send is read and dropped.
ssize_t receive_from_root(int fd, void* buffer, size_t size, std::string* from = nullptr)
{
    quillon::DatagramSender sender;
    const ssize_t n = quillon::receive_with_sender(fd, buffer, size, sender);
    if (from != nullptr)
        *from = sender.path;
    if (n >= 0 && !quillon::sent_by_root(sender)) {
        QUILLON_LIMITED_LOG(g_refused_log, VAULTD_DEBUG, "Refused a datagram from uid %d on fd %d",
                            sender.known ? static_cast<int>(sender.uid) : -1, fd);
        return -1;
    }
    return n;
}

bool receive_text_from_root(int fd, std::string& text, std::string* from = nullptr)
{
    char buffer[kMaxRequest];
    const ssize_t n = receive_from_root(fd, buffer, sizeof buffer, from);
    if (n <= 0)
        return false;
    size_t length = std::min(static_cast<size_t>(n), kMaxRequest - 1);
    text.assign(buffer, strnlen(buffer, length));
    return true;
}

int clamp_to_int(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

// A received "SMSG" record: "SMSG" and the zero-based modem byte, sender,
// date, time, text and encoding, each ended by "^|^".
StoreResult handle_received_sms(std::string record)
{
    // Fields end at each "^|^", so a text holding "^" or "|" is stored whole.
    const auto fields = quillon::decode_smsg_record(record, quillon::SmsgSplit::terminated_fields);
    if (!fields)
        return StoreResult::refused;
    return add_to_table(fields->modem_index, fields->sender, fields->date, fields->time, fields->text,
                        clamp_to_int(quillon::leading_number(fields->encoding)));
}

void switch_nonpolling(bool on)
{
    if (on == nonpolling_is_active())
        return;
    set_nonpolling_active(on);
    if (on) {
        if (!open_courier_socket())
            VAULTD_DEBUG("Cannot create the courier socket: %s", std::strerror(errno));
    } else {
        close_courier_socket();
    }
    // The web server shows the delivery state; tell it to look again.
    quillon::run_program({"killall", "-USR2", "boa"}, quillon::discard_output());
}

void handle_inbox_sms_socket()
{
    char bytes[quillon::kInboxHeaderSize];
    const ssize_t n = receive_from_root(g_sms.fd(), bytes, sizeof bytes);
    if (n <= 0)
        return;
    const auto header = quillon::decode_inbox_header({bytes, static_cast<size_t>(n)});
    if (!header)
        return;
    if (header->type == quillon::kInboxRecordType) {
        // The header's length is not trusted; the record is read whole up
        // to its limit.
        std::string record;
        std::string from;
        if (quillon::wait_readable(g_sms.fd(), kRecordWait) > 0 && receive_text_from_root(g_sms.fd(), record, &from)) {
            // The receipt lets dispatchd forget the record; without one it
            // hands the record over again later.
            if (handle_received_sms(record) != StoreResult::failed && !from.empty())
                g_sms.send_to(from, quillon::encode_inbox_receipt(quillon::inbox_record_key(record)), MSG_DONTWAIT);
        }
    } else if (header->type == quillon::kInboxDeliverySwitchType) {
        switch_nonpolling(header->value != 0);
    }
}

// "display m s" and "clear m" from the inbox page and its clearing action.
void handle_html_request()
{
    std::string request;
    if (!receive_text(g_html.fd(), request))
        return;
    if (request.rfind("display ", 0) == 0) {
        std::string arguments = request.substr(8);
        size_t space = arguments.find(' ');
        int m = clamp_to_int(quillon::leading_number(arguments.substr(0, space)));
        long long s = space == std::string::npos ? 0 : quillon::leading_number(arguments.substr(space + 1));
        std::string path = display_modem_inbox(m, s);
        std::string reply = std::to_string(last_count()) + " " + path;
        reply.push_back('\0');
        if (g_html.send_to(kHtmlReplySocket, reply) < 0)
            quillon::remove_file(path);
    } else if (request.rfind("clear ", 0) == 0) {
        std::string argument = request.substr(6);
        while (!argument.empty() && (argument.back() == '\n' || argument.back() == '\r' || argument.back() == ' '))
            argument.pop_back();
        long long m = 0;
        if (parse_whole_integer(argument, m))
            clear_modem_inbox(clamp_to_int(m));
    }
}

void handle_recvapi_socket()
{
    std::string request;
    if (!receive_text(g_recvapi.fd(), request))
        return;
    handle_recvapi_request(request, [](int status, std::string_view payload) {
        unsigned char header[8];
        quillon::put_be32s(header, status);
        quillon::put_be32s(header + 4, static_cast<int>(payload.size()));
        if (g_recvapi.send_to(kRecvApiReplySocket, std::string_view(reinterpret_cast<char*>(header), 8)) < 0)
            return false;
        return g_recvapi.send_to(kRecvApiReplySocket, payload) >= 0;
    });
}

void handle_courier_socket(int fd)
{
    std::string request;
    if (receive_text_from_root(fd, request))
        validate_req_from_courier(request);
}

void close_fixed_sockets()
{
    g_sms.close();
    g_html.close();
    g_recvapi.close();
}

void process_request()
{
    for (;;) {
        int courier = courier_socket_fd();
        if (courier >= 0)
            QUILLON_LIMITED_LOG(g_pass_log, VAULTD_DEBUG, "courier_fp>0");
        fd_set readable;
        FD_ZERO(&readable);
        int highest = -1;
        for (int fd : {g_sms.fd(), g_html.fd(), g_recvapi.fd(), courier}) {
            if (fd < 0)
                continue;
            FD_SET(fd, &readable);
            highest = std::max(highest, fd);
        }
        if (quillon::select_for(highest + 1, &readable, nullptr, nullptr, -1) < 0) {
            VAULTD_DEBUG("select failed: %s", std::strerror(errno));
            break;
        }
        if (FD_ISSET(g_sms.fd(), &readable))
            handle_inbox_sms_socket();
        if (FD_ISSET(g_html.fd(), &readable))
            handle_html_request();
        if (FD_ISSET(g_recvapi.fd(), &readable))
            handle_recvapi_socket();
        // The courier socket may have been closed by a switch in this pass.
        if (courier >= 0 && courier == courier_socket_fd() && FD_ISSET(courier, &readable))
            handle_courier_socket(courier);
    }
    close_fixed_sockets();
}

void close_databases()
{
    inbox_close();
    undelivered_table_close();
}

int run()
{
    open_vaultd_log();
    VAULTD_DEBUG("Vaultd starting.");

    if (!inbox_open())
        return 1;
    if (!undelivered_table_init()) {
        inbox_close();
        return 1;
    }

    // Received messages come from dispatchd only: nobody else may store one.
    if (!g_sms.open_private(kInboxSmsSocket) || !g_html.open(kHtmlSocket) || !quillon::open_socket_to_all(kHtmlSocket) ||
        !g_recvapi.open(kRecvApiSocket)) {
        VAULTD_DEBUG("Cannot create the sockets: %s", std::strerror(errno));
        close_fixed_sockets();
        close_databases();
        return 0;
    }

    // A missing file or key counts as on: only "disable" keeps delivery off.
    std::string status;
    if (!read_setting(kHttpServerConf, "status", status) || status != "disable") {
        set_nonpolling_active(true);
        if (!open_courier_socket()) {
            VAULTD_DEBUG("Cannot create the courier socket: %s", std::strerror(errno));
            close_fixed_sockets();
            close_databases();
            return 0;
        }
        VAULTD_DEBUG("Connected to Courier Socket.");
    }

    VAULTD_DEBUG("Calling process_request.");
    process_request();
    close_courier_socket();
    close_databases();
    return 0;
}

} // namespace
} // namespace vaultd

int main(int argc, char** argv)
{
    return quillon::run_daemon(argc, argv, "vaultd", [](int, char**) { return vaultd::run(); });
}
