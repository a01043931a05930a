// Key=value settings files: lookup, and rewriting through a temporary file in
// the target's own directory renamed over it (atomic on one file system; the
// later of two concurrent writers wins with a complete file).
#include "cm/cli_common_api.h"

#include "files.h"
#include "unique_fd.h"
#include "unique_file.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

bool begins_with_key(const char* line, const char* key, std::size_t key_length)
{
    return std::strncmp(line, key, key_length) == 0 && line[key_length] == '=';
}

char network_text[INET_ADDRSTRLEN];

} // namespace

int cli_set_value(const char* path, const char* key, const char* value)
{
    if (path == nullptr || key == nullptr || value == nullptr || *key == '\0' ||
        std::strpbrk(key, "=\n") != nullptr)
        return 0;
    // A value spans one line: a line feed in it would start a line of its own
    // and could set some other key.
    const std::string new_line = std::string(key) + "=" + std::string(value, std::strcspn(value, "\n")) + "\n";

    UniqueFile in(std::fopen(path, "r"));
    if (!in) {
        // Only a missing file is created afresh; one that exists but cannot
        // be read must not be replaced by a single line.
        if (errno != ENOENT)
            return 0;
        return replace_file(path, new_line) ? 1 : 0;
    }

    struct stat st {};
    const mode_t mode = ::fstat(fileno(in.get()), &st) == 0 ? (st.st_mode & 07777) : 0644;
    std::string temp_path;
    UniqueFd temp_fd(create_temp_beside(path, temp_path, mode));
    if (!temp_fd)
        return 0;

    std::string content;
    const std::size_t key_length = std::strlen(key);
    bool replaced = false;
    char line[cli_line_size + 1];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        if (begins_with_key(line, key, key_length)) {
            content += new_line;
            replaced = true;
        } else {
            content += line;
        }
    }
    const bool read_failed = std::ferror(in.get()) != 0;
    in.reset();
    if (!replaced) {
        // A last line without its line feed must not run into the new one.
        if (!content.empty() && content.back() != '\n')
            content += '\n';
        content += new_line;
    }

    bool ok = !read_failed && write_all(temp_fd.get(), content.data(), content.size());
    ok = ::close(temp_fd.release()) == 0 && ok;
    if (ok && ::rename(temp_path.c_str(), path) == 0)
        return 1;
    ::unlink(temp_path.c_str());
    return 0;
}

int cli_get_value(const char* path, const char* key, char* out, std::size_t size)
{
    if (path == nullptr || key == nullptr || out == nullptr || size == 0)
        return 0;
    UniqueFile in(std::fopen(path, "r"));
    if (!in)
        return 0;
    const std::size_t key_length = std::strlen(key);
    char line[cli_line_size + 1];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        if (!begins_with_key(line, key, key_length))
            continue;
        line[std::strcspn(line, "\n")] = '\0';
        std::snprintf(out, size, "%s", line + key_length + 1);
        return 1;
    }
    return 0;
}

int cli_get_value(const char* path, const char* key, char* out)
{
    return cli_get_value(path, key, out, cli_line_size);
}

const char* cli_network_address(const char* address, const char* mask)
{
    in_addr a {};
    in_addr m {};
    if (address == nullptr || mask == nullptr || ::inet_pton(AF_INET, address, &a) != 1 ||
        ::inet_pton(AF_INET, mask, &m) != 1) {
        std::snprintf(network_text, sizeof network_text, "%s", "0.0.0.0");
        return network_text;
    }
    in_addr net {};
    net.s_addr = a.s_addr & m.s_addr;
    if (::inet_ntop(AF_INET, &net, network_text, sizeof network_text) == nullptr)
        std::snprintf(network_text, sizeof network_text, "%s", "0.0.0.0");
    return network_text;
}

} // namespace quillon
