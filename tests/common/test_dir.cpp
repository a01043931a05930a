/*
 * Gives a test a private directory that lives as long as one object, helpers to write and read
 * whole files, and a probe for the unit sandbox. The constructor creates the directory and keeps
 * its path, names() lists that path, and the destructor hands it to a recursive delete. The delete
 * works from the leaves up, because rmdir only removes an empty directory.
 */
#include "test_dir.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

namespace common_test {

namespace {

void remove_tree(const std::string& path)
{
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a link to a directory is unlinked itself and the
            // tree it points to stays untouched.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A test may have taken away permissions; without them the child could not be
                // listed and emptied.
                chmod(child.c_str(), 0700);
                remove_tree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

} // namespace

TestDir::TestDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/common-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so templ holds the real name afterwards.
    if (mkdtemp(templ.data()) == nullptr)
        std::abort();
    path_ = templ;
}

TestDir::~TestDir() { remove_tree(path_); }

std::vector<std::string> TestDir::names() const
{
    std::vector<std::string> out;
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                out.push_back(name);
        }
        closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool in_unit_sandbox()
{
    struct statfs fs {};
    if (statfs("/var", &fs) != 0 || fs.f_type != TMPFS_MAGIC)
        return false;
    struct stat st {};
    return stat("/var/run/unit", &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace common_test
