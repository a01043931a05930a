// Start-up and shutdown of dispatchd: files, shared memory, the job
// database and the endpoints, in their order, then the event loop.
#pragma once

namespace dispatchd {

// Prepares the storage of the unit: unpacks the address-book archive, makes
// the book and job directories, and creates the statistics files that are
// missing.
void init_storage();

// The digit limit of "/var/config/international_dialing": 0 when dialing is
// disabled or the file is missing.
int read_max_digits();

// The whole life of the process; the exit status.
int run_dispatchd();

} // namespace dispatchd
