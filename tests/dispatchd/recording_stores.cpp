// Recording stand-ins for every store the dispatcher calls: each call is
// written down with its fields, so that a test sees exactly what the parser
// took from a command, and each answers with its own name.
#include "recording_stores.h"

#include "book_commands.h"
#include "settings_commands.h"
#include "trigger_commands.h"

namespace recording {

// The list is built at the first call, so it exists for whichever store function runs first.
// Everybody gets a reference to the same vector: record() appends to it and a test reads or clears
// it through the same call. Nothing in this file empties it, so entries from earlier calls stay in
// front until the caller clears them.
std::vector<std::string>& calls()
{
    static std::vector<std::string> all;
    return all;
}

namespace {

// The brackets stay even with no items, so an empty list shows up as "[]" and not as a missing
// field; "a" and "b" give "[a,b]".
std::string join(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

// Turns each pair into one string and leaves the brackets and commas to the overload above: Ann
// with 1 and Bob with 2 give "[Ann/1,Bob/2]".
std::string join(const std::vector<dispatchd::NamePair>& pairs)
{
    std::vector<std::string> items;
    for (const auto& p : pairs)
        items.push_back(p.name + "/" + p.number);
    return join(items);
}

std::string text(const std::optional<std::string>& value)
{
    return value ? *value : "<none>";
}

const char* list_name(dispatchd::TriggerList list)
{
    switch (list) {
    case dispatchd::TriggerList::broadcast: return "broadcast";
    case dispatchd::TriggerList::action: return "action";
    case dispatchd::TriggerList::preconf: return "preconf";
    case dispatchd::TriggerList::senders: return "senders";
    }
    // Reached only by a value that no case names, so such a list is still recorded, as "?".
    return "?";
}

// Hands the name back so that a store function can log and answer in one return statement. The
// name "book_cmd_list_page" with "10" is stored as "book_cmd_list_page(10)", and the answer is the
// bare name.
std::string record(const std::string& name, const std::string& args)
{
    calls().push_back(name + "(" + args + ")");
    return name;
}

} // namespace

} // namespace recording

namespace dispatchd {

using recording::join;
using recording::record;

std::string book_cmd_list_page(int start) { return record("book_cmd_list_page", std::to_string(start)); }
std::string book_cmd_search_page(const std::string& prefix, int start)
{
    return record("book_cmd_search_page", prefix + "|" + std::to_string(start));
}
std::string book_cmd_total_entries() { return record("book_cmd_total_entries", ""); }
std::string book_cmd_find_number(const std::string& number)
{
    // Logged before the answer is chosen, so the number "long" leaves its entry too, although its
    // answer is 300 characters and not the name.
    record("book_cmd_find_number", number);
    // A store whose answer is longer than the reply area.
    return number == "long" ? std::string(300, 'x') : "book_cmd_find_number";
}
std::string groups_cmd_total() { return record("groups_cmd_total", ""); }
std::string groups_cmd_list_page(std::optional<int> start)
{
    return record("groups_cmd_list_page", start ? std::to_string(*start) : "<none>");
}
std::string group_cmd_members_page(const std::string& group, int start)
{
    return record("group_cmd_members_page", group + "|" + std::to_string(start));
}
std::string book_cmd_add(const std::string& name, const std::string& number, const std::string& description,
                         const std::vector<std::string>& groups)
{
    // Fields are separated by bars without escaping, and an empty field keeps its place: Ann, 1,
    // no description and no groups give "Ann|1||[]".
    return record("book_cmd_add", name + "|" + number + "|" + description + "|" + join(groups));
}
std::string groups_cmd_create(const std::string& group, bool all_entries, const std::vector<NamePair>& members)
{
    // The members are logged even when all_entries is set, so a test also sees what was passed
    // beside the flag.
    return record("groups_cmd_create", group + "|" + (all_entries ? "all" : "some") + "|" + join(members));
}
std::string group_cmd_add_members(const std::string& group, const std::vector<NamePair>& members)
{
    return record("group_cmd_add_members", group + "|" + join(members));
}
std::string book_cmd_delete(const std::vector<NamePair>& entries) { return record("book_cmd_delete", join(entries)); }
std::string group_cmd_remove_members(const std::string& group, const std::vector<NamePair>& members)
{
    return record("group_cmd_remove_members", group + "|" + join(members));
}
std::string groups_cmd_delete(const std::vector<std::string>& groups)
{
    return record("groups_cmd_delete", join(groups));
}
std::string book_cmd_edit(const std::string& old_name, const std::string& old_number, const std::string& new_name,
                          const std::string& new_number, const std::string& description)
{
    return record("book_cmd_edit", old_name + "|" + old_number + "|" + new_name + "|" + new_number + "|" + description);
}
std::string groups_cmd_rename(const std::string& old_name, const std::string& new_name)
{
    return record("groups_cmd_rename", old_name + "|" + new_name);
}
std::string book_cmd_save() { return record("book_cmd_save", ""); }
std::string book_cmd_sort(const std::string& list_word) { return record("book_cmd_sort", list_word); }
void book_load_at_startup() { record("book_load_at_startup", ""); }
void import_address_book_csv(const std::string& path) { record("import_address_book_csv", path); }
std::string export_address_book_csv(bool& fatal)
{
    // The caller's flag is written on every call, so the export never reports a fatal failure
    // here.
    fatal = false;
    return record("export_address_book_csv", "");
}

std::string count_records(const std::string& path) { return record("count_records", path); }
std::string trigger_cmd_add(TriggerList list, std::string_view record_text)
{
    // Both parts become std::string because + cannot join a character pointer to a literal, and
    // the copy keeps the entry valid after the viewed buffer is gone.
    return record("trigger_cmd_add", std::string(recording::list_name(list)) + "|" + std::string(record_text));
}
std::string trigger_cmd_add_senders(const std::vector<NamePair>& senders)
{
    return record("trigger_cmd_add_senders", join(senders));
}
std::string trigger_cmd_delete(TriggerList list, std::string_view record_text)
{
    return record("trigger_cmd_delete", std::string(recording::list_name(list)) + "|" + std::string(record_text));
}
std::string trigger_cmd_remove_senders(const std::vector<NamePair>& senders)
{
    return record("trigger_cmd_remove_senders", join(senders));
}
std::string trigger_cmd_edit(TriggerList list, std::string_view record_text)
{
    record("trigger_cmd_edit", std::string(recording::list_name(list)) + "|" + std::string(record_text));
    // Unlike its neighbours this one answers "SUCCESS", so a test must look in calls() to see that
    // the edit arrived.
    return "SUCCESS";
}

std::string settings_get_international_dialing(std::optional<std::string> setting)
{
    return record("settings_get_international_dialing", recording::text(setting));
}
std::string settings_set_international_dialing(std::optional<std::string> setting, std::optional<std::string> value)
{
    return record("settings_set_international_dialing", recording::text(setting) + "|" + recording::text(value));
}
std::string settings_set_signal_strength_command(const std::string& command, int modem_number)
{
    // The modem number arrives as an int, so the entry shows the converted value and not the
    // digits as typed.
    return record("settings_set_signal_strength_command", command + "|" + std::to_string(modem_number));
}
std::string settings_reset_modem(int modem_number)
{
    return record("settings_reset_modem", std::to_string(modem_number));
}
std::string settings_cancel_jobs(int priority) { return record("settings_cancel_jobs", std::to_string(priority)); }
std::string settings_set_courier_timer(const std::string& seconds)
{
    // The seconds stay text, so the entry shows them exactly as passed: "007" is not shortened to
    // 7.
    return record("settings_set_courier_timer", seconds);
}
std::string settings_set_courier_status(const std::string& status)
{
    return record("settings_set_courier_status", status);
}

} // namespace dispatchd
