// courier: posts received SMS to the application's server. Takes no arguments.
#include "main_client.h"
#include "program_info.h"

// What "--help" says; it and "--version" are answered without starting.
constexpr char kHelp[] =
    "usage: courier\n"
    "The delivery client: posts received SMS to the configured HTTP or TCP\n"
    "server. Started and stopped by dispatchd when forwarding is switched on and\n"
    "off; takes no options (--help and --version answer without starting).\n";

int main(int argc, char** argv)
{
    if (quillon::answer_help_or_version(argc, argv, "courier", kHelp))
        return 0;
    return courier::courier_main();
}
