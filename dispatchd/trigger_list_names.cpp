// The list words of the trigger commands and the list files they name.
#include "paths.h"
#include "trigger_commands.h"

namespace dispatchd {

// The words are matched exactly, case included. For an unknown word `list` keeps its old value, so
// the result has to be tested before `list` is used.
bool trigger_list_from_word(std::string_view word, TriggerList& list)
{
    if (word == "sms")
        list = TriggerList::broadcast;
    else if (word == "ctrl_data")
        list = TriggerList::action;
    else if (word == "preconf_sms")
        list = TriggerList::preconf;
    else if (word == "auth-list")
        list = TriggerList::senders;
    else
        return false;
    return true;
}

const char* trigger_list_path(TriggerList list)
{
    switch (list) {
    case TriggerList::broadcast: return kTriggerBroadcastList;
    case TriggerList::action: return kTriggerCtrlList;
    case TriggerList::preconf: return kPreconfList;
    case TriggerList::senders: return kAuthenticateList;
    }
    // Reached only by a value outside the enumeration; callers still get a path and not a null
    // pointer.
    return kTriggerBroadcastList;
}

} // namespace dispatchd
