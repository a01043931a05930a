// Message ids, status records and owners of the send interface. Every
// change happens under the lock of the id file; dispatchd writes single
// records without a lock, so records are always written whole, in place,
// with one pwrite each.
#include "api_store.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api_status_record.h"
#include "byteorder.h"
#include "files.h"
#include "unique_fd.h"

namespace webgate {

namespace {

off_t file_size(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// The ids a status file holds: the first one and how many records follow.
struct StoreExtent {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

std::optional<StoreExtent> store_extent(int fd)
{
    const off_t size = file_size(fd);
    if (size < static_cast<off_t>(kStatusHeader + kStatusRecord))
        return std::nullopt;
    unsigned char id[4];
    if (!quillon::pread_exact(fd, id, 4, kStatusHeader))
        return std::nullopt;
    StoreExtent extent;
    extent.first = quillon::get_be32(id);
    extent.count = static_cast<std::uint32_t>((size - static_cast<off_t>(kStatusHeader)) / kStatusRecord);
    return extent;
}

std::string owner_record(std::string_view owner)
{
    std::string record(owner.substr(0, kOwnerRecord - 1));
    record.resize(kOwnerRecord, '\0');
    return record;
}

// Keeps the records of `keep_from` on in a file of a 4-byte header and
// fixed records, moved to the front in place with one write: the interface
// may not create files in "/var/config" (the files are made for it), and
// dispatchd, which writes single records, sees either the old file or the
// new one. The status file names its first id in its first record, the
// owner file in its header.
bool trim_to(const char* path, bool first_in_record, std::size_t record_size, std::uint32_t keep_from)
{
    constexpr std::size_t header = 4;
    quillon::UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return false;
    std::string content;
    const off_t size = file_size(fd.get());
    if (size > 0) {
        content.resize(static_cast<std::size_t>(size));
        if (!quillon::pread_exact(fd.get(), content.data(), content.size(), 0))
            return false;
    }
    std::string fresh(header, '\0');
    if (content.size() >= header + (first_in_record ? 4 : 0)) {
        const std::uint32_t first = quillon::get_be32(content.data() + (first_in_record ? header : 0));
        if (keep_from >= first) {
            std::size_t at = header + static_cast<std::size_t>(keep_from - first) * record_size;
            // The status file must start with a written record: dispatchd
            // reads the first id from it. Records never written read as zeros.
            while (first_in_record && at + record_size <= content.size() &&
                   quillon::get_be32(content.data() + at) != keep_from) {
                at += record_size;
                ++keep_from;
            }
            if (at < content.size())
                fresh.append(content, at);
        }
    }
    quillon::put_be32(reinterpret_cast<unsigned char*>(fresh.data()), keep_from);
    return quillon::pwrite_all(fd.get(), fresh.data(), fresh.size(), 0) &&
           ::ftruncate(fd.get(), static_cast<off_t>(fresh.size())) == 0;
}

// Empties a file in place (it stays, with its owner and mode).
bool empty_file(const char* path)
{
    quillon::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    return !fd.valid() || ::ftruncate(fd.get(), 0) == 0;
}

// Writes `record` as the entry of `id` in a file of `header` and fixed
// records whose first id is read by `first_of`; a missing or empty file is
// started with this id.
template <typename FirstOf>
bool put_record(const char* path, std::size_t header, std::uint32_t id, std::string_view record, FirstOf first_of)
{
    quillon::UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return false;
    std::optional<std::uint32_t> first = first_of(fd.get());
    if (!first || id < *first) {
        unsigned char head[4];
        quillon::put_be32(head, id);
        if (::ftruncate(fd.get(), 0) != 0 || !quillon::pwrite_all(fd.get(), head, 4, 0))
            return false;
        first = id;
    }
    const off_t at = static_cast<off_t>(header) + static_cast<off_t>(id - *first) * static_cast<off_t>(record.size());
    return quillon::pwrite_all(fd.get(), record.data(), record.size(), at);
}

std::optional<std::uint32_t> status_first(int fd)
{
    const auto extent = store_extent(fd);
    if (!extent)
        return std::nullopt;
    return extent->first;
}

std::optional<std::uint32_t> owner_first(int fd)
{
    unsigned char head[4];
    if (file_size(fd) < static_cast<off_t>(kOwnerHeader) || !quillon::pread_exact(fd, head, 4, 0))
        return std::nullopt;
    return quillon::get_be32(head);
}

template <typename FirstOf>
std::optional<std::uint32_t> first_id_of(const char* path, FirstOf first_of)
{
    quillon::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return first_of(fd.get());
}

std::uint32_t parse_id(std::string_view text)
{
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The time words of a record as "YYYY-MM-DD hh:mm:ss".
std::string record_time(const quillon::ApiStatusRecord& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.time[5] + 1900, r.time[4] + 1, r.time[3],
                  r.time[2], r.time[1], r.time[0]);
    return text;
}

std::string ipv4_text(std::uint32_t network_order)
{
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &network_order, text, sizeof text);
    return text;
}

void read_slave_entries(StatusRecord& status, std::uint32_t index, std::uint32_t count)
{
    quillon::UniqueFd fd(::open(kSlaveMessageIdFile, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        char entry[quillon::kSlaveMessageIdEntrySize];
        if (!quillon::pread_exact(fd.get(), entry, sizeof entry,
                         static_cast<off_t>(quillon::kSlaveMessageIdHeaderSize) +
                             static_cast<off_t>(index + i) * static_cast<off_t>(sizeof entry)))
            return;
        const auto decoded = quillon::decode_slave_message_id(std::string_view(entry, sizeof entry));
        if (decoded)
            status.slaves.push_back({ipv4_text(decoded->address_be), decoded->other_id});
    }
}

} // namespace

std::string_view status_text(int code) { return quillon::api_status_text(code); }

std::string pack_status_record(std::uint32_t id, int code)
{
    quillon::ApiStatusRecord record;
    record.message_id = id;
    record.status = code;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    record.time = {t.tm_sec,  t.tm_min,  t.tm_hour,  t.tm_mday,   t.tm_mon,
                   t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst, static_cast<std::int32_t>(t.tm_gmtoff)};
    return quillon::encode_api_status_record(record);
}

std::optional<std::uint32_t> allocate_message_id(std::string_view owner, int code)
{
    quillon::UniqueFd lock(::open(kApiIdFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0)
        return std::nullopt;

    char text[32] = {};
    const ssize_t n = ::pread(lock.get(), text, sizeof text - 1, 0);
    std::uint32_t next = n > 0 ? parse_id(std::string_view(text, static_cast<std::size_t>(n))) : 0;

    std::optional<StoreExtent> extent;
    {
        quillon::UniqueFd store(::open(kApiStatusFile, O_RDONLY | O_CLOEXEC));
        if (store.valid())
            extent = store_extent(store.get());
    }
    // A lost or older id file never makes an id of a kept status come round again.
    if (extent && extent->count > 0) {
        const std::uint64_t last = static_cast<std::uint64_t>(extent->first) + extent->count - 1;
        if (next <= last)
            next = last + 1 > kMaxMessageId ? kMaxMessageId + 1u : static_cast<std::uint32_t>(last + 1);
    }
    if (next == 0)
        next = 1;
    if (next > kMaxMessageId) {
        // The ids start again, so every status of the earlier round goes.
        next = 1;
        extent.reset();
        if (!empty_file(kApiStatusFile) || !empty_file(kApiOwnerFile))
            return std::nullopt;
    }
    if (extent && next >= extent->first && next - extent->first >= kKeptStatuses) {
        const std::uint32_t keep_from = next - (kKeptStatuses - kTrimStatuses) + 1;
        if (!trim_to(kApiStatusFile, true, kStatusRecord, keep_from) ||
            !trim_to(kApiOwnerFile, false, kOwnerRecord, keep_from))
            return std::nullopt;
    }

    if (!put_record(kApiStatusFile, kStatusHeader, next, pack_status_record(next, code), status_first))
        return std::nullopt;
    // The owner file follows the status file: trimmed with it, restarted with it.
    const auto store_first = first_id_of(kApiStatusFile, status_first);
    const auto owners_first = first_id_of(kApiOwnerFile, owner_first);
    if (store_first && owners_first != store_first)
        trim_to(kApiOwnerFile, false, kOwnerRecord, *store_first);
    if (!put_record(kApiOwnerFile, kOwnerHeader, next, owner_record(owner), owner_first))
        return std::nullopt;

    const std::string following = std::to_string(static_cast<std::uint64_t>(next) + 1);
    if (::ftruncate(lock.get(), 0) != 0 || !quillon::pwrite_all(lock.get(), following.data(), following.size(), 0))
        return std::nullopt;
    return next;
}

bool write_status(std::uint32_t id, int code)
{
    quillon::UniqueFd fd(::open(kApiStatusFile, O_RDWR | O_CLOEXEC));
    if (!fd.valid())
        return false;
    const auto extent = store_extent(fd.get());
    if (!extent || id < extent->first)
        return false;
    const std::string record = pack_status_record(id, code);
    return quillon::pwrite_all(fd.get(), record.data(), record.size(),
                        static_cast<off_t>(kStatusHeader) + static_cast<off_t>(id - extent->first) * kStatusRecord);
}

std::optional<StatusRecord> read_status(std::uint32_t id)
{
    quillon::UniqueFd fd(::open(kApiStatusFile, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    const auto extent = store_extent(fd.get());
    if (!extent || id < extent->first || id - extent->first >= extent->count)
        return std::nullopt;
    char bytes[kStatusRecord];
    if (!quillon::pread_exact(fd.get(), bytes, sizeof bytes,
                     static_cast<off_t>(kStatusHeader) + static_cast<off_t>(id - extent->first) * kStatusRecord))
        return std::nullopt;
    const auto record = quillon::decode_api_status_record(std::string_view(bytes, sizeof bytes));
    // Records between two written ones read as zeros.
    if (!record || record->message_id != id)
        return std::nullopt;

    StatusRecord status;
    status.id = id;
    status.code = record->status;
    status.time = record_time(*record);
    if (status.code == 6 && record->peer_address_be != 0)
        status.slaves.push_back({ipv4_text(record->peer_address_be), record->third_number});
    if ((status.code == 6 || status.code == 8) && record->entry_count > 0)
        read_slave_entries(status, record->first_entry, static_cast<std::uint32_t>(record->entry_count));

    quillon::UniqueFd owners(::open(kApiOwnerFile, O_RDONLY | O_CLOEXEC));
    const auto first = owners.valid() ? owner_first(owners.get()) : std::nullopt;
    char name[kOwnerRecord] = {};
    if (first && id >= *first &&
        quillon::pread_exact(owners.get(), name, sizeof name,
                    static_cast<off_t>(kOwnerHeader) + static_cast<off_t>(id - *first) * kOwnerRecord))
        status.owner.assign(name, ::strnlen(name, sizeof name));
    return status;
}

} // namespace webgate
