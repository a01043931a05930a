// dispatchd: the central daemon of the unit. Takes no arguments and reads
// no environment; its life is in startup.cpp.
#include "program_info.h"
#include "startup.h"

int main(int argc, char** argv)
{
    return quillon::run_daemon(argc, argv, "dispatchd", [](int, char**) { return dispatchd::run_dispatchd(); });
}
