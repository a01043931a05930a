// What every command of unit-sms shares: the administration protocol towards
// dispatchd on UDP 20205 (with the reply judged as success or failure), the
// lists it hands back in the response file, the address book, groups and
// trigger lists read through it, and the small files the programs keep
// about jobs and the modem.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace unit_sms {

// ---------------------------------------------------------------------------
// Output and failures.

// "unit-sms: MESSAGE" on the error stream; gives 1 (the exit status).
int fail(const std::string& message);
// The usage line of a command as a failure (exit status 2).
int usage_error(const std::string& usage);
// How the person calls this client: "./demo" from outside the unit.
std::string client_name();
// True when `arg` asks for the command's help.
bool wants_help(int argc, char** argv);

std::string joined(char** begin, char** end, const char* separator = " ");
// "a, b, c"; "-" for none.
std::string joined_items(const std::vector<std::string>& items);
bool is_ascii(const std::string& text);
// Texts the unit keeps as four hexadecimal digits a UCS-2 character, back to
// UTF-8 for the screen; anything else as it is.
std::string ucs2_hex_to_utf8(const std::string& hex);
// A text for the screen cut to `width` characters (UTF-8 aware), "..." at a cut.
std::string cut(const std::string& text, std::size_t width);
// Pads (UTF-8 aware) to `width` columns.
std::string pad(const std::string& text, std::size_t width);
// A table: a heading row, a rule, then the rows, each column as wide as its
// widest cell (the last column is not padded).
void print_table(const std::vector<std::string>& heading, const std::vector<std::vector<std::string>>& rows);
// A telephone number as the unit takes it: a leading "+", digits and the
// usual punctuation, and at least one digit.
bool is_phone_number(const std::string& text);
// Fields of our own commands must not hold the protocol's separators.
bool has_separator(const std::string& field);

// ---------------------------------------------------------------------------
// The administration protocol.

// The reply of dispatchd, or nothing after a time-out.
std::optional<std::string> admin_request(const std::string& request, double seconds = 30);

struct Reply {
    bool answered = false; // false: no reply within the time-out
    bool ok = false;       // not a failure reply
    std::string text;
};
// A failure reply: "ERROR..." (but "ERROR: SUCCESS", the success of a
// trigger edit), "Invalid String to Parse", or none at all.
bool is_failure_reply(const std::string& reply);
Reply admin(const std::string& request);
// The failure of a reply said in words, for `what` ("adding the contact").
int reply_failure(const std::string& what, const Reply& reply);

// One record of a list in the response file: its "^|^"-ended fields.
using Fields = std::vector<std::string>;
struct RecordList {
    std::vector<Fields> records;
    int max_elements = -1; // from the "MAX_ELEMENTS=" trailer, -1 when none
};
// Length-prefixed records, one after the other (the response file and the
// trigger list files share the form).
RecordList parse_records(const std::string& content);
// The fields of one "^|^"-ended text.
Fields split_fields(const std::string& text, const std::string& separator = "^|^");

// ---------------------------------------------------------------------------
// What the unit holds.

struct Contact {
    std::string name, number, description;
};
// Every address-book entry, in the book's order; nothing when dispatchd does
// not answer.
std::optional<std::vector<Contact>> all_contacts();
// The entries named `name`, letter case aside (searched by prefix, then picked).
std::optional<std::vector<Contact>> contacts_named(const std::string& name);
// The group names; nothing when dispatchd does not answer.
std::optional<std::vector<std::string>> all_groups();
// The members of a group; nothing when there is no such group (or no answer).
std::optional<std::vector<Contact>> group_members(const std::string& group, bool& answered);

struct BroadcastTrigger {
    int position = 0; // 1-based, as the edit and delete commands count
    int encoding = 0;
    int priority = 2;
    std::string word, text; // as stored (hexadecimal for encoding 2 and above)
    std::vector<std::string> groups;
    std::string authenticate;
    std::vector<std::string> senders; // name and number items, alternating
};
std::optional<std::vector<BroadcastTrigger>> broadcast_triggers();
struct ActionTrigger {
    int encoding = 0;
    std::string word, action, authenticate;
};
std::optional<std::vector<ActionTrigger>> action_triggers();
// The items of a "]|["-list field; "[null]" is the empty list.
std::vector<std::string> list_items(const std::string& field);
std::string list_field(const std::vector<std::string>& items);

// The job queue's counters: waiting in total, priority 1, 2, 3, reported to
// the peer, handed to modemd.
std::vector<long> job_stats();

struct JobInProgress {
    std::string path;
    long recipients = 0, done = 0;
    double seconds_running = 0;
};
// The job modemd is working through, from its unfinished-jobs and position
// files and the job file itself.
std::optional<JobInProgress> job_in_progress();
// The job paths modemd holds, in order.
std::vector<std::string> unfinished_jobs();

} // namespace unit_sms
