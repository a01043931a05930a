// dispatchd: the central daemon of the unit. Takes no arguments and reads
// no environment; its life is in startup.cpp.
#include "program_info.h"
#include "startup.h"

// What "--help" says; it and "--version" are answered without starting.
constexpr char kHelp[] =
    "usage: dispatchd\n"
    "The gateway's server core: the job queue, send requests, incoming SMS and\n"
    "triggers, the address book, groups and trigger lists, and the modem process\n"
    "it starts and watches. Started by the unit's start-up scripts; takes no\n"
    "options (--help and --version answer without starting).\n";

int main(int argc, char** argv)
{
    if (quillon::answer_help_or_version(argc, argv, "dispatchd", kHelp))
        return 0;
    return dispatchd::run_dispatchd();
}
