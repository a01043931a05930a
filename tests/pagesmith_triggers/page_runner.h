// Pages rendered by the real pagesmith inside the unit, with dispatchd (and
// the modem process it starts against the simulator) answering the pages'
// commands; and writers for the list and status files the tags read.
#pragma once

#include <string>
#include <vector>

#include "unit_test_support.h"

namespace pages_test {

// A list record as the store writes it: its byte count, then "^|^" and
// every field followed by "^|^".
std::string list_record(const std::vector<std::string>& fields);
// The items of a list field, each followed by "]|[".
std::string list_items(const std::vector<std::string>& items);

// Writes `content` to `path`; fails the test when it cannot.
void put_file(const std::string& path, const std::string& content);
// The file's content, or "<absent>".
std::string file_text(const std::string& path);
// Big-endian 32-bit counters, packed.
std::string counters(const std::vector<long long>& values);

// Runs /bin/pagesmith on a template named `page` (under /var/tmp) holding
// `body`, with the invocation arguments after the template path; gives what
// it wrote to standard output.
std::string render(const std::string& page, const std::string& body, const std::vector<std::string>& args = {});
// The same for one tag on a page without page arguments.
std::string render_tag(const std::string& tag);

// How many times `part` occurs in `text`.
int occurrences(const std::string& text, const std::string& part);

// A fresh unit with dispatchd running; /bin/modemd is the real one, on the
// simulator the sandbox started.
class PagesFixture : public unit_test::UnitFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Waits until the modem process dispatchd started is in the pid table,
    // alive and has its modem ready; its pid, or 0.
    int wait_for_ready_modem();
    // Writes the pid table's first record with `pid` (device "/dev/ttyS0").
    static void put_pid_table(int pid);

    unit_test::Program dispatchd_;
};

} // namespace pages_test
