// Small fixtures shared by the common-library tests: a throw-away directory
// and a check for running inside a unit sandbox.
#pragma once

#include <string>
#include <vector>

namespace common_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its files.
class TestDir {
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names in the directory, sorted, without "." and "..".
    std::vector<std::string> names() const;

private:
    std::string path_;
};

void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);

// True inside a unit sandbox: /var is a private tmpfs laid out as a unit.
bool in_unit_sandbox();

} // namespace common_test
