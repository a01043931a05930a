// Control client of the modem simulator.
#include "modemsim_client.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"
#include "text_codec.h"
#include "unique_fd.h"

namespace modemsim {

namespace {

// Harness time-outs are real time: they bound a test's wait for the
// simulator and are no part of the system's pacing.
double real_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Splits the time into whole seconds and nanoseconds: 1.5 becomes 1 and 500000000. When a signal
// interrupts the sleep, nanosleep writes the time still due back into ts, so the next round sleeps
// only the rest.
void real_sleep(double seconds)
{
    timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// Splits a line such as "seq=3", tab, "text=a=b" into seq → "3" and text → "a=b": only the first
// '=' of a field separates. Values are unescaped after the split, so an escaped tab cannot be
// taken for a separator. A field without '=' is dropped, and of two equal keys the later one wins.
std::map<std::string, std::string> tab_fields(const std::string& line)
{
    std::map<std::string, std::string> out;
    size_t p = 0;
    while (p <= line.size()) {
        size_t e = line.find('\t', p);
        if (e == std::string::npos)
            e = line.size();
        std::string field = line.substr(p, e - p);
        size_t eq = field.find('=');
        if (eq != std::string::npos)
            out[field.substr(0, eq)] = unescape_bytes(field.substr(eq + 1));
        p = e + 1;
    }
    return out;
}

// A missing key and a value that does not start with a number both read as 0, so a caller cannot
// tell them from a real 0.
int field_int(const std::map<std::string, std::string>& f, const char* key)
{
    auto it = f.find(key);
    return it == f.end() ? 0 : std::atoi(it->second.c_str());
}

// The arguments that deliver() and store() share. Optional ones are left out when empty or
// negative, which leaves the choice to the simulator. The result has no leading space, while
// everything appended to it brings its own.
std::string message_args(const SmsToModem& sms)
{
    // Spaces are the separators of the arguments: send them escaped.
    auto arg = [](const std::string& s) {
        std::string e = escape_bytes(s), out;
        for (char c : e)
            out += c == ' ' ? std::string("\\x20") : std::string(1, c);
        return out;
    };
    std::string a = "from=" + arg(sms.from) + " dcs=" + std::to_string(sms.dcs);
    if (!sms.alpha.empty())
        a += " alpha=" + arg(sms.alpha);
    if (!sms.date.empty())
        a += " date=" + arg(sms.date);
    if (sms.fo >= 0)
        a += " fo=" + std::to_string(sms.fo);
    if (sms.length >= 0)
        a += " len=" + std::to_string(sms.length);
    return a;
}

// The text travels as hexadecimal, so no byte of it can clash with the separators of the command.
// A non-empty ucs2_hex takes precedence over text and is passed on as given.
std::string message_text(const SmsToModem& sms)
{
    if (!sms.ucs2_hex.empty())
        return " hex=" + sms.ucs2_hex;
    return " hex=" + hex_encode(sms.text);
}

} // namespace

std::string escape_for_control(std::string_view bytes) { return escape_bytes(bytes); }
std::string unescape_from_control(std::string_view text) { return unescape_bytes(text); }

// Each call opens a socket of its own, so a late reply to an earlier, timed-out command cannot be
// taken for the answer to this one. Nothing is returned on any socket error as well as on a
// time-out; an empty datagram counts as a reply and gives an empty string.
std::optional<std::string> Client::request(std::string_view command, double timeout) const
{
    quillon::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::nullopt;
    // An automatically bound (abstract) address: the reply needs one, and it
    // leaves no file behind.
    sa_family_t family = AF_UNIX;
    // Passing the family alone, without a path, is what asks Linux to choose the address.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&family), sizeof family) != 0)
        return std::nullopt;
    int rcvbuf = 256 * 1024;
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL, which the zeroed structure already holds
    // and the length below counts: a path of 21 characters gives 2 + 21 + 1 = 24 on Linux.
    if (path_.size() >= sizeof to.sun_path)
        return std::nullopt;
    std::memcpy(to.sun_path, path_.data(), path_.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size() + 1);
    if (sendto(fd.get(), command.data(), command.size(), 0, reinterpret_cast<sockaddr*>(&to), len) < 0)
        return std::nullopt;
    // The deadline is fixed once and the remaining time worked out anew in each round, so
    // interrupted polls do not lengthen the wait.
    double deadline = real_now() + timeout;
    for (;;) {
        double left = deadline - real_now();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd.get(), POLLIN, 0};
        // poll takes whole milliseconds. Adding one keeps a remainder below a millisecond from
        // becoming 0, which would turn the end of the wait into a busy loop.
        int n = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        std::string reply(65536, '\0');
        ssize_t got = recv(fd.get(), reply.data(), reply.size(), 0);
        if (got < 0)
            return std::nullopt;
        // Cuts the buffer to the bytes received, so that comparisons such as the one with "OK" in
        // wait_until_up() do not see the padding. A datagram longer than the buffer would lose its
        // tail.
        reply.resize(static_cast<size_t>(got));
        return reply;
    }
}

bool Client::ok(std::string_view command) const
{
    auto reply = request(command);
    return reply && reply->compare(0, 2, "OK") == 0;
}

bool Client::wait_until_up(double timeout) const
{
    // Each ping has a short time-out of its own, so one lost while the simulator starts costs half
    // a second at most. When the socket does not exist yet, request() fails at once, and the pause
    // keeps the loop from spinning.
    double deadline = real_now() + timeout;
    while (real_now() < deadline) {
        if (auto reply = request("ping", 0.5); reply && *reply == "OK")
            return true;
        real_sleep(0.02);
    }
    return false;
}

bool Client::deliver(const SmsToModem& sms) const
{
    std::string cmd = "deliver " + message_args(sms);
    if (sms.cut >= 0)
        cmd += " cut=" + std::to_string(sms.cut);
    if (sms.resume >= 0)
        cmd += " resume=" + std::to_string(sms.resume);
    return ok(cmd + message_text(sms));
}

// "OK index=" is nine characters, so the number starts at offset 9: "OK index=7" gives 7. A
// missing reply or any other answer gives 0.
int Client::store(const SmsToModem& sms, const std::string& memory, bool notify) const
{
    std::string cmd = "store " + message_args(sms);
    if (!memory.empty())
        cmd += " mem=" + memory;
    if (!notify)
        cmd += " notify=0";
    auto reply = request(cmd + message_text(sms));
    if (!reply || reply->compare(0, 9, "OK index=") != 0)
        return 0;
    return std::atoi(reply->c_str() + 9);
}

bool Client::signal(int rssi, int ber) const { return ok("signal " + std::to_string(rssi) + " " + std::to_string(ber)); }

// The answer goes last and unescaped, since it may hold spaces, as in "fail 2 stage=prompt +CMS
// ERROR: 512". Options therefore have to be added before it.
bool Client::fail(int count, const std::string& answer, const std::string& command_prefix, bool at_prompt) const
{
    std::string cmd = "fail " + std::to_string(count);
    if (!command_prefix.empty())
        cmd += " cmd=" + escape_bytes(command_prefix);
    if (at_prompt)
        cmd += " stage=prompt";
    return ok(cmd + " " + answer);
}

bool Client::cut_next(long bytes, double resume) const
{
    std::string cmd = "cut " + std::to_string(bytes);
    if (resume >= 0)
        cmd += " resume=" + std::to_string(resume);
    return ok(cmd);
}

bool Client::raw(std::string_view bytes) const { return ok("raw " + escape_bytes(bytes)); }

// Collects a listing that may not fit one datagram. Each request carries the number of lines
// already held as the offset of the next page, so with 40 lines read the command ends in " 40". A
// failed request returns what has been collected so far, without a sign that it is incomplete.
std::vector<std::string> Client::paged(const std::string& command) const
{
    std::vector<std::string> lines;
    for (;;) {
        auto reply = request(command + " " + std::to_string(lines.size()));
        if (!reply || reply->compare(0, 9, "OK total=") != 0)
            return lines;
        size_t total = std::strtoul(reply->c_str() + 9, nullptr, 10);
        size_t count_at = reply->find(" count=");
        size_t count = count_at == std::string::npos ? 0 : std::strtoul(reply->c_str() + count_at + 7, nullptr, 10);
        // The first line of the reply holds the counts; the entries start after its newline. The
        // last entry needs no newline of its own.
        size_t p = reply->find('\n');
        while (p != std::string::npos) {
            size_t e = reply->find('\n', p + 1);
            lines.push_back(reply->substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1));
            p = e;
        }
        // A page with a count of 0 ends the loop even when the total is not reached; otherwise the
        // same offset would be asked for again and again.
        if (count == 0 || lines.size() >= total)
            return lines;
    }
}

// Fields that a line lacks become 0 or an empty string. The values come out of tab_fields()
// already unescaped.
std::vector<NetworkMessage> Client::sent() const
{
    std::vector<NetworkMessage> out;
    for (const std::string& line : paged("sent")) {
        auto f = tab_fields(line);
        NetworkMessage m;
        m.seq = field_int(f, "seq");
        m.number = f["to"];
        m.toda = field_int(f, "toda");
        m.text = f["text"];
        m.charset = f["charset"];
        m.fo = field_int(f, "fo");
        m.vp = field_int(f, "vp");
        m.pid = field_int(f, "pid");
        m.dcs = field_int(f, "dcs");
        m.mr = field_int(f, "mr");
        out.push_back(m);
    }
    return out;
}

std::vector<std::string> Client::command_log() const
{
    // Log lines are plain escaped text without fields, so they are unescaped here as a whole,
    // after paged() has split them at the real newlines.
    std::vector<std::string> out;
    for (const std::string& line : paged("log"))
        out.push_back(unescape_bytes(line));
    return out;
}

std::string Client::status_value(const std::string& key) const
{
    auto reply = request("status");
    if (!reply)
        return {};
    // The leading newline ties the key to the start of a line, so "ber" does not match inside
    // "number=". A pair on the very first line of the reply is therefore not found.
    std::string needle = "\n" + key + "=";
    size_t p = reply->find(needle);
    if (p == std::string::npos)
        return {};
    p += needle.size();
    // On the last line find() gives npos; the length is then still larger than the rest, and
    // substr() stops at the end.
    return reply->substr(p, reply->find('\n', p) - p);
}

bool Simulator::start(const std::string& program, const std::string& device, const std::string& control,
                      const std::vector<std::string>& extra)
{
    // An object holds one child at a time: a simulator from an earlier start is ended and reaped
    // before pid_ is overwritten.
    stop();
    std::vector<std::string> argv = {program, "--device", device, "--control", control};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = quillon::start_program(argv);
    if (pid_ < 0)
        return false;
    Client client(control);
    double deadline = real_now() + 10;
    while (real_now() < deadline) {
        // Both the device and the control socket must be there, since a test uses the two. Any
        // reply to the ping will do.
        if (access(device.c_str(), F_OK) == 0 && client.request("ping", 0.5))
            return true;
        int status = 0;
        // The child has exited early and is now reaped. Its pid may be reused, so pid_ is cleared
        // to keep stop() from signalling a stranger.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        real_sleep(0.01);
    }
    stop();
    return false;
}

void Simulator::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    double deadline = real_now() + 5;
    // waitpid gives 0 while the child still runs. After five seconds SIGKILL follows, and the
    // blocking waitpid then reaps the child so that no zombie stays behind.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (real_now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        real_sleep(0.005);
    }
    // Makes a second stop() do nothing, which the destructor relies on after an explicit call.
    pid_ = -1;
}

} // namespace modemsim
