// --help and --version for every program, answered before anything starts.
#include "program_info.h"

#include <cstdio>
#include <cstring>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0.0"
#endif

namespace quillon {

const char* system_version()
{
    return QUILLON_VERSION;
}

bool answer_help_or_version(int argc, char** argv, const char* name, const char* help)
{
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

} // namespace quillon
