// The unit's files between tests: telling that a test runs inside a sandboxed
// unit, and bringing that unit back to the state of a freshly started one.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace unit_test {

// True when this process runs inside unit-sandbox (its marker file is there
// and /var and /tmp are the unit's own tmpfs). `why` says what is missing.
bool inside_unit(std::string* why = nullptr);

// Brings the unit back to a fresh unit's state: every file the tests or the
// programs made under /var and /tmp is removed (the unit's own background
// programs keep theirs), the directory layout and the shipped default files
// are restored, the filed logs are emptied (after every line logged so far
// has been filed), the System V shared memory is removed, and the flash
// partition file is gone. Refuses to touch anything outside a sandbox.
bool reset_unit(std::string* error = nullptr);

// Base of every test that uses the unit's files: each test starts from a
// fresh unit. Programs a test started must be stopped by the test (see
// programs.h, whose Program stops itself when it goes out of scope).
// The whole content of the file at `path`, or "<missing>" when it cannot be
// read, for comparing in an assertion.
std::string file_content(const std::string& path);

// Byte 0 of the `modem_ready` segment (key 99) as dispatchd and modemd keep
// it, or '?' when there is no segment.
char modem_ready_byte();

class UnitFixture : public ::testing::Test {
protected:
    void SetUp() override;
};

} // namespace unit_test
