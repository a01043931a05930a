// modemd: the process that owns one GSM modem, started by dispatchd with the
// modem's device path.
#include "process_loop.h"
#include "program_info.h"

// What "--help" says; it and "--version" are answered without starting.
constexpr char kHelp[] =
    "usage: modemd DEVICE\n"
    "The modem driver for the GSM modem on the serial line DEVICE (/dev/ttyS0):\n"
    "sends the jobs dispatchd hands it and passes received SMS on. Started and\n"
    "restarted by dispatchd (--help and --version answer without starting).\n";

int main(int argc, char** argv)
{
    // Asked before the device path, which is otherwise the only argument.
    if (quillon::answer_help_or_version(argc, argv, "modemd", kHelp))
        return 0;
    return modemd::modemd_main(argc, argv);
}
