// Supervision of the delivery client: dispatchd starts courier when
// non-polling delivery is switched on, stops it when it is switched off,
// and starts it again when it dies while delivery is still on, waiting
// longer after each quick death (1, 2, 4 ... up to 60 seconds) so that a
// client that cannot run does not spin.
#pragma once

#include <sys/types.h>

namespace dispatchd {

// Delivery switched on: starts courier now.
void courier_start();

// Delivery switched off: no more restarts; every courier is told to end.
void courier_stop();

// Run by the event loop every pass: starts courier again when a restart is
// due. At the first pass after start-up it also starts one when delivery
// is on and none runs.
void courier_supervise();

// The pid of the courier this dispatchd started and still runs, or 0.
pid_t courier_child();

// Seconds until the next restart, or a negative value when none is due.
double courier_restart_in();

} // namespace dispatchd
