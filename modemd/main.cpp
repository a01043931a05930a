// modemd: the process that owns one GSM modem, started by dispatchd with the
// modem's device path.
#include "process_loop.h"

int main(int argc, char** argv) { return modemd::modemd_main(argc, argv); }
