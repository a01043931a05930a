// modemd: the process that owns one GSM modem, started by dispatchd with the
// modem's device path.
#include "process_loop.h"
#include "program_info.h"

int main(int argc, char** argv)
{
    return quillon::run_daemon(argc, argv, "modemd", modemd::modemd_main);
}
