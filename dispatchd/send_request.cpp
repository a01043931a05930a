// Turns a send request into a job: the request file is taken from the
// requester and read once, its recipients are expanded into one sorted set
// of unique numbers, the job file goes to "/tmp" with the job's attributes
// in its name, and the sent-message record goes under "/var" and is
// announced to the outbox store (or held for the load-balancing peer).
//
// This unit owns the sent-message record held for the peer.
#include "send_request.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "Parse_Cgi.h"
#include "api_status.h"
#include "book.h"
#include "byteorder.h"
#include "files.h"
#include "dialled_number.h"
#include "groups.h"
#include "rate_limit.h"
#include "job_file.h"
#include "recipient_set.h"
#include "request_file.h"
#include "unique_fd.h"

#include "debug.h"

namespace dispatchd {

namespace {

// Carries a send request from its line to two files, the job file and the sent-message record.
// convert_send_request takes and parses the request file, and build_send_job runs build_job_file
// and turns its flags into a status and a clean-up. The build reserves the job's name first,
// expands the recipients, writes the record, fills the job file and publishes the record last, so
// each failure on the way can remove what was made before it. The path of the record held for the
// peer is state that outlives a call.
constexpr std::string_view kListSeparator = "^|^";
constexpr std::string_view kAllEntries = "__ALL__";
constexpr std::string_view kAllGroups = "__GALL__";

// The "^|^"-terminated items of a list; text after the last one is no item.
std::vector<std::string_view> list_items(std::string_view list)
{
    return terminated_fields(list, kListSeparator);
}

// Accepts the word alone or with one separator after it: "__ALL__" and "__ALL__^|^" match,
// "__ALL__^|^5^|^" does not and is read as ordinary items.
bool is_whole_list(std::string_view list, std::string_view word)
{
    return list == word || (list.size() == word.size() + kListSeparator.size() && list.starts_with(word) &&
                            list.substr(word.size()) == kListSeparator);
}

std::string text_to_zero(std::string_view text)
{
    return std::string(text.substr(0, text.find('\0')));
}

// The job file's path: a generated name in "/tmp" and the attributes.
std::string make_job_path(const JobBuild& build)
{
    // Each try starts from a fresh base, since the base being free does not mean that the name
    // with its attributes is. With message id 7, modem 2 and priority 1 a send-interface job ends
    // in "-7-2-1"; other jobs leave out the id and end in "-2-1".
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string base = reserve_temp_name(kSendJobPattern);
        if (base.empty())
            return {};
        char suffix[48];
        if (build.api)
            std::snprintf(suffix, sizeof suffix, "-%u-%d-%d", build.attributes.message_id,
                          build.attributes.modem_index, build.attributes.priority);
        else
            std::snprintf(suffix, sizeof suffix, "-%d-%d", build.attributes.modem_index, build.attributes.priority);
        std::string path = base + suffix;
        // The reserved base keeps the name ours until the job file exists.
        quillon::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        ::unlink(base.c_str());
        if (fd.valid() && path.size() <= kJobPathLimit)
            return path;
        if (fd.valid())
            ::unlink(path.c_str());
    }
    return {};
}

bool replace_exclusive(const std::string& path, std::string_view content)
{
    // There is no O_CREAT here: the file must already have been reserved, and one that has
    // vanished makes the open fail. A failed write can leave part of the content behind, so the
    // callers remove the file.
    quillon::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && quillon::write_all(fd.get(), content.data(), content.size());
}

} // namespace

std::string reserve_temp_name(const char* pattern)
{
    // mkstemp writes the generated letters over the pattern's X characters, so it needs a writable
    // copy.
    std::string name = pattern;
    quillon::UniqueFd fd(::mkstemp(name.data()));
    if (!fd.valid())
        return {};
    return name;
}

bool create_exclusive(const std::string& path, std::string_view content)
{
    quillon::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // Leave before any unlink: the path may be somebody else's existing file. Below this point the
    // file is the one created here and may be removed.
    if (!fd.valid())
        return false;
    if (!quillon::write_all(fd.get(), content.data(), content.size())) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

std::string read_at_most(int fd, std::size_t limit)
{
    std::string data(limit, '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop, and the caller gets what arrived so far
        // without being told which it was.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

std::string pack_job_file(std::int32_t encoding, std::string_view text, const RecipientSet& recipients)
{
    // The header's counts come from the set and the text as they are now, so both must be complete
    // before packing.
    std::string job = quillon::encode_job_header(
        {static_cast<std::int32_t>(recipients.numbers.size()), encoding, static_cast<std::int32_t>(text.size())});
    job.reserve(job.size() + text.size() + recipients.numbers.size() * kRecipientRecord);
    job.append(text);
    recipients_write(recipients, job);
    return job;
}

std::string pack_sent_record(std::string_view recipients_list, std::uint32_t origin, std::int32_t encoding,
                             std::uint32_t message_id, std::string_view text, std::string_view user)
{
    // Every part of variable length has its size in front, so the text may hold commas or zero
    // bytes. The six integers take 24 bytes: the list ",12,34" (6), the text "Hi" (2) and the user
    // "bob" (3) make a record of 35 bytes.
    std::string record;
    quillon::append_be32(record, static_cast<std::uint32_t>(recipients_list.size()));
    record.append(recipients_list);
    quillon::append_be32(record, origin);
    quillon::append_be32(record, static_cast<std::uint32_t>(encoding));
    quillon::append_be32(record, message_id);
    quillon::append_be32(record, static_cast<std::uint32_t>(text.size()));
    record.append(text);
    quillon::append_be32(record, static_cast<std::uint32_t>(user.size()));
    record.append(user);
    return record;
}

std::string write_sent_record(std::string_view record)
{
    std::string path = reserve_temp_name(kSentRecordPattern);
    if (path.empty())
        return {};
    if (!replace_exclusive(path, record)) {
        quillon::remove_file(path);
        return {};
    }
    return path;
}

std::string publish_sent_record(const std::string& path, bool for_peer)
{
    if (!for_peer) {
        // Zero counts as a failed announcement too, and an unannounced record is not kept.
        if (announce_outbox_record(path) <= 0) {
            quillon::remove_file(path);
            return {};
        }
        return path;
    }
    // The rename replaces the empty file that reserved the new name, so the name is never free in
    // between. If it fails, both names are cleared away.
    const std::string held = reserve_temp_name(kSentRecordPattern);
    if (held.empty() || ::rename(path.c_str(), held.c_str()) != 0) {
        quillon::remove_file(path);
        if (!held.empty())
            quillon::remove_file(held);
        return {};
    }
    // Only one record waits for the peer's report: the one it replaces can
    // never be announced any more, and would stay in "/var" for good.
    std::string& previous = held_peer_record();
    // A generated name can come up again once its old file is gone; without the comparison the
    // record just renamed would be deleted.
    if (!previous.empty() && previous != held)
        quillon::remove_file(previous);
    previous = held;
    return held;
}

std::string file_sent_record(std::string_view record, bool for_peer)
{
    const std::string path = write_sent_record(record);
    return path.empty() ? std::string{} : publish_sent_record(path, for_peer);
}

std::optional<SendJob> stored_send_request(const SendRequestLine& line, std::string_view text)
{
    auto parsed = parse_text_request(text);
    if (!parsed) {
        QUILLON_DEBUG("dropped a request: no text form with a valid length");
        return std::nullopt;
    }
    return SendJob{line, std::move(*parsed)};
}

std::optional<SendJob> convert_send_request(const std::string& request)
{
    const auto line = parse_send_request_line(request);
    if (!line)
        return std::nullopt;
    // The parser works on this one copy of the content, so later changes to the requester's file
    // cannot alter the job.
    const TakenRequest taken = take_request_file(line->path, kRequestReadLimit);
    if (taken.outcome != RequestFileOutcome::taken) {
        refused_request_note(line->path, taken.outcome);
        // Only the path is known at this point, so the message id has to come from its name.
        if (line->api)
            set_api_status(read_name_attributes(line->path, true).message_id, kApiError);
        return std::nullopt;
    }
    return stored_send_request(*line, taken.content);
}

void refused_request_note(const std::string& path, RequestFileOutcome outcome)
{
    // Static, so that the limit counts across calls; storage failures have a limiter of their own
    // and are not silenced by a flood of refused files.
    static quillon::RateLimitedLog limit(10, 60);
    long held = 0;
    if (!limit.allow(held))
        return;
    if (held > 0)
        QUILLON_DEBUG("%ld more refused request files not logged", held);
    QUILLON_DEBUG("%s request file [%.200s]", outcome == RequestFileOutcome::refused ? "refused" : "unreadable",
                  path.c_str());
}

// The error is passed in rather than read from errno here, because callers remove files before
// they report and that can change errno.
void storage_failure_note(const char* what, const char* path, int error)
{
    static quillon::RateLimitedLog limit(10, 60);
    long held = 0;
    if (!limit.allow(held))
        return;
    syslog(LOG_ERR, "dispatchd: cannot write %s %s (%s)%s", what, path, std::strerror(error),
           held > 0 ? ", and earlier failures not logged" : "");
    QUILLON_DEBUG("cannot write %s [%s]", what, path);
}

std::string& held_peer_record()
{
    // Empty at start and kept only in memory. The reference lets publish_sent_record replace the
    // path in place.
    static std::string path;
    return path;
}

JobBuild build_job_file(const SendJob& job, int origin)
{
    JobBuild build;
    build.api = job.line.api;
    // The send-interface flag decides how the numbers are read: "req-5-9" without it is modem 5
    // and priority 9, which becomes 2.
    build.attributes = read_name_attributes(job.line.path, job.line.api);

    const std::string job_path = make_job_path(build);
    if (job_path.empty()) {
        storage_failure_note("the job file", "/tmp", errno);
        build.storage_failed = true;
        return build;
    }
    // Set only once the job file exists. A later refusal overwrites it in build_send_job.
    if (build.api)
        set_api_status(build.attributes.message_id, kApiInProgress);

    const SendRequest& request = job.request;
    const std::string user = text_to_zero(request.user);
    const std::string message = text_to_zero(request.text);

    std::string recipients_list; // the sent-message record's list, as requested
    // Numbers given directly join the set after the book's and the groups'
    // numbers, so that only those count towards the set's limit.
    std::vector<std::string_view> direct_numbers;
    RecipientSet set;
    // Every item gets a leading comma, the first included, so 12 and 34 are recorded as ",12,34".
    auto record_item = [&](std::string_view item) {
        recipients_list.push_back(',');
        recipients_list.append(item);
    };
    auto add_direct = [&](std::string_view number) {
        // A number the modem could not dial as written refuses the request:
        // cutting it would send the message to somebody else. An empty
        // item is no number at all.
        if (number.empty())
            return;
        // The loop goes on after a bad number: the flag refuses the request as a whole, and the
        // record still lists every item.
        if (!quillon::is_dialled_number(number)) {
            build.failed = true;
            return;
        }
        direct_numbers.push_back(number);
    };

    for (const auto member : kRequestSections) {
        const RequestSection& section = request.*member;
        if (!section.present || section.list.empty())
            continue;
        const std::string_view list = section.list;
        // Either whole-list word ends the loop over the sections, so later ones are neither
        // expanded nor recorded. Numbers already collected from an earlier section are still added
        // below.
        if (is_whole_list(list, kAllEntries)) {
            recipients_add_all_entries(set);
            record_item(kAllEntries);
            break;
        }
        if (is_whole_list(list, kAllGroups)) {
            recipients_add_all_groups(set);
            record_item(kAllGroups);
            break;
        }
        if (member == &SendRequest::numbers) {
            for (std::string_view number : list_items(list)) {
                add_direct(number);
                record_item(number);
            }
        } else if (member == &SendRequest::names) {
            const auto items = list_items(list);
            // Items come in pairs of number and name, and a last item without a partner is
            // ignored. For "0^|^Al^|^555^|^Bo^|^" Al is looked up by name, 555 is added directly,
            // and the record gets ",Al,Bo".
            for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
                const std::string_view number = items[i];
                const std::string_view name = items[i + 1];
                if (number == "0") {
                    // A name that cannot be added refuses only send-interface requests; others go
                    // on without that recipient. An unknown group, below, refuses both kinds.
                    if (!recipients_add_name(name, set) && build.api)
                        build.failed = true;
                } else {
                    add_direct(number);
                }
                record_item(name);
            }
        } else {
            for (std::string_view group : list_items(list)) {
                if (group_find(group) == nullptr)
                    build.failed = true;
                else
                    recipients_add_group(group, set);
                record_item(group);
            }
        }
    }
    for (std::string_view number : direct_numbers)
        recipients_add(number, set, true);

    // A request goes out only with room for its record in "/var": with
    // "/var" full it is refused, and told so, rather than sent unrecorded.
    const std::string record_path = write_sent_record(
        pack_sent_record(recipients_list, static_cast<std::uint32_t>(origin), request.encoding,
                         build.api ? build.attributes.message_id : 0, message, user));
    if (record_path.empty()) {
        // Saved first, since removing the job file may overwrite errno.
        const int error = errno;
        quillon::remove_file(job_path);
        storage_failure_note("the sent-message record", "/var", error);
        build.storage_failed = true;
        return build;
    }
    // Packing reads the set's numbers, so it must come before the release.
    const std::string content = pack_job_file(request.encoding, message, set);
    recipients_release(set);
    if (!replace_exclusive(job_path, content)) {
        const int error = errno;
        quillon::remove_file(job_path);
        quillon::remove_file(record_path);
        storage_failure_note("the job file", job_path.c_str(), error);
        build.storage_failed = true;
        return build;
    }
    // This says only that the files were written. A refused recipient leaves failed set beside it,
    // which is why ready() asks for both.
    build.built = true;
    build.job_path = job_path;
    // Published last, so that a record is not announced for a job file that could not be written.
    // An empty path here means the record was not kept; the job still counts as built.
    build.record_path = publish_sent_record(record_path, origin != 0);
    return build;
}

JobBuild build_send_job(const SendJob& job, bool for_peer)
{
    JobBuild build = build_job_file(job, for_peer ? 1 : 0);
    if (build.storage_failed && build.api && !for_peer)
        set_api_status(build.attributes.message_id, kApiSystemBusy);
    if (build.failed) {
        if (build.api)
            set_api_status(build.attributes.message_id, kApiInvalidRecipient);
        // The path is filled in only by a build that got to its end; earlier exits have already
        // removed their files. It keeps its value after the removal, so callers must go by ready()
        // and not by the path.
        if (!build.job_path.empty())
            quillon::remove_file(build.job_path);
    }
    return build;
}

} // namespace dispatchd
