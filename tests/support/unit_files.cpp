// Resetting the unit between tests. The sandbox leaves three notes in
// /var/run/unit (its own directory, never reset): "sandbox" marks the unit,
// "layout" lists the directories of a fresh /var, "keep" lists the files
// that the unit's background programs made before the tests began.
#include "unit_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <linux/magic.h>

#include "files.h"
#include "logs.h"

namespace fs = std::filesystem;

namespace unit_test {

namespace {

constexpr const char* kSandboxMarker = "/var/run/unit/sandbox";
constexpr const char* kLayoutFile = "/var/run/unit/layout";
constexpr const char* kKeepFile = "/var/run/unit/keep";
constexpr const char* kOwnDirectory = "/var/run/unit";

bool is_tmpfs(const char* path)
{
    struct statfs info {};
    return statfs(path, &info) == 0 && info.f_type == TMPFS_MAGIC;
}

std::set<std::string> read_list(const char* path)
{
    std::set<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

bool under(const std::string& path, const std::string& dir)
{
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

dev_t device_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Removes what the tests left under `root`, depth first, on the root's own
// file system only: a host directory made reachable inside the unit is a
// different mount and is never entered.
void clear_tree(const std::string& root, const std::set<std::string>& keep, std::string& error)
{
    const dev_t device = device_of(root);
    std::vector<std::string> directories;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (under(path, kOwnDirectory) || st.st_dev != device) {
            it.disable_recursion_pending();
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            directories.push_back(path);
            continue;
        }
        if (keep.count(path))
            continue;
        if (S_ISREG(st.st_mode) && under(path, "/var/log")) {
            // The log daemon keeps its files open for appending: empty them.
            if (truncate(path.c_str(), 0) != 0 && error.empty())
                error = "cannot empty " + path + ": " + std::strerror(errno);
            continue;
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT && error.empty())
            error = "cannot remove " + path + ": " + std::strerror(errno);
    }
    if (ec && error.empty())
        error = "cannot walk " + root + ": " + ec.message();
    // Deepest first; a directory still holding kept files stays.
    for (auto d = directories.rbegin(); d != directories.rend(); ++d)
        rmdir(d->c_str());
}

void remove_shared_memory()
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string header;
    std::getline(in, header);
    long key = 0;
    int id = 0;
    std::string rest;
    while (in >> key >> id) {
        shmctl(id, IPC_RMID, nullptr);
        std::getline(in, rest);
    }
}

// The flash stand-in keeps each written partition as a regular /dev/mtdN.
void remove_flash_partitions()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mtd", 0) == 0 && entry.is_regular_file(ec))
            unlink(entry.path().c_str());
    }
}

bool restore_defaults(const std::string& defaults, std::string& error)
{
    std::error_code ec;
    for (const std::string& dir : read_list(kLayoutFile)) {
        if (!quillon::make_directories(dir)) {
            error = "cannot make " + dir;
            return false;
        }
    }
    chmod("/var/tmp", 01777);
    chmod("/var/lock", 01777);
    fs::copy(defaults + "/var", "/var",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy the default files from " + defaults + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

bool inside_unit(std::string* why)
{
    std::string reason;
    if (access(kSandboxMarker, F_OK) != 0)
        reason = "no sandbox marker " + std::string(kSandboxMarker);
    else if (!is_tmpfs("/var") || !is_tmpfs("/tmp"))
        reason = "/var or /tmp is not the unit's tmpfs";
    else if (!std::getenv("UNIT_DEFAULTS_DIR"))
        reason = "UNIT_DEFAULTS_DIR is not set";
    if (why)
        *why = reason.empty() ? "" : reason + ": run the test with unit-sandbox -- TEST";
    return reason.empty();
}

bool reset_unit(std::string* error)
{
    std::string message;
    auto failed = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!inside_unit(&message))
        return failed("not inside a unit, nothing reset (" + message + ")");

    // Lines still on their way to the log files would land in the next
    // test's logs: let them all be filed first.
    if (!flush_system_log())
        return failed("the unit's system log did not file a line in time");

    const std::set<std::string> keep = read_list(kKeepFile);
    for (const char* root : {"/var", "/tmp"})
        clear_tree(root, keep, message);
    if (!message.empty())
        return failed(message);

    remove_flash_partitions();
    remove_shared_memory();

    if (!restore_defaults(std::getenv("UNIT_DEFAULTS_DIR"), message))
        return failed(message);
    return true;
}

void UnitFixture::SetUp()
{
    std::string error;
    ASSERT_TRUE(reset_unit(&error)) << error;
}

std::string file_content(const std::string& path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return "<missing>";
    return content;
}

char modem_ready_byte()
{
    const int id = shmget(99, 0, 0);
    if (id < 0)
        return '?';
    void* at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1))
        return '?';
    const char byte = *static_cast<const char*>(at);
    shmdt(at);
    return byte;
}

} // namespace unit_test
