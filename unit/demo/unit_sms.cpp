// unit-sms: a person's command-line client for a running unit. It sends SMS
// the way the unit's send form does and follows them through the queue and
// the modem, shows how the modem is doing, lists and edits the address book,
// groups and triggers, plays the network through the modem simulator,
// shows the inbox and the logs, and sets up the forwarding of received SMS.
// It runs inside the unit; "./demo COMMAND" outside enters the unit for it.
// Every refusal or failure reply ends with a non-zero exit status.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cm/cli_common_api.h"
#include "files.h"
#include "modemsim_client.h"
#include "parsing.h"
#include "program_info.h"
#include "signal_handlers.h"
#include "sms_client.h"
#include "sms_commands.h"
#include "sqlite_db.h"
#include "text_codec.h"
#include "unit_paths.h"

namespace unit_sms {

namespace {

constexpr const char* kInbox = quillon::kInboxDatabase;
// The forwarding settings are split over two files: this one holds the on/off status and the
// protocol, while kServerSlot holds the host, port, page and credentials. command_forward has to
// read and write each key in the right one.
constexpr const char* kServerConf = quillon::kHttpServerConf;
constexpr const char* kServerSlot = quillon::kHttpServerConf1;

// ---------------------------------------------------------------------------
// The commands and their help.

struct Command {
    // Compared whole and case-sensitively by find_command, so a name must be unique in kCommands.
    const char* name;
    // Gets the arguments after the command name, because main passes argc - 2 and argv + 2. For
    // "unit-sms store +15551234567 Hi" it sees argc 2 and argv[0] "+15551234567". Its return value
    // becomes the exit status of the process.
    int (*run)(int argc, char** argv);
    const char* summary;
    // Starts with the command's own syntax, because print_help puts "usage: " and the client name
    // directly before it, and ends with a newline, because nothing is added after it.
    const char* help;
};

// Shared by the list of commands and the help of "trigger" and "triggers". Both callers print a
// blank line before it and nothing after it, so the text carries its own final newline.
const char kTriggerMatching[] =
    "How an SMS fires a trigger: its word is the text before the first \":\" or\n"
    "\";\" (the whole text when it has neither). The word fires the trigger when\n"
    "it is the trigger word or its beginning, in any letter case: JOIN is fired\n"
    "by \"JOIN: add me\", \"join;\" or \"Jo\", but not by \"JOIN add me\" (the word\n"
    "is then the whole text) nor by \"JOINED: x\".\n";

// Declared ahead because kCommands needs its address, while its body looks commands up in
// kCommands.
int command_help(int argc, char** argv);

// Drives both dispatch and help: an entry added here can be run, is listed by print_overview in
// this order, and answers --help without further code.
const Command kCommands[] = {
    {"send", command_send, "send an SMS to numbers, contacts or groups",
     "send [--priority 1|2|3] [--wait] TO TEXT...\n"
     "  Sends TEXT through dispatchd, as the unit's send form does. TO is a\n"
     "  comma-separated list of:\n"
     "    +15551234567   a telephone number (it must hold digits)\n"
     "    name:NAME      the contacts of that name\n"
     "    group:GROUP    the members of a group\n"
     "    all            the whole address book\n"
     "    groups         the members of every group\n"
     "  Recipients that do not exist and empty texts are refused, and nothing is\n"
     "  sent. A text with characters beyond ASCII goes out as Unicode; over 160\n"
     "  characters, in numbered parts. --priority: 3 high, 2 normal (the\n"
     "  default), 1 low; a busy modem takes the most urgent waiting job first.\n"
     "  The job is said, and whether the modem took it at once or it waits in\n"
     "  the queue. --wait follows it to its end (a progress bar on a terminal)\n"
     "  and says how many SMS were sent and failed; the status is 0 only when\n"
     "  none failed.\n"},
    {"jobs", command_jobs, "the job in progress and the waiting jobs",
     "jobs\n"
     "  The job the modem is sending, with its recipients done and left and an\n"
     "  estimate of the time left, and the jobs waiting in the queue, the most\n"
     "  urgent and oldest first.\n"},
    {"cancel", command_cancel, "cancel waiting jobs",
     "cancel 1|2|3|low|normal|high|all\n"
     "  Cancels the jobs of that priority (or all) that wait in the queue. The\n"
     "  job the modem is sending goes on.\n"},
    {"status", command_status, "the modem, the queue and the inbox",
     "status\n"
     "  For each modem: whether modemd runs and the modem is ready, the SIM\n"
     "  status, the signal strength (0 to 31; 99 unknown), the SMS sent,\n"
     "  received and failed; the queue by priority; the inbox.\n"},
    {"contacts", command_contacts, "list the address book",
     "contacts [PREFIX]\n"
     "  The address book as a table (only the names beginning with PREFIX).\n"},
    {"contact", command_contact, "add, rename, edit or delete a contact",
     "contact add NAME NUMBER [DESCRIPTION...] [--twin]\n"
     "  Adds a contact. A name that exists already is refused (--twin adds a\n"
     "  second contact of that name anyway).\n"
     "contact rename NAME NEW-NAME [NUMBER]\n"
     "contact edit NAME [NUMBER] [--number NEW] [--description TEXT]\n"
     "contact delete NAME [NUMBER]\n"
     "  NUMBER chooses among contacts of the same name. Groups and the senders\n"
     "  of triggers follow a renamed, edited or deleted contact.\n"},
    {"groups", command_groups, "list the groups", "groups\n  Every group with its members.\n"},
    {"group", command_group, "show a group, or add, rename, delete, fill one",
     "group NAME                  the members of a group (group show NAME also)\n"
     "group add NAME [CONTACT...] makes a group, with these contacts\n"
     "group rename NAME NEW-NAME\n"
     "group delete NAME           the contacts stay in the address book\n"
     "group add-member GROUP CONTACT...\n"
     "group remove-member GROUP CONTACT...\n"
     "  Contacts are given by name (contact add makes them).\n"},
    {"triggers", command_triggers, "list the trigger words",
     "triggers\n"
     "  The broadcast triggers (a word that sends a text to groups) and the\n"
     "  action triggers (words that change the unit's lists).\n"},
    {"trigger", command_trigger, "add, edit, rename or delete a trigger",
     "trigger add WORD GROUP[,GROUP...] TEXT... [--priority N] [--senders NAME,...]\n"
     "  An SMS whose word is WORD sends TEXT to the groups, and a copy to the\n"
     "  sender. --senders: only these contacts may fire it (default: anyone).\n"
     "trigger edit WORD [--text TEXT] [--groups G,...] [--priority N] [--senders NAME,...|anyone]\n"
     "trigger rename WORD NEW-WORD\n"
     "trigger delete WORD\n"
     "trigger action ADDENTRY|ADDGROUP|ADDPRECONFSMS|DELENTRY|DELGROUP WORD [--authorised-only yes|no]\n"
     "  Sets the word of an action trigger.\n"},
    {"inbox", command_inbox, "the received SMS", "inbox\n  The SMS that vaultd stored, oldest first.\n"},
    {"logs", command_logs, "print or follow a log",
     "logs [-f] [NAME]\n"
     "  Prints a log once; -f follows it (Ctrl-C ends the view, not the unit).\n"
     "  NAME: sent, received, failed (the modem's SMS), live (its AT dialogue),\n"
     "  delivery, delivery-failed (forwarding to a server), system (the system\n"
     "  log), dispatchd, vaultd (the programs' output); activity (the default:\n"
     "  sent, received, failed and the deliveries) or all.\n"},
    {"forward", command_forward, "forward received SMS to a server",
     "forward                        the forwarding settings (never the password)\n"
     "forward URL [USER PASSWORD]    forward received SMS to a server:\n"
     "  http://HOST[:PORT][/PAGE]     an HTTP POST of XML, as courier sends it\n"
     "  tcp://HOST:PORT               the TCP form\n"
     "  USER and PASSWORD switch authentication on.\n"
     "forward off                    stop forwarding\n"},
    {"deliver", command_deliver, "the network delivers an SMS to the modem",
     "deliver FROM TEXT...\n  The simulated network delivers an SMS to the modem (+CMT).\n"},
    {"store", command_store, "the modem stores an SMS and announces it",
     "store FROM TEXT...\n  The simulated modem stores an SMS on its SIM and announces it (+CMTI).\n"},
    {"network", command_network, "what the network received from the modem",
     "network [--follow]\n  The SMS the simulated network received; --follow waits for more.\n"},
    {"admin", command_admin, "any administration command, raw",
     "admin COMMAND...\n"
     "  Sends one administration command to dispatchd and shows its reply (and\n"
     "  the response file when the reply names it), as the protocol has them.\n"},
    {"help", command_help, "this list, or the help of a command", "help [COMMAND]\n"},
};

// Returns a pointer into the static table, valid for the whole run and not to be freed, or nullptr
// for an unknown name. Abbreviations do not match: "stat" does not find "status".
const Command* find_command(const std::string& name)
{
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// The stream is a parameter because the same list serves as an answer on stdout when help is asked
// for, and as an error on stderr when main gets no command.
void print_overview(FILE* out)
{
    std::fprintf(out, "usage: %s COMMAND [ARGUMENTS]   (%s COMMAND --help for its details)\n\n",
                 client_name().c_str(), client_name().c_str());
    // Names are padded to ten columns; the longest now, "contacts" and "triggers", have eight. A
    // name over ten characters would push its summary out of line.
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n%s", kTriggerMatching);
}

void print_help(const Command& c)
{
    std::printf("usage: %s %s", client_name().c_str(), c.help);
    // The matching rules are appended for both the singular and the plural command, which have
    // separate table entries.
    if (std::strcmp(c.name, "trigger") == 0 || std::strcmp(c.name, "triggers") == 0)
        std::printf("\n%s", kTriggerMatching);
}

// With no argument prints the list of commands, otherwise the help of the command named by the
// first argument; further arguments are ignored.
int command_help(int argc, char** argv)
{
    if (argc == 0) {
        print_overview(stdout);
        return 0;
    }
    const Command* c = find_command(argv[0]);
    if (c == nullptr)
        return fail(std::string("unknown command '") + argv[0] + "' (" + client_name() + " help lists them)");
    print_help(*c);
    return 0;
}

// ---------------------------------------------------------------------------
// The network, through the modem simulator.

modemsim::SmsToModem incoming(const std::string& from, const std::string& text)
{
    modemsim::SmsToModem sms;
    sms.from = from;
    // ASCII text is handed over as it is and dcs keeps its default value. Other text takes the
    // UCS-2 branch.
    if (is_ascii(text)) {
        sms.text = text;
    } else {
        // In the GSM data coding scheme, 8 means UCS-2. The text then travels as hex digits in
        // ucs2_hex instead of text, four digits for a 16-bit unit, so "é" (U+00E9) takes four
        // digits.
        sms.dcs = 8;
        sms.ucs2_hex = modemsim::hex_encode(modemsim::utf8_to_ucs2(text));
    }
    return sms;
}

// Common body of command_deliver and command_store: argv[0] is the sender and the remaining words
// form the text. The flag chooses between handing the SMS straight to the modem and placing it in
// SIM storage first.
int deliver_or_store(int argc, char** argv, bool store)
{
    if (argc < 2)
        return usage_error(store ? "store FROM TEXT..." : "deliver FROM TEXT...");
    const modemsim::Client simulator;
    // Rejoins the words that the shell split, so the text needs no quotes. The range ends before
    // argv + argc, and the check above guarantees it holds at least one word.
    const auto sms = incoming(argv[0], joined(argv + 1, argv + argc));
    if (store) {
        // Index 0 is the failure result, so a stored SMS is reported with a nonzero index.
        const int index = simulator.store(sms);
        if (index == 0)
            return fail("the simulator did not store it (is its storage full?)");
        std::printf("Stored on the SIM at index %d and announced to the modem with +CMTI.\n", index);
    } else {
        if (!simulator.deliver(sms))
            return fail("the simulator did not take it");
        std::printf("Delivered to the modem with +CMT.\n");
    }
    std::printf("See it arrive with: %s inbox (or: %s logs received)\n", client_name().c_str(),
                client_name().c_str());
    return 0;
}

// Written by the signal handler and read by the loop in command_network. volatile sig_atomic_t is
// a type the language allows a handler to write, and volatile keeps the loop reading it afresh.
volatile sig_atomic_t stop_following = 0;

// Does nothing but set the flag, since printing or cleaning up is not allowed in a handler in
// general. The loop in command_network sees the flag at its next check.
void on_stop(int)
{
    stop_following = 1;
}

// What a log name stands for.
std::vector<std::string> log_files(const std::string& name)
{
    // Two of these names differ from their file names: "received" becomes recv and "failed"
    // becomes fail, so "received" gives /var/log/modem0_recv.log. "sent" and "live" are used
    // unchanged.
    if (name == "sent" || name == "received" || name == "failed" || name == "live") {
        const std::string kind = name == "received" ? "recv" : name == "failed" ? "fail" : name;
        return {"/var/log/modem0_" + kind + ".log"};
    }
    if (name == "delivery")
        return {"/var/log/recv_api_live.log"};
    if (name == "delivery-failed")
        return {"/var/log/recv_api_fail.log"};
    if (name == "system")
        return {"/var/log/system.log"};
    if (name == "dispatchd" || name == "vaultd")
        return {"/var/log/" + name + ".stderr"};
    if (name == "activity")
        return {"/var/log/modem0_sent.log", "/var/log/modem0_recv.log", "/var/log/modem0_fail.log",
                "/var/log/recv_api_live.log", "/var/log/recv_api_fail.log"};
    if (name == "all")
        return {"/var/log/system.log", "/var/log/dispatchd.stderr", "/var/log/vaultd.stderr"};
    // An empty list means an unknown name; command_logs turns it into a usage error.
    return {};
}

} // namespace

int command_deliver(int argc, char** argv)
{
    return deliver_or_store(argc, argv, false);
}

int command_store(int argc, char** argv)
{
    return deliver_or_store(argc, argv, true);
}

int command_network(int argc, char** argv)
{
    // Also accepts -f, as command_logs does. The argc test comes first, because argv[0] is no
    // argument of this command when argc is 0.
    const bool follow = argc > 0 && (std::strcmp(argv[0], "--follow") == 0 || std::strcmp(argv[0], "-f") == 0);
    if (argc > 1 || (argc == 1 && !follow))
        return usage_error("network [--follow]");
    const modemsim::Client simulator;
    // Asking for a ping first lets a simulator that does not answer end in an error and a failure
    // status, rather than in a list that merely looks empty.
    if (!simulator.request("ping", 2.0))
        return fail("no answer from the modem simulator");
    // Counts the messages already printed. simulator.sent() is asked for the whole list on each
    // pass, so printing resumes at this index: after three messages, a list of five prints entries
    // 3 and 4.
    std::size_t shown = 0;
    std::printf(" seq  the network received\n");
    // With SA_RESTART, many system calls interrupted by the signal resume instead of failing with
    // EINTR. Ctrl-C therefore does not cut a pass short; the loop ends at its condition and the
    // command returns 0.
    quillon::install_signal_handler(SIGINT, on_stop, SA_RESTART);
    quillon::install_signal_handler(SIGTERM, on_stop, SA_RESTART);
    // The body runs once before the condition is tested, so without --follow the list is printed a
    // single time.
    do {
        const auto sent = simulator.sent();
        for (; shown < sent.size(); ++shown) {
            const modemsim::NetworkMessage& m = sent[shown];
            // A message with dcs 8 holds UCS-2 as hex digits and has to be decoded for display;
            // other codings are printed with their bytes escaped.
            const std::string text = m.dcs == 8 ? ucs2_hex_to_utf8(m.text) : modemsim::escape_bytes(m.text);
            std::printf("%4d  to %-16s %s\n", m.seq, m.number.c_str(), text.c_str());
            // Stdout is usually block-buffered when it goes to a pipe or file; flushing after each
            // message lets a reader see it at once while --follow waits.
            std::fflush(stdout);
        }
        if (follow)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } while (follow && !stop_following);
    return 0;
}

int command_inbox(int argc, char** argv)
{
    if (argc > 0)
        return usage_error("inbox");
    quillon::Database db;
    // Opened read-only, so listing the inbox cannot change it, and a missing database is reported
    // instead of being created empty.
    if (!db.open(kInbox, 2000, SQLITE_OPEN_READONLY))
        return fail("the inbox is not there yet (is vaultd running?)");
    // Ordering by rowid gives the order of insertion. The reads below use column positions 0 to 6,
    // so changing this select list means changing those numbers too.
    quillon::Statement rows(
        db, "select modem_index, number, iDate, iTime, sms_txt, status, enc_type from inbox order by rowid");
    if (!rows.valid())
        return fail("cannot read the inbox: " + std::string(db.errmsg()));
    std::vector<std::vector<std::string>> table;
    while (rows.step() == SQLITE_ROW) {
        const auto column = [&](int i) { return std::string(rows.text(i).c_str()); };
        std::string text = column(4);
        // An enc_type of 2 or more marks text stored as UCS-2 hex. It is decoded before cut
        // shortens it; cutting the hex first would leave fewer characters and might split one.
        if (rows.int_column(6) >= 2)
            text = ucs2_hex_to_utf8(text);
        // modem_index counts from 0 but is shown from 1, so the first modem appears as 1. A status
        // of "1" is shown as read, any other value as unread.
        table.push_back({std::to_string(rows.int_column(0) + 1), column(1), column(2), column(3),
                         column(5) == "1" ? "yes" : "no", cut(text, 60)});
    }
    // An empty inbox prints no table header, just the "(0 messages)" line, and still counts as
    // success.
    if (!table.empty())
        print_table({"modem", "from", "date", "time", "read", "text"}, table);
    std::printf("(%zu message%s)\n", table.size(), table.size() == 1 ? "" : "s");
    return 0;
}

int command_logs(int argc, char** argv)
{
    bool follow = false;
    std::string name = "activity";
    int names = 0;
    // The follow option may stand before or after the name. Names are counted rather than refused
    // here, so "logs sent received" ends in the usage error below.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "-f") == 0 || std::strcmp(argv[i], "--follow") == 0) {
            follow = true;
        } else {
            name = argv[i];
            ++names;
        }
    }
    const auto files = log_files(name);
    if (names > 1 || files.empty())
        return usage_error("logs [-f] [sent|received|failed|live|delivery|delivery-failed|system|dispatchd|vaultd|"
                           "activity|all]");
    if (!follow) {
        for (const std::string& path : files) {
            std::string content;
            // The result is not checked: a log that does not exist yet prints as empty instead of
            // failing the command.
            quillon::read_file(path, content);
            // Several logs get headers in the style of tail; a single log is printed without one,
            // so its output holds the log text alone.
            if (files.size() > 1)
                std::printf("==> %s <==\n", path.c_str());
            std::fwrite(content.data(), 1, content.size(), stdout);
            // A log may end in the middle of a line. Completing it keeps the next header, or the
            // shell prompt, on a line of its own.
            if (!content.empty() && content.back() != '\n')
                std::printf("\n");
            // Comparing addresses finds the last file because path is a reference into files; with
            // a copy the test would hold for each file and add a trailing blank line.
            if (files.size() > 1 && &path != &files.back())
                std::printf("\n");
        }
        return 0;
    }
    // The logs appear with their first line; -F follows them from then on.
    for (const std::string& path : files)
        if (!quillon::file_exists(path))
            quillon::touch_file(path);
    // The array borrows pointers from the strings in files, which must stay alive and unchanged
    // until execvp has run.
    std::vector<const char*> args = {"tail", "-n", "20", "-F"};
    for (const std::string& path : files)
        args.push_back(path.c_str());
    // execvp finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    // On success tail replaces this process, so Ctrl-C ends tail itself and the shell gets its
    // exit status. The line after is reached only when tail could not be started.
    execvp("tail", const_cast<char* const*>(args.data()));
    return fail(std::string("cannot run tail: ") + std::strerror(errno));
}

int command_forward(int argc, char** argv)
{
    // Reads one setting as a string. A failed lookup gives an empty string, so callers cannot tell
    // a missing key from an empty value.
    auto value = [](const char* path, const char* key) {
        char out[128] = {};
        return quillon::get_config_value(path, key, out, sizeof out) == 0 ? std::string(out) : std::string();
    };
    if (argc == 0) {
        const bool on = value(kServerConf, "status") == "enable";
        // Any value but "0", a missing one included, is shown as http; the code below writes "1"
        // for http and "0" for tcp.
        const bool http = value(kServerConf, "protocol") != "0";
        const std::string host = value(kServerSlot, "hostname");
        const std::string port = value(kServerSlot, "port");
        std::printf("forwarding: %s\n", on ? "on" : "off");
        std::printf("server:     %s\n",
                    host.empty() ? "(none set)"
                                 : ((http ? "http://" : "tcp://") + host + ":" + (port.empty() ? "80" : port) +
                                    (http ? "/" + value(kServerSlot, "default-page") : ""))
                                       .c_str());
        const bool auth = value(kServerSlot, "authentication") == "1";
        std::printf("user:       %s\n", auth ? value(kServerSlot, "username").c_str() : "(no authentication)");
        // Says just whether a password is set, without printing it.
        std::printf("password:   %s\n", !auth ? "-" : value(kServerSlot, "password").empty() ? "(empty)" : "(set)");
        return 0;
    }
    static const char kUsage[] = "forward [URL [USER PASSWORD] | off]";
    if (argc == 1 && std::strcmp(argv[0], "off") == 0) {
        const Reply reply = admin("set-sms-http set-sms-status disable ");
        if (!reply.ok)
            return reply_failure("switching forwarding off", reply);
        std::printf("Forwarding is off: received SMS stay in the inbox.\n");
        return 0;
    }
    // The user name and password come together or not at all, so two arguments are refused.
    if (argc != 1 && argc != 3)
        return usage_error(kUsage);
    const std::string url = argv[0];
    const bool http = url.rfind("http://", 0) == 0;
    if (!http && url.rfind("tcp://", 0) != 0)
        return fail("refused: the URL must begin with http:// or tcp://");
    std::string rest = url.substr(http ? 7 : 6);
    std::string page;
    // The page is split off first, so that a colon within it is not taken for the port separator.
    // "example.com:8080/in/sms" leaves "example.com:8080" in rest and "in/sms" in page, without
    // the leading slash.
    const auto slash = rest.find('/');
    if (slash != std::string::npos) {
        page = rest.substr(slash + 1);
        rest.resize(slash);
    }
    // http falls back to port 80. For tcp the port stays empty, which the check below refuses, so
    // a tcp URL has to name one.
    std::string host = rest, port = http ? "80" : "";
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // The character list has no brackets or colons, so an IPv6 address such as [::1] is refused.
    const bool host_ok = !host.empty() && host.size() <= 99 && host.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") == std::string::npos;
    // strtol alone would read "80x" as 80; the digits check below refuses that. A number too long
    // for a long comes back as LONG_MAX and fails the upper limit.
    const long port_number = std::strtol(port.c_str(), nullptr, 10);
    if (!host_ok)
        return fail("refused: '" + host + "' is not a host name or address");
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port_number < 1 ||
        port_number > 65535)
        return fail(std::string("refused: ") + (http ? "the port" : "a tcp:// URL needs a port") +
                    " must be a number from 1 to 65535");
    if (!http && !page.empty())
        return fail("refused: a tcp:// URL has no page");
    // Without credentials both are empty and are written as such below, so a new URL given alone
    // also clears an earlier user name and password.
    const std::string user = argc == 3 ? argv[1] : "";
    const std::string password = argc == 3 ? argv[2] : "";
    if (user.size() > 99 || password.size() > 99 || page.size() > 512 ||
        (user + password + page).find('\n') != std::string::npos)
        return fail("refused: the user name and password hold at most 99 characters, on one line");
    // cli_set_value returns 1 on success, and && stops at the first write that does not.
    // Forwarding is then neither restarted nor switched on. The writes come before the admin
    // commands because courier reads its settings at its start.
    const bool written = quillon::cli_set_value(kServerConf, "protocol", http ? "1" : "0") == 1 &&
                         quillon::cli_set_value(kServerSlot, "hostname", host.c_str()) == 1 &&
                         quillon::cli_set_value(kServerSlot, "port", port.c_str()) == 1 &&
                         quillon::cli_set_value(kServerSlot, "default-page", page.c_str()) == 1 &&
                         quillon::cli_set_value(kServerSlot, "authentication", argc == 3 ? "1" : "0") == 1 &&
                         quillon::cli_set_value(kServerSlot, "username", user.c_str()) == 1 &&
                         quillon::cli_set_value(kServerSlot, "password", password.c_str()) == 1;
    if (!written)
        return fail("cannot write the forwarding settings in /var/config");
    // courier reads its settings when it starts: a running one is restarted.
    if (value(kServerConf, "status") == "enable") {
        // Switching off here and on below makes the restart. If this step fails, the command
        // returns before the second.
        const Reply off = admin("set-sms-http set-sms-status disable ");
        if (!off.ok)
            return reply_failure("restarting the forwarding", off);
    }
    // Sent whether or not forwarding was on before, so giving a URL also switches forwarding on.
    const Reply on = admin("set-sms-http set-sms-status enable ");
    if (!on.ok)
        return reply_failure("switching forwarding on", on);
    // Repeats the target as it was parsed, with the default port filled in. The slash before the
    // page is left out for tcp, and the user is named but the password is not.
    std::printf("Forwarding received SMS to %s://%s:%s%s%s%s.\n", http ? "http" : "tcp", host.c_str(), port.c_str(),
                http ? "/" : "", page.c_str(), argc == 3 ? (" as " + user).c_str() : "");
    return 0;
}

int command_admin(int argc, char** argv)
{
    if (argc < 1)
        return usage_error("admin COMMAND...");
    const std::string command = joined(argv, argv + argc);
    const Reply reply = admin(command);
    // No answer at all is told apart from a refusal: a refusal is an answer, so its text is
    // printed and the status is 1.
    if (!reply.answered)
        return fail("no reply from dispatchd on port 20205 (is the unit running?)");
    std::printf("%s\n", reply.text.empty() ? "(empty reply)" : reply.text.c_str());
    // For a long reply the text is just the path of a file that holds the content. The path is
    // printed first, as received, then the file; if it cannot be read, the path stands alone.
    if (reply.text == "/var/run/RESPONSE_FILE") {
        std::string content;
        if (quillon::read_file(reply.text, content))
            std::fwrite(content.data(), 1, content.size(), stdout);
    }
    return reply.ok ? 0 : 1;
}

} // namespace unit_sms

int main(int argc, char** argv)
{
    using namespace unit_sms;
    // A missing command is a usage error: the list goes to stderr with status 2, while --help
    // prints the same list to stdout with status 0.
    if (argc < 2) {
        print_overview(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        print_overview(stdout);
        return 0;
    }
    // Has to come before the command lookup, which would refuse the options answered here as
    // unknown commands. --help and -h are already handled above, so they show the list of
    // commands.
    if (quillon::answer_help_or_version(argc, argv, "unit-sms", ""))
        return 0;
    const Command* command = find_command(name);
    if (command == nullptr) {
        std::fprintf(stderr, "unit-sms: unknown command '%s' (%s help lists the commands)\n", name.c_str(),
                     client_name().c_str());
        return 2;
    }
    // Tested before the command runs, so that asking for help on "send" or "cancel" prints the
    // help and carries nothing out.
    if (wants_help(argc - 2, argv + 2)) {
        print_help(*command);
        return 0;
    }
    return command->run(argc - 2, argv + 2);
}
