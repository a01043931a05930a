// The session store: a small text file of live sessions in the web front's
// own directory, one line each, read and rewritten under one lock per
// request. The session records of the pages are rewritten from it whenever a
// session starts or ends, so both always name the same sessions.
#include "session_store.h"

#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "unique_fd.h"

namespace webgate {

namespace {

// Holds the store's lock for one operation.
class StoreLock {
public:
    StoreLock()
    {
        fd_.reset(::open(kSessionLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd_.valid() && ::flock(fd_.get(), LOCK_EX) != 0) {
            fd_.reset();
        }
    }
    bool held() const { return fd_.valid(); }

private:
    quillon::UniqueFd fd_;
};

// Names and addresses never hold white space (the log-in refuses such
// names), so a line is seven words.
std::vector<Session> load_sessions()
{
    std::vector<Session> sessions;
    std::string content;
    if (!quillon::read_file(kSessionStore, content)) {
        return sessions;
    }
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Session s;
        long long last = 0;
        if (words >> s.key >> s.csrf_token >> s.id >> s.level >> last >> s.address >> s.user) {
            s.last_seen = static_cast<std::time_t>(last);
            sessions.push_back(std::move(s));
        }
    }
    return sessions;
}

// The pages' clients open the record file by name and never lock it, so it
// is rewritten in place (the web front may not replace files in /var/run):
// one write of whole records, then the cut.
bool write_session_records(const std::vector<Session>& sessions)
{
    std::string records;
    for (const auto& s : sessions) {
        records += quillon::encode_session_record(
            {s.address, s.user, s.id, static_cast<std::int16_t>(s.level)});
    }
    quillon::UniqueFd fd(::open(kSessionFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return false;
    }
    const bool written = quillon::pwrite_all(fd.get(), records.data(), records.size(), 0);
    return written && ::ftruncate(fd.get(), static_cast<off_t>(records.size())) == 0;
}

bool save_sessions(const std::vector<Session>& sessions, bool records_changed)
{
    std::string content;
    for (const auto& s : sessions) {
        content += s.key + ' ' + s.csrf_token + ' ' + std::to_string(s.id) + ' ' + std::to_string(s.level) +
                   ' ' + std::to_string(static_cast<long long>(s.last_seen)) + ' ' + s.address + ' ' + s.user +
                   '\n';
    }
    if (!quillon::replace_file(kSessionStore, content, 0600)) {
        return false;
    }
    return !records_changed || write_session_records(sessions);
}

bool expired(const Session& s, std::time_t now) { return now - s.last_seen > kSessionIdleSeconds; }

// Drops the expired sessions; true when any went.
bool drop_expired(std::vector<Session>& sessions, std::time_t now)
{
    const auto before = sessions.size();
    std::erase_if(sessions, [now](const Session& s) { return expired(s, now); });
    return sessions.size() != before;
}

std::string address_word(std::string_view address)
{
    std::string word;
    for (const char c : address.substr(0, quillon::kSessionTextField - 1)) {
        if (c > ' ' && c < 127) {
            word.push_back(c);
        }
    }
    return word.empty() ? "-" : word;
}

} // namespace

std::string random_hex(std::size_t count)
{
    std::string bytes(count, '\0');
    quillon::UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || !quillon::read_exact(fd.get(), bytes.data(), count)) {
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::optional<Session> open_session(const Account& account, std::string_view address, std::time_t now)
{
    StoreLock lock;
    if (!lock.held()) {
        return std::nullopt;
    }
    auto sessions = load_sessions();
    drop_expired(sessions, now);

    Session s;
    s.key = random_hex(16);
    s.csrf_token = random_hex(16);
    const std::string id_hex = random_hex(4);
    if (s.key.empty() || s.csrf_token.empty() || id_hex.empty()) {
        return std::nullopt;
    }
    // A positive id that no live session has: page links carry it.
    s.id = static_cast<std::int32_t>(std::stoul(id_hex, nullptr, 16) & 0x3fffffff) + 1;
    for (const auto& other : sessions) {
        if (other.id == s.id) {
            return std::nullopt;
        }
    }
    s.level = account.level == UserLevel::admin ? kLevelAdmin : kLevelSmsUser;
    s.last_seen = now;
    s.address = address_word(address);
    s.user = account.name;
    sessions.push_back(s);
    if (!save_sessions(sessions, true)) {
        return std::nullopt;
    }
    // The last log-in, for pages that read it from these shared files.
    quillon::write_file(kLastUserFile, "username=" + s.user + "\n");
    quillon::write_file(kLastUserIdFile, "id=" + std::to_string(s.id) + "\n");
    return s;
}

std::optional<Session> find_session(std::string_view key, std::time_t now)
{
    if (key.size() != 32) {
        return std::nullopt;
    }
    StoreLock lock;
    if (!lock.held()) {
        return std::nullopt;
    }
    auto sessions = load_sessions();
    const bool dropped = drop_expired(sessions, now);
    std::optional<Session> found;
    for (auto& s : sessions) {
        if (s.key.size() == key.size() && s.key == key) {
            s.last_seen = now;
            found = s;
        }
    }
    if (found || dropped) {
        save_sessions(sessions, dropped);
    }
    return found;
}

bool close_session(std::string_view key)
{
    StoreLock lock;
    if (!lock.held()) {
        return false;
    }
    auto sessions = load_sessions();
    const auto before = sessions.size();
    std::erase_if(sessions, [key](const Session& s) { return s.key == key; });
    if (sessions.size() == before) {
        return false;
    }
    return save_sessions(sessions, true);
}

} // namespace webgate
