// Pages rendered by the real pagesmith, and the daemons behind them.
#include "book_harness.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "admin_client.h"
#include "files.h"
#include "unique_fd.h"

// POSIX leaves this declaration to the program. render copies the environment from here for the
// child.
extern char** environ;

namespace pagesmith_test {

namespace {

constexpr const char* kTemplateDir = "/tmp/www";

} // namespace

std::string write_template(const std::string& page, const std::string& text)
{
    quillon::make_directories(kTemplateDir);
    const std::string path = std::string(kTemplateDir) + "/" + page;
    quillon::write_file(path, text);
    return path;
}

// A failure to create the pipe or start the program comes back as a marker text, so a comparison
// shows it. The exit status is not reported.
std::string render(
    const std::string& template_path, const std::vector<std::string>& arguments, const std::string& session)
{
    std::vector<std::string> argv = {"/bin/pagesmith", template_path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, which must not change until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps a program started at the same time from inheriting this write end and
    // delaying the end of output. The child's standard output, made by dup2, does not carry the
    // flag.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "<no pipe>";
    quillon::UniqueFd read_end(out[0]), write_end(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> environment;
    // An inherited session is dropped (19 is the length of the name with its "="), so an empty
    // `session` means none at all.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 19) != "QUILLON_SESSION_ID=")
            environment.emplace_back(*e);
    if (!session.empty())
        environment.push_back("QUILLON_SESSION_ID=" + session);
    std::vector<char*> env;
    for (std::string& e : environment)
        env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds its own write end, read would never report the end of the output.
    write_end.reset();
    if (spawned != 0)
        return "<not started>";

    std::string output;
    char buffer[65536];
    // The pipe is emptied before waiting for the child: a page larger than the pipe would
    // otherwise block the child for good.
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return output;
}

// Renders running side by side need different page names, since the name decides the template
// file.
std::string render_tag(const std::string& page, const std::string& tag, const std::vector<std::string>& arguments,
    const std::string& session)
{
    return render(write_template(page, "~" + tag + "~"), arguments, session);
}

bool start_dispatchd(unit_test::Program& dispatchd)
{
    return dispatchd.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr") && unit_test::wait_for_admin_port();
}

bool start_vaultd(unit_test::Program& vaultd)
{
    // A socket left by an earlier run would end the wait before the start.
    ::unlink("/var/run/INBOXSQL_HTML_CM");
    return vaultd.start({"/bin/vaultd"}, "/var/log/vaultd.stderr") &&
        unit_test::wait_for_path("/var/run/INBOXSQL_HTML_CM");
}

std::string admin(const std::string& command)
{
    const auto reply = unit_test::admin_request(command);
    return reply ? *reply : "<no reply>";
}

// Padding to five digits keeps text order equal to number order up to 99999.
std::string book_name(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "Name%05d", i);
    return name;
}

std::string book_number(int i)
{
    char number[24];
    std::snprintf(number, sizeof number, "+44700%08d", i);
    return number;
}

void write_book_file(int count)
{
    // Name first (the book loads keyed by name), no description, no group.
    std::string book;
    // Entry 1 becomes "Name00001^|^+4470000000001^|^^|^^|^", each of its four fields followed by a
    // separator.
    for (int i = 1; i <= count; ++i)
        book += book_name(i) + "^|^" + book_number(i) + "^|^^|^^|^\n";
    quillon::make_directories("/var/AddressBook");
    quillon::write_file("/var/AddressBook/Address_Book", book);
}

} // namespace pagesmith_test
