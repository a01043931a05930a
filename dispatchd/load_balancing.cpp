// Load balancing with other units: the local load-balancing program asks on
// port 20207 for the next waiting job and reports what became of each
// distributed message. A report writes the message's status record and
// finishes (or drops) the sent-message record held since the job was built
// for the peer; a job request goes to the hand-over, which answers on port
// 20208.
#include "load_balancing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "api_status.h"
#include "byteorder.h"
#include "files.h"
#include "job_handover.h"
#include "send_request.h"
#include "unique_fd.h"

#include "debug.h"

namespace dispatchd {

namespace {

constexpr std::size_t kLbMessageLimit = 64;
constexpr std::uint32_t kSeveralSlavesOrigin = 5;

std::vector<std::string> words_of(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        auto end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// A whole decimal number (an optional sign, then digits); none otherwise.
std::optional<long> decimal(const std::string& word)
{
    if (word.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno != 0)
        return std::nullopt;
    return value;
}

// "a.b.c.d:X:Y" of a master's report.
bool parse_master_detail(const std::string& detail, DistributionReport& report)
{
    const auto first = detail.find(':');
    if (first == std::string::npos)
        return false;
    const auto second = detail.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    in_addr address{};
    if (::inet_pton(AF_INET, detail.substr(0, first).c_str(), &address) != 1)
        return false;
    const auto x = decimal(detail.substr(first + 1, second - first - 1));
    const auto y = decimal(detail.substr(second + 1));
    if (!x || !y)
        return false;
    report.role = DistributionRole::master;
    report.peer_address_be = address.s_addr;
    report.number = static_cast<std::uint32_t>(*x);
    report.third_number = static_cast<std::uint32_t>(*y);
    return true;
}

void write_status(long message_id, int code)
{
    if (message_id > 0)
        set_api_status(static_cast<std::uint32_t>(message_id), code);
}

void drop_held_record()
{
    std::string& held = held_peer_record();
    if (!held.empty())
        quillon::remove_file(held);
    held.clear();
}

// A report about a distributed message: its status and the held record.
void apply_report(long message_id, long role, const std::string& detail)
{
    auto& report = distribution_report();
    switch (role) {
    case 0: {
        DistributionReport parsed;
        if (!parse_master_detail(detail, parsed)) {
            QUILLON_DEBUG("master report without an address [%s]", detail.c_str());
            return;
        }
        report = parsed;
        write_status(message_id, kApiDistributedToSlave);
        finish_peer_record(parsed.number);
        return;
    }
    case 1: {
        const auto x = decimal(detail);
        if (!x) {
            QUILLON_DEBUG("slave report without its number [%s]", detail.c_str());
            return;
        }
        report = DistributionReport{};
        report.role = DistributionRole::slave;
        report.number = static_cast<std::uint32_t>(*x);
        write_status(message_id, kApiDistributedToSlave);
        finish_peer_record(static_cast<std::uint32_t>(*x));
        return;
    }
    case 2:
        report = DistributionReport{};
        write_status(message_id, kApiDistributedToSlaves);
        finish_peer_record(kSeveralSlavesOrigin);
        return;
    case -1:
        if (!detail.starts_with("ERROR"))
            return;
        write_status(message_id, kApiDistributionError);
        drop_held_record();
        return;
    default:
        return;
    }
}

} // namespace

void finish_peer_record(std::uint32_t number)
{
    std::string& held = held_peer_record();
    if (held.empty())
        return;
    const std::string path = held;
    held.clear();
    quillon::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return;
    unsigned char length_bytes[4];
    off_t size = ::lseek(fd.get(), 0, SEEK_END);
    if (size < 8 || ::pread(fd.get(), length_bytes, 4, 0) != 4) {
        quillon::remove_file(path);
        return;
    }
    const std::uint32_t list_length = quillon::get_be32(length_bytes);
    // The origin field follows the list; a length that points past the file
    // is a damaged record, which is not announced.
    if (static_cast<off_t>(list_length) > size - 8) {
        quillon::remove_file(path);
        return;
    }
    unsigned char origin[4];
    quillon::put_be32(origin, number);
    if (::pwrite(fd.get(), origin, 4, static_cast<off_t>(4 + list_length)) != 4) {
        quillon::remove_file(path);
        return;
    }
    fd.reset();
    if (announce_outbox_record(path) <= 0)
        quillon::remove_file(path);
}

void handle_lb_message(const std::string& datagram)
{
    const std::string text = datagram.substr(0, std::min(datagram.find('\0'), kLbMessageLimit));
    if (text.find("LB_UP") != std::string::npos || text.find("LB_OK") == std::string::npos)
        return;
    const auto words = words_of(text);
    bool asks_for_job = false;
    if (words.size() == 1) {
        asks_for_job = true;
    } else if (words.size() == 2) {
        asks_for_job = words[1].starts_with("request");
    } else if (words.size() >= 3) {
        asks_for_job = words[1].starts_with("request");
        const auto role = decimal(words[2]);
        if (role) {
            const long message_id = asks_for_job ? 0 : decimal(words[1]).value_or(0);
            apply_report(message_id, *role, words.size() > 3 ? words[3] : std::string());
        }
    }
    if (asks_for_job)
        job_handover().peer_asks_for_job();
    // A later status without a report must carry no peer data.
    distribution_report() = DistributionReport{};
}

} // namespace dispatchd
