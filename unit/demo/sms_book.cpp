// The address book, groups and triggers for a person: readable tables of
// what the unit holds, and adding, renaming, editing and deleting through
// the administration commands, each checked first against what exists, so
// that a reply of dispatchd that would say nothing useful ("SUCCESS" for a
// group that is not there) never stands for the result.
#include "sms_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sms_client.h"
#include "text_codec.h"

namespace unit_sms {

namespace {

// Runs the commands that show and change contacts, groups and triggers, with argv[0] as the first
// word after the command's name. The listing commands fetch a whole list and print it as a table.
// The changing commands read their arguments, check the fields, look up the names on the unit, and
// then join the fields with "^|^" into one command for admin(). The helpers report a failure
// through an error string and an empty or false result, and the command turns that into its exit
// value with fail(). Changes are built from the entry as the unit stores it, so a lookup has to
// come before the command.
constexpr const char* kNoReply = "no reply from dispatchd on port 20205 (is the unit running?)";
// Used for contact names, telephone numbers and group names alike. Both limits are compared with
// std::string::size(), so they count bytes: "Grüße" takes seven in UTF-8.
constexpr std::size_t kMaxName = 49;
constexpr std::size_t kMaxDescription = 199;

// The one contact `name` (with `number` when several share the name).
std::optional<Contact> resolve_contact(const std::string& name, const std::string& number, std::string& error)
{
    // An empty optional means that dispatchd did not answer; an empty list means that it did and
    // knows no such contact. The two need different messages.
    const auto found = contacts_named(name);
    if (!found) {
        error = kNoReply;
        return std::nullopt;
    }
    // Without a number each contact of that name stays in, and the count then decides whether the
    // name is clear enough.
    std::vector<Contact> matching;
    for (const Contact& c : *found)
        if (number.empty() || c.number == number)
            matching.push_back(c);
    if (matching.empty()) {
        error = number.empty() ? "no contact is named '" + name + "'"
                               : "no contact '" + name + "' has the number " + number;
        return std::nullopt;
    }
    // The first of several is never picked silently, since the caller may be about to delete or
    // change it. The message lists the numbers, so that the person can repeat the command with one
    // of them.
    if (matching.size() > 1) {
        std::vector<std::string> numbers;
        for (const Contact& c : matching)
            numbers.push_back(c.number);
        error = std::to_string(matching.size()) + " contacts are named '" + name + "' (" + joined_items(numbers) +
                "); give the number too";
        return std::nullopt;
    }
    // Callers go on with the name and number of this stored entry, not with what the person typed.
    return matching.front();
}

// A field of ours: no protocol separator, within the stores' limit.
bool field_ok(const std::string& field, std::size_t limit, const std::string& what, std::string& error)
{
    // Fields are joined into one line with these marks, so a mark inside a field would split it in
    // two and shift those after it.
    if (has_separator(field)) {
        error = what + " must not hold ^|^, ]|[ or )|(";
        return false;
    }
    if (field.size() > limit) {
        error = what + " is longer than " + std::to_string(limit) + " characters";
        return false;
    }
    return true;
}

// group_members() gives nothing both when dispatchd is silent and when the group does not exist;
// `answered` tells the two apart. A group without members is an empty list and so counts as found,
// which lets callers use the result as a test for existence.
std::optional<std::vector<Contact>> members_or_error(const std::string& group, std::string& error)
{
    bool answered = false;
    auto members = group_members(group, answered);
    if (!answered)
        error = kNoReply;
    else if (!members)
        error = "there is no group '" + group + "' (" + client_name() + " groups lists them)";
    return members;
}

// A text in the form the trigger commands take for its encoding: ASCII as
// it is (encoding 0), anything else as ";"-separated hexadecimal UTF-16
// units (encoding 2), which the unit stores as four digits a unit.
std::string trigger_input(const std::string& utf8, int encoding)
{
    if (encoding < 2)
        return utf8;
    const std::string ucs2 = modemsim::utf8_to_ucs2(utf8);
    std::string out;
    // The longest piece is a ";", four hexadecimal digits and the closing zero: six bytes.
    char unit[8];
    // Takes two bytes at a time, the high one first. "aé" is 0061 00E9 and becomes "61;e9": the
    // ";" stands between units, and leading zeros are left out. The casts to unsigned char keep
    // bytes from 0x80 up from turning negative before the shift.
    for (std::size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        std::snprintf(unit, sizeof unit, "%s%x", out.empty() ? "" : ";",
                      (static_cast<unsigned char>(ucs2[i]) << 8) | static_cast<unsigned char>(ucs2[i + 1]));
        out += unit;
    }
    return out;
}

// Turns a stored word or text back into UTF-8. It reads the stored four-digit form, not the ";"
// form that trigger_input() makes, so the two are not each other's inverse.
std::string shown_text(const std::string& stored, int encoding)
{
    return encoding >= 2 ? ucs2_hex_to_utf8(stored) : stored;
}

// The trigger whose word is `word` (letter case aside).
std::optional<BroadcastTrigger> find_trigger(const std::string& word, std::string& error)
{
    const auto triggers = broadcast_triggers();
    if (!triggers) {
        error = kNoReply;
        return std::nullopt;
    }
    // Words are compared as shown, so a word stored as hexadecimal is found by the text the person
    // types. The first match is returned, with its position and encoding for the commands that
    // change it.
    for (const BroadcastTrigger& t : *triggers)
        if (strcasecmp(shown_text(t.word, t.encoding).c_str(), word.c_str()) == 0)
            return t;
    error = "there is no trigger '" + word + "' (" + client_name() + " triggers lists them)";
    return std::nullopt;
}

// `senders` is a flat list in which names and numbers take turns: "Ann", "+1555", "Bob", "+1666"
// gives "Ann +1555" and "Bob +1666". The step of two relies on that order, which
// apply_trigger_options() keeps.
std::vector<std::string> sender_names(const BroadcastTrigger& t)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < t.senders.size(); i += 2)
        names.push_back(t.senders[i] + " " + t.senders[i + 1]);
    return names;
}

// What a trigger word must be: the first word of an SMS ends at ":" or ";".
bool trigger_word_ok(const std::string& word, std::string& error)
{
    // A word with one of these marks could never fire, because the first word of an SMS is cut off
    // before the mark.
    if (word.empty() || word.find_first_of(":;") != std::string::npos) {
        error = "a trigger word cannot be empty or hold ':' or ';' (an SMS's first word ends there)";
        return false;
    }
    return field_ok(word, 160, "the trigger word", error);
}

// The record text of a broadcast trigger for "add-sms" and "edit-sms".
std::string trigger_record(const BroadcastTrigger& t, const std::string& word, const std::string& text)
{
    // `word` and `text` are passed as UTF-8 beside `t`, whose own copies may be in stored form;
    // encoding those again would spoil them. The encoding in `t` must be final before this call,
    // as it is written into the record and also decides how both strings are converted. The YES or
    // NO follows from the sender list, so the two cannot disagree.
    return "enc=" + std::to_string(t.encoding) + "^|^" + std::to_string(t.priority) + "^|^" +
           trigger_input(word, t.encoding) + "^|^" + trigger_input(text, t.encoding) + "^|^" + list_field(t.groups) +
           "^|^" + (t.senders.empty() ? "NO" : "YES") + "^|^" + list_field(t.senders) + "^|^";
}

// Options of "trigger add" and "trigger edit".
struct TriggerOptions {
    // An empty optional means that the option was not given and the trigger keeps what it has.
    std::optional<int> priority;
    // For the senders, an empty list is not the same as no list: it comes from "anyone" and lifts
    // the restriction.
    std::optional<std::vector<std::string>> groups, senders;
    std::optional<std::string> text;
};

// Reads "--priority N", "--groups A,B", "--senders NAME,NAME|anyone" and
// "--text TEXT" from argv[from...]; the rest stays in `rest`.
bool read_trigger_options(int argc, char** argv, int from, TriggerOptions& o, std::vector<std::string>& rest,
                          std::string& error)
{
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        // An option at the very end has no value; it then matches none of the named cases and is
        // reported as an unknown option.
        const bool has_value = i + 1 < argc;
        if (a == "--priority" && has_value) {
            const std::string v = argv[++i];
            // Comparing whole strings refuses "2x" and "02", which atoi() alone would take.
            if (v != "1" && v != "2" && v != "3") {
                error = "--priority takes 1 (low), 2 (normal) or 3 (high)";
                return false;
            }
            o.priority = std::atoi(v.c_str());
        } else if (a == "--groups" && has_value) {
            // The added "," ends the last name too, so that "A,B" is split as "A,B,". Empty names
            // are passed over later, in apply_trigger_options().
            o.groups = split_fields(std::string(argv[++i]) + ",", ",");
        } else if (a == "--senders" && has_value) {
            const std::string v = argv[++i];
            o.senders = v == "anyone" ? std::vector<std::string>{} : split_fields(v + ",", ",");
        } else if (a == "--text" && has_value) {
            // The value is taken as it is, so a text that begins with "--" can be given here but
            // not among the plain words.
            o.text = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            rest.push_back(a);
        }
    }
    return true;
}

// Checks the groups and turns sender names into the list's name and number items.
bool apply_trigger_options(const TriggerOptions& o, BroadcastTrigger& t, std::string& error)
{
    // Changes `t` in place, one option after another. After a false result it may be half changed,
    // and the callers then give up without sending it.
    if (o.priority)
        t.priority = *o.priority;
    if (o.groups) {
        t.groups.clear();
        for (const std::string& g : *o.groups) {
            if (g.empty())
                continue;
            // Checked for existence alone; the member list is not used.
            if (!members_or_error(g, error))
                return false;
            t.groups.push_back(g);
        }
        // Reached when the list held nothing but commas or empty names.
        if (t.groups.empty()) {
            error = "a trigger needs at least one group to broadcast to";
            return false;
        }
    }
    if (o.senders) {
        t.senders.clear();
        for (const std::string& name : *o.senders) {
            if (name.empty())
                continue;
            // A sender is given by name with no place for a number, so a name shared by several
            // contacts is refused here.
            const auto c = resolve_contact(name, "", error);
            if (!c)
                return false;
            // Name first, then number: sender_names() reads the list in these pairs.
            t.senders.push_back(c->name);
            t.senders.push_back(c->number);
        }
    }
    return true;
}

// Action codes with the words that explain them. The triggers table looks up its last column here,
// and "trigger action" accepts no code that is missing from the list, so a new action needs a line
// here.
const char* kActionCodes[][2] = {
    {"ADDENTRY", "adds the sender (or NAME:NUMBER) to the address book"},
    {"ADDGROUP", "puts NAME:NUMBER into a group (GROUP:NAME:NUMBER), creating it"},
    {"ADDPRECONFSMS", "adds a pre-configured message"},
    {"DELENTRY", "deletes an entry (NAME:NUMBER, :NUMBER, NAME, or the sender's own)"},
    {"DELGROUP", "deletes a group"},
};

} // namespace

int command_contacts(int argc, char** argv)
{
    if (argc > 1)
        return usage_error("contacts [PREFIX]");
    const std::string prefix = argc == 1 ? argv[0] : "";
    const auto book = all_contacts();
    if (!book)
        return fail(kNoReply);
    std::vector<std::vector<std::string>> rows;
    // A comparison over zero characters always gives a match, so without a prefix the whole book
    // is listed.
    for (const Contact& c : *book)
        if (strncasecmp(c.name.c_str(), prefix.c_str(), prefix.size()) == 0)
            rows.push_back({c.name, c.number, c.description});
    if (rows.empty()) {
        // The first format has no place for the prefix, and printf() ignores an argument that its
        // format does not use. An empty result is an answer and not a failure, hence the 0.
        std::printf(prefix.empty() ? "The address book is empty.\n" : "No contact's name begins with '%s'.\n",
                    prefix.c_str());
        return 0;
    }
    print_table({"name", "number", "description"}, rows);
    std::printf("(%zu contact%s)\n", rows.size(), rows.size() == 1 ? "" : "s");
    return 0;
}

int command_contact(int argc, char** argv)
{
    static const char kUsage[] = "contact add|rename|edit|delete ...";
    if (argc < 1)
        return usage_error(kUsage);
    const std::string verb = argv[0];
    std::string error;
    if (verb == "add") {
        bool twin = false;
        std::vector<std::string> args;
        // --twin may stand anywhere, even after the description, and is taken out before the other
        // words are counted.
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--twin") == 0)
                twin = true;
            else
                args.push_back(argv[i]);
        }
        if (args.size() < 2)
            return usage_error("contact add NAME NUMBER [DESCRIPTION...] [--twin]");
        const std::string& name = args[0];
        const std::string& number = args[1];
        std::string description;
        // The description needs no quotes: its words are joined with single spaces, and none is
        // put before the first, at index 2.
        for (std::size_t i = 2; i < args.size(); ++i)
            description += (i > 2 ? " " : "") + args[i];
        if (!field_ok(name, kMaxName, "the name", error) || !field_ok(number, kMaxName, "the number", error) ||
            !field_ok(description, kMaxDescription, "the description", error))
            return fail("refused: " + error);
        if (name.empty())
            return fail("refused: the name is empty");
        if (!is_phone_number(number))
            return fail("refused: '" + number + "' is not a telephone number");
        const auto same = contacts_named(name);
        if (!same)
            return fail(kNoReply);
        // The existing numbers are shown so that the person can see whether this is the same
        // contact or a second one of that name.
        if (!same->empty() && !twin) {
            std::vector<std::string> numbers;
            for (const Contact& c : *same)
                numbers.push_back(c.number);
            return fail("a contact named '" + name + "' exists already (" + joined_items(numbers) +
                        "); nothing was added (--twin adds a second one of that name)");
        }
        // Each field is closed by the separator, an empty one too: Ann with +1555 and no
        // description becomes "Ann^|^+1555^|^^|^".
        const Reply reply = admin("add-sms phone_book " + name + "^|^" + number + "^|^" + description + "^|^");
        if (!reply.ok)
            return reply_failure("adding the contact", reply);
        std::printf("Added %s (%s).\n", name.c_str(), number.c_str());
        return 0;
    }
    if (verb == "rename") {
        if (argc < 3 || argc > 4)
            return usage_error("contact rename NAME NEW-NAME [NUMBER]");
        const std::string new_name = argv[2];
        const auto c = resolve_contact(argv[1], argc == 4 ? argv[3] : "", error);
        if (!c)
            return fail(error);
        // An empty name passes field_ok() and leaves `error` empty, which is how the message below
        // tells it from a refused one.
        if (!field_ok(new_name, kMaxName, "the new name", error) || new_name.empty())
            return fail("refused: " + (error.empty() ? std::string("the new name is empty") : error));
        // A new letter case of the same name is no twin.
        const auto same = contacts_named(new_name);
        // Any entry other than the one being renamed stands in the way. Name and number are both
        // compared, because a second contact may share the old name.
        if (same && std::any_of(same->begin(), same->end(), [&](const Contact& other) {
                return other.name != c->name || other.number != c->number;
            }))
            return fail("a contact named '" + new_name + "' exists already; nothing was changed");
        // The old name and number come first and pick out the entry; the three fields after them
        // replace it. Number and description are sent along unchanged, as the record has a place
        // for each.
        const Reply reply = admin("edit-sms phone_book " + c->name + "^|^" + c->number + "^|^" + new_name + "^|^" +
                                  c->number + "^|^" + c->description + "^|^");
        if (!reply.ok)
            return reply_failure("renaming the contact", reply);
        std::printf("Renamed %s to %s (groups and trigger senders follow).\n", c->name.c_str(), new_name.c_str());
        return 0;
    }
    if (verb == "edit") {
        std::vector<std::string> positional;
        std::optional<std::string> number, description;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            // Without a value, --number and --description fall through to the usage message below.
            if (a == "--number" && i + 1 < argc)
                number = argv[++i];
            else if (a == "--description" && i + 1 < argc)
                description = argv[++i];
            else if (a.rfind("--", 0) == 0)
                return usage_error("contact edit NAME [NUMBER] [--number NEW] [--description TEXT]");
            else
                positional.push_back(a);
        }
        // One or two plain words name the contact, and at least one of the two options has to ask
        // for a change.
        if (positional.empty() || positional.size() > 2 || (!number && !description))
            return usage_error("contact edit NAME [NUMBER] [--number NEW] [--description TEXT]");
        const auto c = resolve_contact(positional[0], positional.size() == 2 ? positional[1] : "", error);
        if (!c)
            return fail(error);
        // A field that was not given keeps its stored value. An empty --description counts as
        // given, so it clears the description.
        const std::string new_number = number.value_or(c->number);
        const std::string new_description = description.value_or(c->description);
        if (!is_phone_number(new_number))
            return fail("refused: '" + new_number + "' is not a telephone number");
        if (!field_ok(new_number, kMaxName, "the number", error) ||
            !field_ok(new_description, kMaxDescription, "the description", error))
            return fail("refused: " + error);
        // The name appears twice, as the old and as the new one, since this command leaves it
        // alone.
        const Reply reply = admin("edit-sms phone_book " + c->name + "^|^" + c->number + "^|^" + c->name + "^|^" +
                                  new_number + "^|^" + new_description + "^|^");
        if (!reply.ok)
            return reply_failure("editing the contact", reply);
        std::printf("Changed %s: number %s, description \"%s\".\n", c->name.c_str(), new_number.c_str(),
                    new_description.c_str());
        return 0;
    }
    if (verb == "delete") {
        if (argc < 2 || argc > 3)
            return usage_error("contact delete NAME [NUMBER]");
        const auto c = resolve_contact(argv[1], argc == 3 ? argv[2] : "", error);
        if (!c)
            return fail(error);
        // Name and number together pick out the entry, so another contact of the same name stays.
        const Reply reply = admin("del-sms phone_book " + c->name + "^|^" + c->number + "^|^");
        if (!reply.ok)
            return reply_failure("deleting the contact", reply);
        std::printf("Deleted %s (%s), from its groups too.\n", c->name.c_str(), c->number.c_str());
        return 0;
    }
    return usage_error(kUsage);
}

int command_groups(int argc, char** argv)
{
    if (argc > 0)
        return usage_error("groups");
    const auto groups = all_groups();
    if (!groups)
        return fail(kNoReply);
    if (groups->empty()) {
        std::printf("There is no group.\n");
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    // The list of groups holds names alone, so the members are asked for group by group.
    for (const std::string& g : *groups) {
        bool answered = false;
        const auto members = group_members(g, answered);
        std::vector<std::string> names;
        for (const Contact& c : members.value_or(std::vector<Contact>{}))
            names.push_back(c.name);
        // The count is taken from the full list; just the joined names are cut to 50.
        rows.push_back({g, std::to_string(names.size()), cut(joined_items(names), 50)});
    }
    print_table({"group", "members", "names"}, rows);
    return 0;
}

int command_group(int argc, char** argv)
{
    static const char kUsage[] = "group NAME | group add|rename|delete|add-member|remove-member ...";
    if (argc < 1)
        return usage_error(kUsage);
    const std::string verb = argv[0];
    std::string error;
    // Contacts named by the person, as the name and number pairs of the commands.
    auto pairs_of = [&](int from, std::string& pairs, std::vector<Contact>& contacts) {
        for (int i = from; i < argc; ++i) {
            const auto c = resolve_contact(argv[i], "", error);
            if (!c)
                return false;
            pairs += c->name + "^|^" + c->number + "^|^";
            contacts.push_back(*c);
        }
        return true;
    };
    if (verb == "add") {
        if (argc < 2)
            return usage_error("group add NAME [CONTACT...]");
        const std::string group = argv[1];
        if (group.empty() || !field_ok(group, kMaxName, "the group name", error))
            return fail("refused: " + (error.empty() ? std::string("the group name is empty") : error));
        bool answered = false;
        // Here a missing group is the good case, so members_or_error() would not do. `answered` is
        // looked at afterwards, to tell a group that does not exist from a dispatchd that is
        // silent.
        if (group_members(group, answered))
            return fail("a group named '" + group + "' exists already (group add-member puts contacts into it)");
        if (!answered)
            return fail(kNoReply);
        std::string pairs;
        std::vector<Contact> contacts;
        if (!pairs_of(2, pairs, contacts))
            return fail("refused: " + error + "; no group was made");
        // The group is made together with its first members in one command:
        // "Team^|^Ann^|^+1555^|^". With no contacts the name stands alone.
        const Reply reply = admin("add-sms groups " + group + "^|^" + pairs);
        // A 51st group is refused without a word: the reply stays the parser's.
        if (!reply.ok)
            return reply_failure("making the group (a unit holds 50 groups at most)", reply);
        std::printf("Made the group %s with %zu member%s.\n", group.c_str(), contacts.size(),
                    contacts.size() == 1 ? "" : "s");
        return 0;
    }
    if (verb == "rename") {
        if (argc != 3)
            return usage_error("group rename NAME NEW-NAME");
        if (!members_or_error(argv[1], error))
            return fail(error);
        if (!field_ok(argv[2], kMaxName, "the new name", error) || argv[2][0] == '\0')
            return fail("refused: " + (error.empty() ? std::string("the new name is empty") : error));
        // The group name itself picks out the group; there is no position or number to send.
        const Reply reply = admin(std::string("edit-sms groups ") + argv[1] + "^|^" + argv[2] + "^|^");
        if (!reply.ok)
            return reply_failure("renaming the group", reply);
        std::printf("Renamed the group %s to %s (triggers follow).\n", argv[1], argv[2]);
        return 0;
    }
    if (verb == "delete") {
        if (argc != 2)
            return usage_error("group delete NAME");
        if (!members_or_error(argv[1], error))
            return fail(error);
        const Reply reply = admin(std::string("del-sms groups ") + argv[1] + "^|^");
        if (!reply.ok)
            return reply_failure("deleting the group", reply);
        std::printf("Deleted the group %s (its contacts stay in the address book).\n", argv[1]);
        return 0;
    }
    if (verb == "add-member" || verb == "remove-member") {
        const bool add = verb == "add-member";
        if (argc < 3)
            return usage_error(add ? "group add-member GROUP CONTACT..." : "group remove-member GROUP CONTACT...");
        const std::string group = argv[1];
        const auto members = members_or_error(group, error);
        if (!members)
            return fail(error);
        std::string pairs;
        std::vector<Contact> contacts;
        if (!pairs_of(2, pairs, contacts))
            return fail("refused: " + error + "; the group is unchanged");
        // Every contact is checked before anything is sent, so one that does not fit leaves the
        // whole group as it was and no part of the list is carried out.
        for (const Contact& c : contacts) {
            // Two contacts may share a name, so the number has to match as well.
            const bool member = std::any_of(members->begin(), members->end(), [&](const Contact& m) {
                return m.name == c.name && m.number == c.number;
            });
            if (add && member)
                return fail(c.name + " is in the group " + group + " already; the group is unchanged");
            if (!add && !member)
                return fail(c.name + " is not in the group " + group + "; the group is unchanged");
        }
        // The singular "group" changes the members, while "groups" in the commands above stands
        // for the group as a whole.
        const Reply reply = admin((add ? "add-sms group " : "del-sms group ") + group + "^|^" + pairs);
        if (!reply.ok)
            return reply_failure(add ? "adding to the group" : "removing from the group", reply);
        std::printf("%s %zu contact%s %s the group %s.\n", add ? "Added" : "Removed", contacts.size(),
                    contacts.size() == 1 ? "" : "s", add ? "to" : "from", group.c_str());
        return 0;
    }
    // Drops the word "show", so that both spellings go on as "group NAME". The long form reaches a
    // group whose name is also a command word: "group show add" lists the group "add", while
    // "group add" asks for a name.
    if (verb == "show" && argc == 2) {
        argv += 1;
        argc -= 1;
    } else if (argc != 1) {
        return usage_error(kUsage);
    }
    // "group NAME": its members.
    const auto members = members_or_error(argv[0], error);
    if (!members)
        return fail(error);
    if (members->empty()) {
        std::printf("The group %s has no members.\n", argv[0]);
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Contact& c : *members)
        rows.push_back({c.name, c.number, c.description});
    print_table({"name", "number", "description"}, rows);
    std::printf("(%zu member%s of %s)\n", rows.size(), rows.size() == 1 ? "" : "s", argv[0]);
    return 0;
}

int command_triggers(int argc, char** argv)
{
    if (argc > 0)
        return usage_error("triggers");
    const auto broadcast = broadcast_triggers();
    const auto actions = action_triggers();
    // Both lists are fetched before anything is printed, so a missing reply does not leave half a
    // report.
    if (!broadcast || !actions)
        return fail(kNoReply);
    if (broadcast->empty()) {
        std::printf("No broadcast trigger.\n");
    } else {
        std::printf("Broadcast triggers: an SMS that starts with the word sends the text to the groups.\n");
        std::vector<std::vector<std::string>> rows;
        for (const BroadcastTrigger& t : *broadcast) {
            const auto senders = sender_names(t);
            // Any priority other than 3 or 1 is shown as normal. Words and texts pass through
            // shown_text(), as each trigger has its own encoding.
            rows.push_back({shown_text(t.word, t.encoding),
                            t.priority == 3 ? "high" : t.priority == 1 ? "low" : "normal", joined_items(t.groups),
                            senders.empty() ? "anyone" : cut(joined_items(senders), 30),
                            cut(shown_text(t.text, t.encoding), 40)});
        }
        print_table({"word", "priority", "groups", "from", "text"}, rows);
    }
    std::printf("\nAction triggers: an SMS that starts with the word changes the unit's own lists.\n");
    std::vector<std::vector<std::string>> rows;
    for (const ActionTrigger& t : *actions) {
        std::string meaning;
        // An action that is not in the list keeps an empty explanation, and its row is still
        // printed.
        for (const auto& code : kActionCodes)
            if (t.action == code[0])
                meaning = code[1];
        rows.push_back({shown_text(t.word, t.encoding), t.authenticate == "YES" ? "authorised only" : "anyone",
                        t.action, meaning});
    }
    print_table({"word", "from", "action", "what it does"}, rows);
    std::printf("\nThe word of an SMS is its text before the first \":\" or \";\" (or the whole text when it has\n"
                "neither). It fires a trigger when it is the trigger word or its beginning, in any letter\n"
                "case: JOIN is fired by \"JOIN: add me\", \"join;\" and \"Jo\", not by \"JOIN add me\" or \"JOINED\".\n");
    return 0;
}

int command_trigger(int argc, char** argv)
{
    static const char kUsage[] = "trigger add|edit|rename|delete|action ...";
    if (argc < 1)
        return usage_error(kUsage);
    const std::string verb = argv[0];
    std::string error;
    TriggerOptions options;
    std::vector<std::string> rest;
    if (verb == "add") {
        static const char kAdd[] = "trigger add WORD GROUP[,GROUP...] TEXT... [--priority N] [--senders NAME,...]";
        if (!read_trigger_options(argc, argv, 1, options, rest, error))
            return fail(error);
        // At least three plain words are needed: the trigger word, the groups, and one or more
        // words of text.
        if (rest.size() < 3)
            return usage_error(kAdd);
        const std::string word = rest[0];
        std::string text;
        for (std::size_t i = 2; i < rest.size(); ++i)
            text += (i > 2 ? " " : "") + rest[i];
        if (!trigger_word_ok(word, error) || !field_ok(text, 280, "the text", error))
            return fail("refused: " + error);
        if (find_trigger(word, error))
            return fail("a trigger '" + word + "' exists already (trigger edit changes it)");
        BroadcastTrigger t;
        // One encoding covers both the word and the text, so a single character outside ASCII in
        // either moves both to 2. "JOIN" with the text "Grüße" is sent as "4a;4f;49;4e".
        t.encoding = is_ascii(word) && is_ascii(text) ? 0 : 2;
        // The groups in the second plain word replace any given with --groups, and take the same
        // way through apply_trigger_options() so that each is checked for existence.
        options.groups = split_fields(rest[1] + ",", ",");
        if (!apply_trigger_options(options, t, error))
            return fail("refused: " + error);
        const Reply reply = admin("add-sms trigger sms " + trigger_record(t, word, text));
        if (!reply.ok)
            return reply_failure("adding the trigger", reply);
        std::printf("Added the trigger %s: an SMS whose first word is %s (or its beginning) sends \"%s\" to %s%s.\n",
                    word.c_str(), word.c_str(), text.c_str(), joined_items(t.groups).c_str(),
                    t.senders.empty() ? "" : ", from the authorised senders only");
        return 0;
    }
    if (verb == "edit" || verb == "rename") {
        if (!read_trigger_options(argc, argv, 1, options, rest, error))
            return fail(error);
        // Both commands share this path: rename takes its second plain word as the new word, edit
        // keeps the old one, and the options are applied in either case.
        const bool rename = verb == "rename";
        if (rename ? rest.size() != 2 : rest.size() != 1)
            return usage_error(rename ? "trigger rename WORD NEW-WORD"
                                      : "trigger edit WORD [--text TEXT] [--groups G,...] [--priority N] "
                                        "[--senders NAME,...|anyone]");
        auto t = find_trigger(rest[0], error);
        if (!t)
            return fail(error);
        // Parts that stay as they are must be turned back into UTF-8, because trigger_record()
        // encodes them afresh.
        const std::string word = rename ? rest[1] : shown_text(t->word, t->encoding);
        const std::string text = options.text.value_or(shown_text(t->text, t->encoding));
        if (!trigger_word_ok(word, error) || !field_ok(text, 280, "the text", error))
            return fail("refused: " + error);
        // A change of letter case finds the trigger itself, so it is let through without asking
        // whether the word is taken.
        if (rename && strcasecmp(word.c_str(), rest[0].c_str()) != 0 && find_trigger(word, error))
            return fail("a trigger '" + word + "' exists already");
        if (!apply_trigger_options(options, *t, error))
            return fail("refused: " + error);
        // The encoding can go up to 2 but never back: a trigger stored with 2 keeps it even when
        // its new text is plain ASCII.
        if (!is_ascii(word) || !is_ascii(text))
            t->encoding = 2;
        // The position picks out the trigger, and the full record follows, with unchanged fields
        // included.
        const Reply reply =
            admin("edit-sms trigger sms " + std::to_string(t->position) + "^|^" + trigger_record(*t, word, text));
        if (!reply.ok)
            return reply_failure("changing the trigger", reply);
        std::printf("Changed the trigger %s.\n", word.c_str());
        return 0;
    }
    if (verb == "delete") {
        if (argc != 2)
            return usage_error("trigger delete WORD");
        const auto t = find_trigger(argv[1], error);
        if (!t)
            return fail(error);
        // Triggers are deleted by position, not by word. The position comes from the list that was
        // fetched just before.
        const Reply reply = admin("del-sms trigger sms " + std::to_string(t->position) + "^|^");
        if (!reply.ok)
            return reply_failure("deleting the trigger", reply);
        std::printf("Deleted the trigger %s.\n", argv[1]);
        return 0;
    }
    if (verb == "action") {
        static const char kAction[] = "trigger action ADDENTRY|ADDGROUP|ADDPRECONFSMS|DELENTRY|DELGROUP WORD "
                                      "[--authorised-only yes|no]";
        // NO is what gets sent when the option is left out, so it has to be repeated to keep an
        // action for authorised senders.
        std::string only = "NO";
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--authorised-only") == 0 && i + 1 < argc) {
                const std::string v = argv[++i];
                if (v != "yes" && v != "no")
                    return usage_error(kAction);
                only = v == "yes" ? "YES" : "NO";
            } else {
                rest.push_back(argv[i]);
            }
        }
        if (rest.size() != 2)
            return usage_error(kAction);
        // Codes must match in capitals exactly. This also keeps other text out of the command,
        // since rest[0] is put into it as typed.
        const auto code = std::find_if(std::begin(kActionCodes), std::end(kActionCodes),
                                       [&](const auto& c) { return rest[0] == c[0]; });
        if (code == std::end(kActionCodes))
            return usage_error(kAction);
        // The record below always says "enc=0", so the word must be ASCII. If that is the sole
        // objection, `error` is still empty and the second message is used.
        if (!trigger_word_ok(rest[1], error) || !is_ascii(rest[1]))
            return fail("refused: " + (error.empty() ? std::string("action trigger words are plain ASCII") : error));
        const Reply reply = admin("edit-sms trigger ctrl_data enc=0^|^" + rest[0] + "^|^" + rest[1] + "^|^" + only +
                                  "^|^");
        if (!reply.ok)
            return reply_failure("changing the action trigger", reply);
        std::printf("An SMS whose first word is %s now runs %s%s.\n", rest[1].c_str(), rest[0].c_str(),
                    only == "YES" ? " (authorised senders only)" : "");
        return 0;
    }
    return usage_error(kUsage);
}

} // namespace unit_sms
