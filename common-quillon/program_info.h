// The two questions every program of the unit answers without starting:
// "--help" (what it is and how it is started) and "--version".
#pragma once

namespace quillon {

// The version of this build of the system.
const char* system_version();

// When argv[1] is "--help" or "--version": prints `help` (which ends with a
// line feed) or "NAME VERSION" on standard output and gives true; the
// program then ends with status 0. Any other command line gives false.
bool answer_help_or_version(int argc, char** argv, const char* name, const char* help);

// The whole main of a daemon of the unit (dispatchd, modemd, vaultd,
// courier): "--help" and "--version" are answered from the table of the
// daemons' help texts (status 0), anything else runs `run`, whose status the
// program ends with.
int run_daemon(int argc, char** argv, const char* name, int (*run)(int argc, char** argv));

} // namespace quillon
