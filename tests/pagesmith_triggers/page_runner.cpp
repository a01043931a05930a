/*
 * Writes a page template to disk, runs pagesmith on it as a child process and returns the captured
 * output as text, with a failed run folded into that text so that a test's string comparison shows
 * it. Other helpers build the list records, counters and pid table that the tests lay out as
 * files. The fixture brings dispatchd up before a test body runs, because list tags depend on its
 * answers, and kills it and modemd afterwards.
 */
#include "page_runner.h"

#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "admin_client.h"
#include "byteorder.h"
#include "files.h"
#include "process.h"

namespace pages_test {
namespace {

constexpr const char* kErrorLog = "/var/log/dispatchd.stderr";
constexpr const char* kPageOutput = "/var/tmp/page.out";
constexpr double kModemUpSeconds = 60.0;

// The pid is big-endian in bytes 16 and 17, so a table under 18 bytes gives 0, as a missing one
// does.
int table_pid()
{
    std::string table;
    if (!quillon::read_file("/var/run/modemd_pid_file", table) || table.size() < 18)
        return 0;
    return quillon::get_be16(table.data() + 16);
}

} // namespace

std::string list_record(const std::vector<std::string>& fields)
{
    std::string body = "^|^";
    for (const auto& f : fields)
        body += f + "^|^";
    // The count takes in the leading separator but not its own digits: fields a and b give
    // 11^|^a^|^b^|^.
    return std::to_string(body.size()) + body;
}

std::string list_items(const std::vector<std::string>& items)
{
    std::string field;
    for (const auto& i : items)
        field += i + "]|[";
    return field;
}

void put_file(const std::string& path, const std::string& content)
{
    ASSERT_TRUE(quillon::write_file(path, content)) << path;
}

std::string file_text(const std::string& path)
{
    std::string text;
    return quillon::read_file(path, text) ? text : "<absent>";
}

std::string counters(const std::vector<long long>& values)
{
    std::string bytes;
    for (long long v : values)
        quillon::append_be32(bytes, static_cast<std::uint32_t>(v));
    return bytes;
}

std::string render(const std::string& page, const std::string& body, const std::vector<std::string>& args)
{
    const std::string path = "/var/tmp/" + page;
    if (!quillon::write_file(path, body))
        return "<template not written>";
    // Without this, a run that writes no output could hand back the page of the run before.
    quillon::remove_file(kPageOutput);
    std::vector<std::string> argv = {"/bin/pagesmith", path};
    argv.insert(argv.end(), args.begin(), args.end());
    quillon::SpawnOptions options;
    options.output = kPageOutput;
    const int status = quillon::run_program(argv, options);
    if (status != 0)
        return "<pagesmith ended with " + std::to_string(status) + ">" + file_text(kPageOutput);
    return file_text(kPageOutput);
}

std::string render_tag(const std::string& tag)
{
    return render("page.html", "~webscript " + tag + "~");
}

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    // Resuming past each match leaves overlaps out (aa occurs once in aaa); part must not be
    // empty, or the search would stay in place.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

void PagesFixture::SetUp()
{
    UnitFixture::SetUp();
    ASSERT_TRUE(dispatchd_.start({"/bin/dispatchd"}, kErrorLog));
    ASSERT_TRUE(unit_test::wait_for_admin_port());
    put_file("/var/run/user_id", "id=7\n");
}

void PagesFixture::TearDown()
{
    dispatchd_.stop(SIGKILL);
    quillon::signal_processes_named("modemd", SIGKILL);
    if (HasFailure())
        std::fprintf(stderr, "%s\n", file_text(kErrorLog).c_str());
}

int PagesFixture::wait_for_ready_modem()
{
    int pid = 0;
    const bool up = unit_test::wait_until(
        [&] {
            pid = table_pid();
            return pid != 0 && unit_test::modem_ready_byte() == '1';
        },
        kModemUpSeconds);
    return up ? pid : 0;
}

void PagesFixture::put_pid_table(int pid)
{
    std::string table(152, '\0');
    // The name is exactly 10 characters, so the table keeps its 152 bytes and the pid lands at
    // offset 16.
    table.replace(0, 10, "/dev/ttyS0");
    quillon::put_be16(reinterpret_cast<unsigned char*>(table.data()) + 16, static_cast<std::uint16_t>(pid));
    put_file("/var/run/modemd_pid_file", table);
}

} // namespace pages_test
