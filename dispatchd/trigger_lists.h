// What the address book and the groups tell the trigger lists when entries
// and groups change: the authorised-sender list and the sender items of the
// broadcast triggers follow an edited or deleted entry, and the group fields
// of the broadcast triggers and pre-configured messages follow a renamed or
// deleted group (the name is replaced in place, so its position stays).
//
// NOT YET BUILT. The trigger lists belong to the trigger store, which is not
// written yet; until it is, these functions change nothing and return
// kTriggerListsNotDone. The trigger store replaces these inline bodies with
// its own implementation (same names and arguments); the address book and
// groups already call them at every place where the lists must follow.
#pragma once

#include <string_view>

namespace dispatchd {

// 0 when the lists were updated (or had nothing to update), -1 on a failure
// to rewrite a list file; kTriggerListsNotDone while unbuilt.
inline constexpr int kTriggerListsNotDone = -2;

// The entry old_name/old_number became new_name/new_number: replace it in
// the authorised-sender list and in every broadcast trigger's authorised
// senders. Empty new texts mean that the entry was deleted: remove it there.
inline int triggers_replace_sender(std::string_view old_name, std::string_view old_number, std::string_view new_name,
                                   std::string_view new_number)
{
    (void)old_name, (void)old_number, (void)new_name, (void)new_number;
    return kTriggerListsNotDone; // not yet built: the trigger store fills this in
}

// The group old_name is now new_name: replace it in place in the group lists
// of every broadcast trigger and pre-configured message. An empty new name
// means that the group was deleted: remove it there.
inline int lists_replace_group(std::string_view old_name, std::string_view new_name)
{
    (void)old_name, (void)new_name;
    return kTriggerListsNotDone; // not yet built: the trigger store fills this in
}

} // namespace dispatchd
