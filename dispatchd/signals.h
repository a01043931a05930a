// The signal handlers of dispatchd. They only set flags (SIGSEGV ends the
// process at once); the event loop acts on the flags between two waits.
#pragma once

#include <csignal>

namespace dispatchd {

extern volatile sig_atomic_t save_flag;       // SIGUSR1: save the address book
extern volatile sig_atomic_t modemd_mon_flag; // SIGCHLD: run the restart check
extern volatile sig_atomic_t terminate_flag;  // SIGTERM: close down, status 1
extern volatile sig_atomic_t time_sync_flag;  // SIGALRM: run the time-server client

// SIGUSR1, SIGUSR2, SIGTERM, SIGSEGV and SIGALRM.
void install_signal_handlers();
// SIGCHLD, installed last, just before the event loop.
void install_child_handler();

} // namespace dispatchd
