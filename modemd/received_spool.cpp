// Writing received messages to "/var" before they are acknowledged, and the
// retry of messages that stayed on the modem because "/var" was full.

#include "received_spool.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/statvfs.h>
#include <syslog.h>

#include "clock.h"
#include "files.h"
#include "inbox_handoff.h"
#include "modemd_log.h"

namespace modemd {

namespace {

constexpr const char* received_dir = "/var/run/modemd_received";
// Room that must stay free on "/var" for the message to be kept all the
// way: dispatchd's spool, the inbox database and its journal need more
// than this one small file.
constexpr unsigned long long storage_reserve = 64 * 1024;
// How long after a failure the modem's storage is read again.
constexpr double retry_after = 60;

double retry_at = -1;

bool var_has_room()
{
    struct statvfs fs {};
    if (::statvfs("/var", &fs) != 0)
        return true; // cannot tell: the write below decides
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= storage_reserve;
}

} // namespace

bool store_received_sms(const std::string& sender, const std::string& record, std::string& path)
{
    path = std::string(received_dir) + "/" + quillon::inbox_key_name(quillon::inbox_record_key(record));
    int error = 0;
    if (!var_has_room())
        error = ENOSPC;
    else if (!quillon::make_directories(received_dir, 0700) || !quillon::replace_file(path, record, 0600))
        error = errno != 0 ? errno : EIO;
    if (error == 0)
        return true;
    syslog(LOG_ERR, "Cannot store the SMS from %s: %s; not acknowledged, it stays with the network or on the modem",
           sender.c_str(), std::strerror(error));
    MODEMD_DIAG("Cannot store the SMS from %s: %s; not acknowledged", sender.c_str(), std::strerror(error));
    if (retry_at < 0)
        retry_at = quillon::monotonic_seconds() + retry_after;
    return false;
}

void received_sms_handed_on(const std::string& path) { quillon::remove_file(path); }

void clear_received_sms_files()
{
    DIR* dir = ::opendir(received_dir);
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            quillon::remove_file(std::string(received_dir) + "/" + entry->d_name);
    }
    ::closedir(dir);
}

bool stored_messages_retry_due()
{
    if (retry_at < 0 || quillon::monotonic_seconds() < retry_at)
        return false;
    retry_at = -1;
    MODEMD_DIAG("Reading the messages left on the modem again after a storage failure");
    return true;
}

} // namespace modemd
