// The unit's clock: every pause, time-out and interval timer of the system.
//
// The environment variable UNIT_TIME_SCALE, read once, speeds the system's
// pacing up: with N, one second of the system lasts 1/N of a real second, so a
// modem reset that takes half a minute on a unit takes a fraction of a second
// in a test. Absent or invalid, time runs at its real pace. Durations handed
// to these routines are always in the system's own seconds.
#pragma once

#include <ctime>
#include <sys/select.h>

namespace quillon {

// The factor N (1 when unset).
double time_scale();

// Sleeps for the given system seconds; goes on sleeping across signals
// unless `interruptible` is set, in which case a signal ends the pause early.
void pause_seconds(double seconds, bool interruptible = false);

// select() with a time-out in system seconds; a negative time-out waits
// forever. Returns what select returns (-1 with EINTR on a signal).
int select_for(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, double seconds);

// Waits until `fd` is readable: 1 readable, 0 time-out, -1 error or signal.
int wait_readable(int fd, double seconds);

// Arms the process's real-time interval timer (SIGALRM): first expiry after
// `first` system seconds, then every `interval` (0 for a single shot).
// Both 0 disarms it. Returns setitimer's result.
int set_interval_timer(double first, double interval);

// A monotonic reading in system seconds, for measuring elapsed time.
double monotonic_seconds();

// How many system seconds have passed since the wall-clock instant `then`
// (for example a file's modification time).
double seconds_since(std::time_t then);

// System seconds since the file at `path` was last modified; a negative
// value when the file cannot be examined.
double file_age_seconds(const char* path);

} // namespace quillon
