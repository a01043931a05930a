// Whole-file helpers: reading, creating, and replacing a file atomically.
//
// A file that another program may read at any moment is never rewritten in
// place: the new content goes to a temporary file in the target's own
// directory (so the rename stays on one file system) and is renamed over it.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace quillon {

// Reads the whole file; false when it cannot be opened or read.
bool read_file(const std::string& path, std::string& out);

// Writes `content` to a fresh temporary file beside `path` with `mode` and
// renames it over `path`. False (and no trace left) on any failure.
bool replace_file(const std::string& path, std::string_view content, mode_t mode = 0644);

// Creates a uniquely named temporary file in the directory of `target`
// ("<dir>/.<name>.XXXXXX"); returns its descriptor and fills `temp_path`,
// or -1. The caller renames or unlinks it.
int create_temp_beside(const std::string& target, std::string& temp_path, mode_t mode = 0644);

// Writes `content` to `path`, creating it or cutting it to zero first.
bool write_file(const std::string& path, std::string_view content, mode_t mode = 0644);

// Creates the file if missing, or cuts it to zero length ("> file").
bool truncate_file(const std::string& path, mode_t mode = 0644);

// Creates the file if missing and leaves existing content alone ("touch").
bool touch_file(const std::string& path, mode_t mode = 0644);

// Gives the open file to the owner of `path` (the socket a requester bound
// for its reply), so that a requester running as another user can read and
// remove the result file made for it. True when it already is that owner's.
bool give_to_owner_of(int fd, const std::string& path);

// Lets every local user send to the socket bound at `path`: the pages run as
// the web front's own user.
bool open_socket_to_all(const std::string& path);

bool file_exists(const std::string& path);
bool is_regular_file(const std::string& path); // without following a symbolic link

// Removes the file; a file already absent counts as removed.
bool remove_file(const std::string& path);

// mkdir -p, with `mode` for every directory it creates.
bool make_directories(const std::string& path, mode_t mode = 0755);

// The read-all and write-all loops: each goes on across short transfers and
// signals (EINTR) and is false on an error. A read that meets the end of the
// file before `size` bytes is false as well.
bool write_all(int fd, const void* data, size_t size);
bool pwrite_all(int fd, const void* data, size_t size, off_t offset);
// On a socket, without SIGPIPE when the peer has gone (MSG_NOSIGNAL).
bool send_all(int fd, const void* data, size_t size);
bool read_exact(int fd, void* buffer, size_t size);
bool pread_exact(int fd, void* buffer, size_t size, off_t offset);
// Appends what is left of the descriptor to `out`, at most `limit` bytes.
bool read_to_end(int fd, std::string& out, size_t limit = static_cast<size_t>(-1));

} // namespace quillon
