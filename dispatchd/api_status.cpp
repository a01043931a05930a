// Status records of the send interface and the statistics files that the
// pages read. Every record is rewritten in one 72-byte write at its place,
// because the send interface and the pages read the file without locking.
#include "api_status.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "api_status_record.h"
#include "byteorder.h"
#include "cm/cli_common_api.h"
#include "files.h"
#include "paths.h"
#include "server_state.h"
#include "unique_fd.h"

#include "debug.h"

namespace dispatchd {

namespace {

// Byte length of the header of the slave id file. Its four bytes at offset 4 hold the number of
// entries already stored, and the entries follow the header.
constexpr std::size_t kSlaveHeader = quillon::kSlaveMessageIdHeaderSize;

// pread or pwrite until all `size` bytes have moved; false on an error or
// at the end of the file.
template <typename Byte, typename Transfer>
bool transfer_exact(Transfer transfer, int fd, Byte* at, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = transfer(fd, at, size, offset);
        // A signal that interrupts the call before any byte moves is no failure, so the same range
        // is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short transfer continues behind what has moved: after 30 of 72 bytes, the next call
        // asks for 42 bytes at an offset 30 higher.
        at += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool read_exact(int fd, void* buffer, std::size_t size, off_t offset)
{
    return transfer_exact(::pread, fd, static_cast<unsigned char*>(buffer), size, offset);
}

bool write_exact(int fd, const void* buffer, std::size_t size, off_t offset)
{
    return transfer_exact(::pwrite, fd, static_cast<const unsigned char*>(buffer), size, offset);
}

// Stores the fields as `std::tm` holds them, so the month counts from 0 and the year from 1900.
// The array is of `long` because `tm_gmtoff` is one; `record.time` must not have more than its ten
// elements.
void put_local_time(quillon::ApiStatusRecord& record)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const long words[10] = {t.tm_sec,  t.tm_min,  t.tm_hour,  t.tm_mday,   t.tm_mon, t.tm_year,
                            t.tm_wday, t.tm_yday, t.tm_isdst, t.tm_gmtoff};
    for (std::size_t i = 0; i < record.time.size(); ++i)
        record.time[i] = static_cast<std::int32_t>(words[i]);
}

std::uint32_t parse_u32(std::string_view text)
{
    // `std::from_chars` accepts no leading blanks, so they go first. It stops at the first
    // non-digit, so " 42\r" gives 42; text without digits or beyond 32 bits leaves the value at 0.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Appends the ids that other units gave this message to the slave id file
// and notes where they start and how many there are in the record.
void add_slave_message_ids(quillon::ApiStatusRecord& record)
{
    if (!quillon::file_exists(kSlaveMessageIdFile))
        quillon::write_file(kSlaveMessageIdFile, std::string(kSlaveHeader, '\0'));

    std::string info;
    if (!quillon::read_file(kSlaveMessageIdInfo, info) || info.empty())
        return;

    std::string added;
    std::uint32_t count = 0;
    std::string_view rest = info;
    // Each line is a unit followed by its ids, separated by semicolons: "unit;17;18;" adds 17 and
    // 18. The first line without a semicolon ends the reading, but ids collected before it are
    // kept.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos)
            break;
        const std::string_view unit = line.substr(0, semicolon);
        // Text from the first colon on is dropped, because `inet_pton` takes a bare address only.
        const std::string address(unit.substr(0, unit.find(':')));
        in_addr peer{};
        ::inet_pton(AF_INET, address.c_str(), &peer);
        std::string_view ids = line.substr(semicolon + 1);
        while (!ids.empty()) {
            const std::size_t next = ids.find(';');
            const std::string_view id = ids.substr(0, next);
            ids = next == std::string_view::npos ? std::string_view{} : ids.substr(next + 1);
            // A field that is empty or blank, such as a lone carriage return before the line end,
            // must not be counted as id 0.
            if (id.empty() || id.find_first_not_of(" \t\r") == std::string_view::npos)
                continue;
            added += quillon::encode_slave_message_id({record.message_id, peer.s_addr, parse_u32(id)});
            ++count;
        }
    }
    if (count == 0)
        return;

    quillon::UniqueFd fd(::open(kSlaveMessageIdFile, O_RDWR));
    if (!fd.valid())
        return;
    unsigned char header[kSlaveHeader] = {};
    if (!read_exact(fd.get(), header, kSlaveHeader, 0))
        return;
    const std::uint32_t before = quillon::get_be32(header + 4);
    // Entries have a fixed size, so the old count gives the place to append: with 5 stored, the
    // new ones start behind the header and five entries.
    const off_t at = static_cast<off_t>(kSlaveHeader) + static_cast<off_t>(before) * static_cast<off_t>(quillon::kSlaveMessageIdEntrySize);
    if (!write_exact(fd.get(), added.data(), added.size(), at))
        return;
    // The count is raised only after the entries are written, so a failed append leaves the old
    // count, which does not cover the partial data.
    quillon::put_be32(header + 4, before + count);
    write_exact(fd.get(), header + 4, 4, 4);

    // Index of the first new entry, counted from 0, which equals the old count.
    record.first_entry = before;
    // Only the low 11 bits of the count are kept in the record.
    record.entry_count = static_cast<int>(count & 0x7FF);
}

} // namespace

DistributionReport& distribution_report()
{
    static DistributionReport report;
    return report;
}

int set_api_status(std::uint32_t message_id, int code)
{
    quillon::UniqueFd fd(::open(kApiStatusFile, O_RDWR));
    if (!fd.valid())
        return 0;
    // A first record must be whole before its id counts.
    unsigned char first[kApiStatusRecord];
    // Its id anchors the file: places are computed relative to it, so a file shorter than the
    // header and one record is refused.
    if (!read_exact(fd.get(), first, sizeof first, static_cast<off_t>(kApiStatusHeader)))
        return 0;
    const std::uint32_t first_id = quillon::get_be32(first);
    if (message_id < first_id)
        return 0;
    // Records lie in id order without gaps: if the first id is 100, id 103 goes to 4 + 3 * 72 =
    // 220. The check above keeps the unsigned subtraction from wrapping.
    const off_t offset = static_cast<off_t>(kApiStatusHeader) +
                         static_cast<off_t>(message_id - first_id) * static_cast<off_t>(kApiStatusRecord);

    quillon::ApiStatusRecord record;
    record.message_id = message_id;
    record.status = code;
    put_local_time(record);

    // Held by reference, so the reset further down clears the shared report itself and not a copy.
    DistributionReport& report = distribution_report();
    if (code == kApiDistributedToSlave) {
        if (report.role == DistributionRole::master) {
            record.peer_address_be = report.peer_address_be;
            record.number = static_cast<int>(report.number & 7);
            record.third_number = report.third_number;
        } else if (report.role == DistributionRole::slave) {
            record.number = static_cast<int>(report.number & 7);
            add_slave_message_ids(record);
        }
    } else if (code == kApiDistributedToSlaves) {
        add_slave_message_ids(record);
    }
    // A later code 6 without a report of its own must write no peer data.
    report = DistributionReport{};

    const std::string bytes = quillon::encode_api_status_record(record);
    if (!write_exact(fd.get(), bytes.data(), bytes.size(), offset))
        return 0;
    ::fsync(fd.get());
    return 1;
}

// The counter is stored big-endian and wraps to 0 after 4294967295. A negative offset means there
// is nothing to count.
void count_refused_trigger(long offset)
{
    if (offset < 0)
        return;
    quillon::UniqueFd fd(::open(kSmsStatsFile, O_RDWR));
    if (!fd.valid()) {
        std::fprintf(stderr, "1 - %d\n", errno);
        return;
    }
    unsigned char counter[4];
    if (!read_exact(fd.get(), counter, sizeof counter, offset)) {
        std::fprintf(stderr, "2 - %ld\n", offset);
        return;
    }
    const std::uint32_t value = quillon::get_be32(counter) + 1;
    std::fprintf(stderr, "3 - %d\n", static_cast<int>(value));
    quillon::put_be32(counter, value);
    if (!write_exact(fd.get(), counter, sizeof counter, offset))
        std::fprintf(stderr, "4 - %d\n", errno);
}

ssize_t announce_outbox_record(const std::string& path)
{
    return send_to_outbox_store("add " + path);
}

// The return value tells only whether the record could be decoded, not whether the status was
// stored. For code 0, `last-done` is set even when `set_api_status` gives 0.
bool record_send_interface_result(std::string_view record)
{
    const auto result = quillon::decode_api_result_record(record);
    if (!result)
        return false;
    const std::uint32_t id = result->message_id;
    const int code = result->status;
    // Well formed but with nothing to store, so it still counts as handled.
    if (code == -1)
        return true;
    set_api_status(id, code);
    if (code == kApiDone) {
        // A 32-bit id has at most ten digits, so it fits with its terminator.
        char value[16];
        std::snprintf(value, sizeof value, "%u", id);
        quillon::cli_set_value(kApiConf, "last-done", value);
    }
    return true;
}

} // namespace dispatchd
