// --help and --version for every program, answered before anything starts.
#include "program_info.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef QUILLON_VERSION
// Answers "--help" and "--version" before a daemon does its work, and otherwise passes control to
// the daemon's run function. run_daemon looks the help text up by program name and hands it to
// answer_help_or_version, which prints the answer and reports whether it gave one. A program with
// its own help text can call that function directly. The build may define QUILLON_VERSION itself;
// the value here applies only when it does not.
#define QUILLON_VERSION "0.0"
#endif

namespace quillon {

namespace {

struct DaemonHelp {
    std::string_view name;
    const char* help;
};

// What "--help" says for each daemon; it and "--version" are answered
// without starting.
constexpr DaemonHelp kDaemonHelp[] = {
    {"dispatchd", "usage: dispatchd\n"
                  "The gateway's server core: the job queue, send requests, incoming SMS and\n"
                  "triggers, the address book, groups and trigger lists, and the modem process\n"
                  "it starts and watches. Started by the unit's start-up scripts; takes no\n"
                  "options (--help and --version answer without starting).\n"},
    {"modemd", "usage: modemd DEVICE\n"
               "The modem driver for the GSM modem on the serial line DEVICE (/dev/ttyS0):\n"
               "sends the jobs dispatchd hands it and passes received SMS on. Started and\n"
               "restarted by dispatchd (--help and --version answer without starting).\n"},
    {"vaultd", "usage: vaultd\n"
               "The inbox service: stores received SMS in the inbox database, answers the\n"
               "inbox pages and the receive interface, and hands batches to courier while\n"
               "forwarding is on. Started by the unit's start-up scripts; takes no options\n"
               "(--help and --version answer without starting).\n"},
    {"courier", "usage: courier\n"
                "The delivery client: posts received SMS to the configured HTTP or TCP\n"
                "server. Started and stopped by dispatchd when forwarding is switched on and\n"
                "off; takes no options (--help and --version answer without starting).\n"},
};

// An unlisted name gets a string rather than null, because run_daemon passes the result on to
// fputs without a check.
const char* daemon_help(std::string_view name)
{
    for (const DaemonHelp& entry : kDaemonHelp) {
        if (entry.name == name)
            return entry.help;
    }
    return "";
}

} // namespace

const char* system_version()
{
    return QUILLON_VERSION;
}

bool answer_help_or_version(int argc, char** argv, const char* name, const char* help)
{
    // argv[1] is an argument only from a count of 2 on. Just this first one is examined, so an
    // option placed later reaches the program unanswered.
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, system_version());
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help, stdout);
        return true;
    }
    return false;
}

int run_daemon(int argc, char** argv, const char* name, int (*run)(int argc, char** argv))
{
    // Asked before anything else, also before modemd's device path.
    if (answer_help_or_version(argc, argv, name, daemon_help(name)))
        return 0;
    // The arguments go on unchanged, argv[0] included, and the result of `run` is returned as it
    // is.
    return run(argc, argv);
}

} // namespace quillon
