// Installing signal handlers through sigaction.
#include "signal_handlers.h"

namespace quillon {

bool install_signal_handler(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    // An empty mask blocks no further signals while the handler runs.
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(signal, &action, nullptr) == 0;
}

bool ignore_signal(int signal) { return install_signal_handler(signal, SIG_IGN, 0); }

// An ignored signal stays ignored across exec, so a child has to undo it explicitly.
bool default_signal(int signal) { return install_signal_handler(signal, SIG_DFL, 0); }

} // namespace quillon
