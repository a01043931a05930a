// unit-sms: a person's command-line client for a running unit. It sends SMS
// the way the unit's send form does (a request file, then "send-sms" and its
// path to dispatchd on UDP 20205), plays the network through the modem
// simulator (an SMS delivered to the modem, or stored on its SIM), shows what
// the network received and what the inbox holds, edits the address book and
// triggers through administration commands, and follows the activity logs.
// It runs inside the unit; "./demo COMMAND" outside enters the unit for it.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "modemsim_client.h"
#include "sockets.h"
#include "text_codec.h"

namespace {

constexpr std::uint16_t kAdminPort = 20205;
constexpr const char* kResponseFile = "/var/run/RESPONSE_FILE";
constexpr const char* kInbox = "/var/Inbox/Inbox.db";

const char kUsage[] =
    "usage: unit-sms COMMAND [ARGUMENTS]\n"
    "\n"
    "sending (through dispatchd, as the unit's send form does):\n"
    "  send [--priority 1|2|3] TO TEXT...\n"
    "        TO is a comma-separated list of numbers, name:NAME (address-book\n"
    "        entries of that name), group:GROUP, all (the whole address book)\n"
    "        and groups (the members of every group). A text with characters\n"
    "        beyond ASCII goes out as Unicode; over 160 characters, in parts.\n"
    "\n"
    "playing the network (through the modem simulator):\n"
    "  deliver FROM TEXT...   the network delivers an SMS to the modem\n"
    "  store FROM TEXT...     the modem stores an SMS on its SIM and announces it\n"
    "  network [--follow]     the SMS the network received from the modem\n"
    "\n"
    "looking around:\n"
    "  inbox                  the received SMS in the inbox\n"
    "  logs [activity|live|all]  follow the logs (activity: sent, received and\n"
    "                         failed SMS and deliveries; live: the modem's AT\n"
    "                         dialogue; all: everything, the programs' output too)\n"
    "\n"
    "setting up:\n"
    "  contact NAME NUMBER    add an address-book entry\n"
    "  group GROUP NAME NUMBER  put an entry (added when new) into a group\n"
    "  trigger WORD GROUP TEXT...  an SMS starting with WORD broadcasts TEXT to GROUP\n"
    "  admin COMMAND...       any administration command; shows the reply\n";

// ---------------------------------------------------------------------------
// The administration protocol: a 6-byte length datagram, then the request,
// both from one socket; one reply datagram back to it.

std::optional<std::string> admin_request(const std::string& request, double seconds = 30)
{
    quillon::UdpDatagram socket;
    if (!socket.open())
        return std::nullopt;
    std::string length(6, '\0');
    const std::string digits = std::to_string(request.size());
    std::memcpy(length.data(), digits.data(), std::min<std::size_t>(digits.size(), 6));
    if (socket.send_to(kAdminPort, length) < 0 || socket.send_to(kAdminPort, request) < 0)
        return std::nullopt;
    pollfd ready{socket.fd(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(seconds * 1000)) <= 0)
        return std::nullopt;
    std::vector<char> buffer(65536);
    const ssize_t n = socket.receive(buffer.data(), buffer.size());
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// How the person calls this client: "./demo" from outside the unit.
std::string client_name()
{
    const char* name = std::getenv("DEMO_CLIENT");
    return name != nullptr && *name != '\0' ? name : "unit-sms";
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "unit-sms: %s\n", message.c_str());
    return 1;
}

std::string joined(char** begin, char** end)
{
    std::string text;
    for (char** word = begin; word < end; ++word) {
        if (word != begin)
            text += ' ';
        text += *word;
    }
    return text;
}

bool is_ascii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// UCS-2 as four hexadecimal digits a character (the unit's Unicode texts)
// back to UTF-8 for the screen; anything else is shown as it is.
std::string ucs2_hex_to_utf8(const std::string& hex)
{
    const auto octets = modemsim::hex_decode(hex);
    if (!octets || octets->size() % 2 != 0)
        return hex;
    std::string out;
    for (std::size_t i = 0; i < octets->size(); i += 2) {
        const unsigned code = (static_cast<unsigned char>((*octets)[i]) << 8) | static_cast<unsigned char>((*octets)[i + 1]);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Shows a reply of dispatchd, and the response file when the reply names it.
void show_reply(const std::string& reply)
{
    std::printf("%s\n", reply.empty() ? "(empty reply)" : reply.c_str());
    if (reply == kResponseFile) {
        std::string content;
        if (quillon::read_file(kResponseFile, content))
            std::fwrite(content.data(), 1, content.size(), stdout);
    }
}

// ---------------------------------------------------------------------------
// Commands.

// The recipient sections of the request's text form from "TO".
struct Recipients {
    std::string numbers, names, groups;
};

std::optional<Recipients> parse_recipients(const std::string& to)
{
    Recipients r;
    std::size_t start = 0;
    while (start <= to.size()) {
        std::size_t comma = to.find(',', start);
        if (comma == std::string::npos)
            comma = to.size();
        const std::string item = to.substr(start, comma - start);
        start = comma + 1;
        if (item.empty())
            continue;
        if (item.find("^|^") != std::string::npos)
            return std::nullopt;
        if (item == "all")
            r.numbers = "__ALL__";
        else if (item == "groups")
            r.groups = "__GALL__";
        else if (item.rfind("name:", 0) == 0)
            r.names += "0^|^" + item.substr(5) + "^|^";
        else if (item.rfind("group:", 0) == 0)
            r.groups += item.substr(6) + "^|^";
        else if (r.numbers != "__ALL__")
            r.numbers += item + "^|^";
    }
    if (r.numbers.empty() && r.names.empty() && r.groups.empty())
        return std::nullopt;
    return r;
}

int command_send(int argc, char** argv)
{
    int priority = 2;
    int i = 0;
    if (i + 1 < argc && std::strcmp(argv[i], "--priority") == 0) {
        priority = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (priority < 1 || priority > 3 || argc - i < 2)
        return fail("usage: send [--priority 1|2|3] TO TEXT...");
    const auto recipients = parse_recipients(argv[i]);
    if (!recipients)
        return fail("no recipient in '" + std::string(argv[i]) + "'");
    std::string text = joined(argv + i + 1, argv + argc);
    int encoding = 0;
    if (!is_ascii(text)) {
        text = modemsim::hex_encode(modemsim::utf8_to_ucs2(text));
        encoding = 2;
    }
    const std::string request = std::string("demo)|(") + std::to_string(encoding) + ")|(" +
                                std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" +
                                std::to_string(recipients->numbers.size()) + ":" + recipients->numbers +
                                ")|(NAME:" + std::to_string(recipients->names.size()) + ":" + recipients->names +
                                ")|(GROUP:" + std::to_string(recipients->groups.size()) + ":" + recipients->groups;
    // dispatchd reads no more of a request file than this.
    if (request.size() > 5300)
        return fail("the request is longer than the 5300 bytes dispatchd reads; put the numbers in a group");
    // The name carries the modem index (0) and the priority after "-" signs.
    const std::string path = "/var/tmp/demo" + std::to_string(getpid()) + "_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) +
                             "-0-" + std::to_string(priority);
    if (!quillon::write_file(path, request))
        return fail("cannot write the request file " + path);
    const auto reply = admin_request("send-sms " + path);
    if (!reply)
        return fail("no reply from dispatchd on port 20205");
    if (reply->empty())
        std::printf("Handed to the modem at once (request %s).\n", path.c_str());
    else if (*reply == "OK")
        std::printf("Queued: the modem is busy; it goes out when the modem asks for its next job.\n");
    else
        std::printf("dispatchd replied: %s\n", reply->c_str());
    std::printf("Watch it reach the network with: %s network --follow\n", client_name().c_str());
    return 0;
}

modemsim::SmsToModem incoming(const std::string& from, const std::string& text)
{
    modemsim::SmsToModem sms;
    sms.from = from;
    if (is_ascii(text)) {
        sms.text = text;
    } else {
        sms.dcs = 8;
        sms.ucs2_hex = modemsim::hex_encode(modemsim::utf8_to_ucs2(text));
    }
    return sms;
}

int command_deliver(int argc, char** argv, bool store)
{
    if (argc < 2)
        return fail(std::string("usage: ") + (store ? "store" : "deliver") + " FROM TEXT...");
    const modemsim::Client simulator;
    const auto sms = incoming(argv[0], joined(argv + 1, argv + argc));
    if (store) {
        const int index = simulator.store(sms);
        if (index == 0)
            return fail("the simulator did not store it (is its storage full?)");
        std::printf("Stored on the SIM at index %d and announced to the modem with +CMTI.\n", index);
    } else {
        if (!simulator.deliver(sms))
            return fail("the simulator did not take it");
        std::printf("Delivered to the modem with +CMT.\n");
    }
    std::printf("See it arrive with: %s inbox (or: %s logs)\n", client_name().c_str(), client_name().c_str());
    return 0;
}

void print_network_message(const modemsim::NetworkMessage& m)
{
    const std::string text = m.dcs == 8 ? ucs2_hex_to_utf8(m.text) : modemsim::escape_bytes(m.text);
    std::printf("%4d  to %-16s %s\n", m.seq, m.number.c_str(), text.c_str());
    std::fflush(stdout);
}

volatile sig_atomic_t stop_following = 0;

void on_stop(int)
{
    stop_following = 1;
}

int command_network(int argc, char** argv)
{
    const bool follow = argc > 0 && (std::strcmp(argv[0], "--follow") == 0 || std::strcmp(argv[0], "-f") == 0);
    const modemsim::Client simulator;
    if (!simulator.request("ping", 2.0))
        return fail("no answer from the modem simulator");
    std::size_t shown = 0;
    std::printf(" seq  the network received\n");
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
    do {
        const auto sent = simulator.sent();
        for (; shown < sent.size(); ++shown)
            print_network_message(sent[shown]);
        if (follow)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } while (follow && !stop_following);
    return 0;
}

int command_inbox()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kInbox, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return fail("the inbox is not there yet (is vaultd running?)");
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* rows = nullptr;
    const char* sql = "select modem_index, number, iDate, iTime, sms_txt, status, enc_type from inbox order by rowid";
    if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return fail("cannot read the inbox: " + error);
    }
    int count = 0;
    std::printf("modem  from             date      time      read  text\n");
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const auto column = [&](int i) {
            const unsigned char* value = sqlite3_column_text(rows, i);
            return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
        };
        std::string text = column(4);
        if (sqlite3_column_int(rows, 6) >= 2)
            text = ucs2_hex_to_utf8(text);
        std::printf("%-6s %-16s %-9s %-9s %-5s %s\n", column(0).c_str(), column(1).c_str(), column(2).c_str(),
                    column(3).c_str(), column(5) == "1" ? "yes" : "no", text.c_str());
        ++count;
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    std::printf("(%d message%s)\n", count, count == 1 ? "" : "s");
    return 0;
}

int command_logs(int argc, char** argv)
{
    const std::string which = argc > 0 ? argv[0] : "activity";
    std::vector<std::string> files;
    if (which == "activity") {
        files = {"/var/log/modem0_sent.log", "/var/log/modem0_recv.log", "/var/log/modem0_fail.log",
                 "/var/log/recv_api_live.log", "/var/log/recv_api_fail.log"};
    } else if (which == "live") {
        files = {"/var/log/modem0_live.log"};
    } else if (which == "all") {
        files = {"/var/log/system.log", "/var/log/dispatchd.stderr", "/var/log/vaultd.stderr"};
    } else {
        return fail("logs: activity, live or all");
    }
    // The logs appear with their first line; -F follows them from then on.
    for (const std::string& path : files)
        if (!quillon::file_exists(path))
            quillon::touch_file(path);
    std::vector<const char*> args = {"tail", "-n", "20", "-F"};
    for (const std::string& path : files)
        args.push_back(path.c_str());
    args.push_back(nullptr);
    execvp("tail", const_cast<char* const*>(args.data()));
    return fail(std::string("cannot run tail: ") + std::strerror(errno));
}

int command_admin(const std::string& command)
{
    const auto reply = admin_request(command);
    if (!reply)
        return fail("no reply from dispatchd on port 20205");
    show_reply(*reply);
    return 0;
}

bool has_separator(const std::vector<std::string>& fields)
{
    for (const auto& field : fields)
        if (field.find("^|^") != std::string::npos || field.find("]|[") != std::string::npos)
            return true;
    return false;
}

int command_contact(int argc, char** argv)
{
    if (argc != 2 || has_separator({argv[0], argv[1]}))
        return fail("usage: contact NAME NUMBER");
    return command_admin(std::string("add-sms phone_book ") + argv[0] + "^|^" + argv[1] + "^|^^|^");
}

int command_group(int argc, char** argv)
{
    if (argc != 3 || has_separator({argv[0], argv[1], argv[2]}))
        return fail("usage: group GROUP NAME NUMBER");
    const std::string pair = std::string(argv[1]) + "^|^" + argv[2] + "^|^";
    // The entry may exist already; then only the group changes.
    admin_request("add-sms phone_book " + pair + "^|^");
    const auto added = admin_request(std::string("add-sms group ") + argv[0] + "^|^" + pair);
    if (added && *added == "SUCCESS") {
        show_reply(*added);
        return 0;
    }
    // No such group yet: create it with the entry.
    return command_admin(std::string("add-sms groups ") + argv[0] + "^|^" + pair);
}

int command_trigger(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: trigger WORD GROUP TEXT...");
    const std::string text = joined(argv + 2, argv + argc);
    if (has_separator({argv[0], argv[1], text}) || !is_ascii(text))
        return fail("trigger: plain ASCII without separators, please");
    // Encoding 0, priority 2, the group list, no sender check.
    return command_admin(std::string("add-sms trigger sms enc=0^|^2^|^") + argv[0] + "^|^" + text + "^|^" + argv[1] +
                         "]|[^|^NO^|^[null]]|[^|^");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    const int rest = argc - 2;
    char** args = argv + 2;
    if (command == "send")
        return command_send(rest, args);
    if (command == "deliver")
        return command_deliver(rest, args, false);
    if (command == "store")
        return command_deliver(rest, args, true);
    if (command == "network")
        return command_network(rest, args);
    if (command == "inbox")
        return command_inbox();
    if (command == "logs")
        return command_logs(rest, args);
    if (command == "contact")
        return command_contact(rest, args);
    if (command == "group")
        return command_group(rest, args);
    if (command == "trigger")
        return command_trigger(rest, args);
    if (command == "admin") {
        if (rest < 1)
            return fail("usage: admin COMMAND...");
        return command_admin(joined(args, args + rest));
    }
    std::fputs(kUsage, stderr);
    return 2;
}
