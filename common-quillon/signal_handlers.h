// Installing signal handlers, one way for every program.
//
// A handler only sets a flag, writes to a self-pipe or ends the process;
// the flags say what a blocking call does when the signal arrives: with 0 a
// wait ends with EINTR so the loop sees the flag at once, with SA_RESTART
// the call goes on. The handler runs with no other signal blocked.
#pragma once

#include <csignal>

namespace quillon {

// sigaction(signal) with `handler` and `flags`; false when refused.
bool install_signal_handler(int signal, void (*handler)(int), int flags);
// The signal is ignored (SIGPIPE: a peer gone away fails the write instead).
bool ignore_signal(int signal);
// The signal's default action again (a child before exec). Safe after fork.
bool default_signal(int signal);

} // namespace quillon
