// One send request of many recipients through the whole gateway: the
// driver fills the address book, writes a request file for all of it and
// sends "send-sms" and its path to dispatchd, which builds the job and hands
// it to the modemd it started; modemd sends every SMS through the modem
// simulator.
//
// Prints the CPU time that modemd and dispatchd spend per SMS (from the
// request to the last SMS at the network) and the wall time per SMS against
// the floor of the fixed pauses of sending: per message 1 second after the
// command, 1 before reading the prompt, 1 after the text, 1 before reading
// the answer, 1 before reading what the modem said after the part, and the
// main loop's 1-second wait before the next recipient; the wall time is
// taken from the first SMS at the network to the last. Asserts nothing.
//
//   UNIT_TIME_SCALE=5000 unit-sandbox --services -- end_to_end_bench MODEMSIM 1000
//   UNIT_TIME_SCALE=10 unit-sandbox --services -- end_to_end_bench MODEMSIM 20
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clock.h"
#include "files.h"
#include "modemsim_client.h"
#include "process.h"
#include "send_bench.h"
#include "sockets.h"

namespace {

using bench::real_now;
using bench::wait_until;

constexpr const char* kRequestPath = "/tmp/benchRequest-0-2";
constexpr const char* kProgram = "end_to_end_bench";
constexpr std::uint16_t kAdminPort = 20205;


// One framed administration request; the reply, or "<no reply>".
std::string admin_request(const std::string& request)
{
    quillon::UdpDatagram socket;
    if (!socket.open())
        return "<no socket>";
    std::string length(6, '\0');
    const std::string digits = std::to_string(request.size());
    std::memcpy(length.data(), digits.data(), digits.size());
    if (socket.send_to(kAdminPort, length) < 0 || socket.send_to(kAdminPort, request) < 0)
        return "<not sent>";
    pollfd ready{socket.fd(), POLLIN, 0};
    if (poll(&ready, 1, 30000) <= 0)
        return "<no reply>";
    char buffer[1024];
    const ssize_t n = socket.receive(buffer, sizeof buffer);
    return n < 0 ? "<no reply>" : std::string(buffer, static_cast<std::size_t>(n));
}

bool udp_port_bound(std::uint16_t port)
{
    char needle[16];
    std::snprintf(needle, sizeof needle, ":%04X ", port);
    std::string table;
    return quillon::read_file("/proc/net/udp", table) && table.find(needle) != std::string::npos;
}

std::size_t network_count(const modemsim::Client& simulator)
{
    const std::string count = simulator.status_value("sent");
    return count.empty() ? 0 : std::stoul(count);
}


// The request's text form for the whole address book. dispatchd reads at
// most 5300 bytes of a request file, so a thousand numbers go in the book.
std::string request_text(const std::string& text)
{
    return "bench)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:7:__ALL__)|(NAME:0:)|(GROUP:0:";
}

// The address book of `recipients` entries, through the administration port.
bool fill_address_book(int recipients)
{
    char command[96];
    for (int i = 0; i < recipients; ++i) {
        std::snprintf(command, sizeof command, "add-sms phone_book Bench%04d^|^+1555%07d^|^^|^", i, i);
        if (admin_request(command) != "SUCCESS")
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::SendArguments arguments;
    if (!bench::read_send_arguments(kProgram, argc, argv, arguments))
        return 1;
    const int recipients = arguments.recipients;
    const double scale = quillon::time_scale();

    modemsim::Simulator simulator;
    if (!simulator.start(arguments.simulator, "/dev/ttyS0", "/var/run/modemsim.ctl"))
        return bench::fail(kProgram, "the simulator did not come up");
    const modemsim::Client client;
    quillon::SpawnOptions options;
    options.output = "/var/run/dispatchd_bench.out";
    options.null_input = true;
    const pid_t dispatchd = quillon::start_program({"/bin/dispatchd"}, options);
    if (dispatchd < 0)
        return bench::fail(kProgram, "cannot start /bin/dispatchd");

    // Up when the modem has been initialised and its start-up signal query
    // answered; then the line is quiet.
    const bool up = wait_until(20, [] { return udp_port_bound(kAdminPort); }) && wait_until(120 + 60 / scale, [&] {
                        for (const std::string& line : client.command_log())
                            if (line == "AT+CSQ")
                                return true;
                        return false;
                    });
    const pid_t modemd = bench::process_named("modemd");
    if (!up || modemd < 0)
        return bench::fail(kProgram, "the modem did not come up");
    quillon::pause_seconds(5);

    const std::string text = "Benchmark message: the gateway sends one single-part SMS to each recipient.";
    if (!fill_address_book(recipients))
        return bench::fail(kProgram, "cannot fill the address book");
    if (!quillon::write_file(kRequestPath, request_text(text)))
        return bench::fail(kProgram, "cannot write the request file");
    const std::size_t before = network_count(client);
    const double modemd_before = bench::process_cpu(modemd).total();
    const double dispatchd_before = bench::process_cpu(dispatchd).total();
    const double simulator_before = bench::process_cpu(simulator.pid()).total();
    const double started = real_now();
    const std::string reply = admin_request(std::string("send-sms ") + kRequestPath);
    if (!reply.empty() && reply != "OK")
        return bench::fail(kProgram, ("dispatchd refused the request: " + reply).c_str());
    double first_at = -1;
    const bool done = wait_until(60 + recipients * 20 / scale, [&] {
        const std::size_t count = network_count(client);
        if (first_at < 0 && count > before)
            first_at = real_now() - started;
        return count >= before + static_cast<std::size_t>(recipients);
    });
    const double wall = real_now() - started;
    const double modemd_cpu = bench::process_cpu(modemd).total() - modemd_before;
    const double dispatchd_cpu = bench::process_cpu(dispatchd).total() - dispatchd_before;
    const double simulator_cpu = bench::process_cpu(simulator.pid()).total() - simulator_before;
    const std::size_t sent = network_count(client) - before;
    if (!done)
        std::fprintf(stderr, "end_to_end_bench: only %zu of %d SMS reached the network\n", sent, recipients);

    const double per = sent > 0 ? 1000.0 / static_cast<double>(sent) : 0;
    // Steady state: from the first SMS at the network to the last, so that
    // neither the job's building nor the last message's trailing pauses count.
    const double per_sms = sent > 1 ? (wall - first_at) / static_cast<double>(sent - 1) : 0;
    const double system_seconds = per_sms * scale;
    std::printf("end to end: one request of %d recipients, %zu SMS at the network, time scale %g\n", recipients,
                sent, scale);
    std::printf("first SMS at the network %.3f s after the request\n", first_at);
    std::printf("modemd CPU per SMS:     %.3f ms (target below 1 ms)\n", modemd_cpu * per);
    std::printf("dispatchd CPU per SMS:  %.3f ms (target below 1 ms)\n", dispatchd_cpu * per);
    std::printf("simulator CPU per SMS:  %.3f ms\n", simulator_cpu * per);
    bench::print_wall_per_sms(per_sms * 1000, system_seconds);

    // dispatchd first, so that it starts no other modem process.
    kill(dispatchd, SIGTERM);
    waitpid(dispatchd, nullptr, 0);
    quillon::signal_processes_named("modemd", SIGTERM);
    simulator.stop();
    return done ? 0 : 1;
}
