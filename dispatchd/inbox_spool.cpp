// The spool of received messages for the inbox service: one file per
// record, named by the record's key, written atomically; removed when
// vaultd's receipt for that key comes.
#include "inbox_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <vector>

#include "byteorder.h"
#include "clock.h"
#include "files.h"
#include "inbox_handoff.h"
#include "rate_limit.h"
#include "server_state.h"
#include "unit_paths.h"

#include "debug.h"

namespace dispatchd {

namespace {

// vaultd answers within milliseconds; a record without a receipt after
// this long is handed over again.
constexpr double kReceiptWait = 10;
// How long one hand-over may wait for room in vaultd's socket.
constexpr double kSendWait = 2;
// Records handed over again in one pass, so a long spool cannot hold the loop.
constexpr std::size_t kRetriesPerPass = 20;
constexpr int kReceiptsPerPass = 50;
// Records kept at most: far more than a modem receives while vaultd is
// restarted, and a bound on what "/var" can lose to a vaultd that never
// comes back.
constexpr std::size_t kSpoolLimit = 2000;

struct Kept {
    std::uint64_t key;
    std::string record;
    double sent_at = 0; // monotonic, of the last hand-over that went out
    bool handed = false; // went out; now waits for its receipt
    bool on_disk = false;
};

struct Spool {
    std::vector<Kept> records; // oldest first
    bool waiting_logged = false; // a line said that records wait here
};

Spool& spool()
{
    static Spool s;
    return s;
}

std::string path_of(std::uint64_t key) { return std::string(kInboxSpoolDir) + "/" + quillon::inbox_key_name(key); }

void note_waiting(const char* why)
{
    auto& s = spool();
    if (s.waiting_logged)
        return;
    s.waiting_logged = true;
    syslog(LOG_WARNING, "inbox spool: %s; %zu received SMS kept in %s until the inbox service takes them", why,
           s.records.size(), kInboxSpoolDir);
}

// The header, then the record with its terminator. A busy vaultd is waited
// for a moment (the socket's send time-out), a gone one not at all: what
// does not go out now goes out later.
bool hand_over(const Kept& kept)
{
    std::string with_terminator = kept.record;
    with_terminator.push_back('\0');
    const std::string header =
        quillon::encode_inbox_header({kInboxRecordType, static_cast<std::uint32_t>(with_terminator.size())});
    const auto& inbox = endpoints().inbox;
    if (inbox.send_to(quillon::kInboxSmsSocket, header) != static_cast<ssize_t>(header.size()))
        return false;
    return inbox.send_to(quillon::kInboxSmsSocket, with_terminator) == static_cast<ssize_t>(with_terminator.size());
}

// Hands over, in their order, the records that have not gone out, up to the
// first that does not go out either: a later message never overtakes an
// earlier one that waits.
void hand_over_waiting(std::size_t limit)
{
    auto& s = spool();
    std::size_t sent = 0;
    for (Kept& kept : s.records) {
        if (kept.handed)
            continue;
        if (sent == limit)
            return;
        if (!kept.on_disk)
            kept.on_disk = quillon::replace_file(path_of(kept.key), kept.record, 0600);
        if (!hand_over(kept)) {
            QUILLON_DEBUG("vaultd did not take the record: %s", std::strerror(errno));
            note_waiting("the inbox service does not take messages");
            return;
        }
        kept.handed = true;
        kept.sent_at = quillon::monotonic_seconds();
        ++sent;
    }
}

void forget(std::uint64_t key)
{
    auto& s = spool();
    const auto it = std::find_if(s.records.begin(), s.records.end(), [key](const Kept& k) { return k.key == key; });
    if (it == s.records.end())
        return;
    if (it->on_disk)
        quillon::remove_file(path_of(key));
    s.records.erase(it);
    if (s.records.empty() && s.waiting_logged) {
        s.waiting_logged = false;
        syslog(LOG_INFO, "inbox spool: the inbox service has taken every kept SMS");
    }
}

} // namespace

void inbox_spool_load()
{
    // A vaultd that is busy gets a moment; one that hangs cannot hold the loop.
    const double wait = kSendWait / quillon::time_scale();
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(wait);
    timeout.tv_usec = static_cast<suseconds_t>((wait - static_cast<double>(timeout.tv_sec)) * 1e6);
    if (timeout.tv_sec == 0 && timeout.tv_usec == 0)
        timeout.tv_usec = 1000;
    ::setsockopt(endpoints().inbox.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    quillon::make_directories(kInboxSpoolDir, 0700);
    DIR* dir = ::opendir(kInboxSpoolDir);
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Our own files only: sixteen hexadecimal digits (temporary files
        // of an interrupted write start with a dot).
        if (name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string::npos)
            names.push_back(name);
    }
    ::closedir(dir);
    auto& s = spool();
    for (const std::string& name : names) {
        std::string record;
        const std::string path = std::string(kInboxSpoolDir) + "/" + name;
        if (!quillon::is_regular_file(path) || !quillon::read_file(path, record) || record.empty())
            continue;
        s.records.push_back({quillon::inbox_record_key(record), record, 0, false, true});
    }
    if (!s.records.empty())
        note_waiting("records left from before the restart");
}

void forward_sms_to_vaultd(std::string_view record)
{
    auto& s = spool();
    const std::uint64_t key = quillon::inbox_record_key(record);
    // The same message twice (the modem delivered it again): one record.
    if (std::none_of(s.records.begin(), s.records.end(), [key](const Kept& k) { return k.key == key; })) {
        Kept kept{key, std::string(record.substr(0, record.find('\0')))};
        if (s.records.size() >= kSpoolLimit) {
            // Full: handed over once, as it comes, without being kept.
            static quillon::RateLimitedLog full;
            long held_back = 0;
            if (full.allow(held_back))
                syslog(LOG_ERR, "inbox spool: full with %zu SMS; one more is handed over without being kept "
                       "(%ld such lines left out before)", s.records.size(), held_back);
            hand_over(kept);
            return;
        }
        kept.on_disk = quillon::replace_file(path_of(key), kept.record, 0600);
        if (!kept.on_disk)
            syslog(LOG_ERR, "inbox spool: cannot keep the SMS in %s: %s; it is held in memory only", kInboxSpoolDir,
                   std::strerror(errno));
        s.records.push_back(std::move(kept));
    }
    hand_over_waiting(s.records.size());
}

void serve_inbox_receipts()
{
    const int fd = endpoints().inbox.fd();
    for (int i = 0; i < kReceiptsPerPass; ++i) {
        char buffer[64];
        quillon::DatagramSender sender;
        const ssize_t n = quillon::receive_with_sender(fd, buffer, sizeof buffer, sender, MSG_DONTWAIT);
        if (n < 0)
            return;
        // Only the inbox service (root) may make us forget a message.
        if (!quillon::sent_by_root(sender))
            continue;
        if (const auto key = quillon::decode_inbox_receipt(std::string_view(buffer, static_cast<std::size_t>(n))))
            forget(*key);
    }
}

void inbox_spool_retry()
{
    auto& s = spool();
    if (s.records.empty())
        return;
    const double now = quillon::monotonic_seconds();
    for (Kept& kept : s.records) {
        if (kept.handed && now - kept.sent_at >= kReceiptWait) {
            note_waiting("no receipt from the inbox service");
            kept.handed = false;
        }
    }
    hand_over_waiting(kRetriesPerPass);
}

std::size_t inbox_spool_size() { return spool().records.size(); }

} // namespace dispatchd
