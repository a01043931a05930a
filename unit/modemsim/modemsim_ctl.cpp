// modemsim-ctl: sends one command to the modem simulator and prints its
// reply. "modemsim-ctl help" lists the commands.
#include <cstdio>
#include <cstring>
#include <string>

#include "modemsim_client.h"

// The exit status is 0 for a reply that begins with "OK", 1 for any other reply or none, and 2 for
// wrong usage.
int main(int argc, char** argv)
{
    std::string control = modemsim::default_control_path;
    int i = 1;
    // The option counts only as the first argument and with a value behind it; anywhere else it
    // becomes part of the command.
    if (i + 1 < argc && std::strcmp(argv[i], "--control") == 0) {
        control = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: modemsim-ctl [--control PATH] COMMAND [ARGS...]   (modemsim-ctl help)\n");
        return 2;
    }
    std::string command;
    // Arguments are joined by single spaces, so the shell's quoting does not reach the simulator.
    for (; i < argc; ++i) {
        if (!command.empty())
            command += ' ';
        command += argv[i];
    }
    auto reply = modemsim::Client(control).request(command);
    if (!reply) {
        std::fprintf(stderr, "modemsim-ctl: no answer from %s\n", control.c_str());
        return 1;
    }
    std::fwrite(reply->data(), 1, reply->size(), stdout);
    if (reply->empty() || reply->back() != '\n')
        std::fputc('\n', stdout);
    return reply->compare(0, 2, "OK") == 0 ? 0 : 1;
}
