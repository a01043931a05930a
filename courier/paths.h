// Every file and socket path of the delivery client, defined once.
#pragma once

#include "unit_paths.h"

namespace courier {

// Our request socket, and the socket of the inbox service our reports go to.
using quillon::kCourierSocket;
inline constexpr const char* kVaultdSocket = quillon::kCourierRequestSocket;

// The body the inbox service hands over for a post, and where single
// records are kept while a retry interval is set.
using quillon::kPostBodyFile;

// Record files of other senders must live here.
inline constexpr const char* kRunDirectory = "/var/run";

// Server settings: the general file, and the one of modem slot 1.
using quillon::kHttpServerConf;
using quillon::kHttpServerConf1;

} // namespace courier
