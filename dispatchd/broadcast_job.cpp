// Builds broadcast jobs: the recipients of the broadcast's groups (and its
// sender) into one job file, with the sent-message record; and the text
// form in which a broadcast waits in the job queue. The unit keeps no
// state between jobs.
#include "broadcast_job.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Parse_Cgi.h"
#include "files.h"
#include "job_file.h"
#include "recipient_set.h"
#include "request_file.h"
#include "send_request.h"
#include "trigger_lists.h"

namespace dispatchd {

namespace {

constexpr std::string_view kFormSep = ")|(";
// The queued broadcast's name carries only its attributes; no file of that
// name is written.
constexpr const char* kPendingBroadcastName = "/var/run/pending_jobs";

} // namespace

bool broadcast_has_sender(const BroadcastJob& job)
{
    return !job.sender.empty() && job.sender[0] != '0';
}

void queue_broadcast(const BroadcastJob& job)
{
    std::string form = std::to_string(job.message_id) + ")|(" + std::to_string(job.modem_index) + ")|(" +
                       std::to_string(job.encoding) + ")|(" + std::to_string(job.text.size()) + ")|(" + job.sender +
                       ")|(" + job.text + ")|(" + job.groups;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "-%u-%d-%d", job.message_id, 0, job.priority);
    queue_broadcast_job(std::string(kPendingBroadcastName) + suffix, std::move(form), broadcast_has_sender(job),
                        job.user);
}

std::optional<BroadcastJob> read_queued_broadcast(std::string_view form, int priority)
{
    std::vector<std::string> head;
    std::string_view rest = form;
    for (int i = 0; i < 5; ++i) {
        const auto end = rest.find(kFormSep);
        if (end == std::string_view::npos)
            return std::nullopt;
        head.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + kFormSep.size());
    }
    const int length = leading_int(head[3]);
    if (length < 0 || static_cast<std::size_t>(length) > rest.size())
        return std::nullopt;
    BroadcastJob job;
    job.message_id = static_cast<std::uint32_t>(std::strtoul(head[0].c_str(), nullptr, 10));
    job.modem_index = leading_int(head[1]);
    job.encoding = leading_int(head[2]);
    job.sender = head[4];
    job.text = std::string(rest.substr(0, static_cast<std::size_t>(length)));
    rest.remove_prefix(static_cast<std::size_t>(length));
    if (rest.substr(0, kFormSep.size()) == kFormSep)
        rest.remove_prefix(kFormSep.size());
    job.groups = std::string(rest);
    job.priority = priority >= 1 && priority <= 3 ? priority : 2;
    return job;
}

void queue_sender_copy(const BroadcastJob& job)
{
    // The generated name keeps the stored row's header unique, as a
    // requester's file name would.
    const std::string base = reserve_temp_name("/tmp/bcastcopyXXXXXX");
    if (base.empty())
        return;
    quillon::remove_file(base);
    const std::string numbers = job.sender + "^|^";
    const std::string form = "admin)|(" + std::to_string(job.encoding) + ")|(" + std::to_string(job.text.size()) +
                             ")|(" + job.text + ")|(NUMBER:" + std::to_string(numbers.size()) + ":" + numbers +
                             ")|(NAME:0:)|(GROUP:0:";
    queue_request_text(SendRequestLine{false, base + "-0-0-3"}, form);
}

BroadcastBuild bcast_job(const BroadcastJob& job, bool for_peer)
{
    BroadcastBuild build;
    std::string text = job.text;
    std::erase(text, '\r');

    RecipientSet set;
    std::string recorded;
    if (broadcast_has_sender(job) && !for_peer) {
        recipients_add(job.sender, set, true);
        recorded += "," + job.sender;
    }
    for (const auto& group : list_items(job.groups)) {
        recorded += "," + group;
        recipients_add_group(group, set);
    }
    if (set.numbers.empty()) {
        build.no_recipients = true;
        return build;
    }

    const std::string base = reserve_temp_name(kBroadcastJobPattern);
    if (base.empty())
        return build;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "-%u-%u-%d", job.message_id, static_cast<unsigned>(job.modem_index),
                  job.priority);
    const std::string job_path = base + suffix;
    const std::string content = pack_job_file(job.encoding, text, set);
    recipients_release(set);
    const bool written = create_exclusive(job_path, content);
    quillon::remove_file(base);
    if (!written)
        return build;

    // As for a send request, a record that cannot be kept costs the sent
    // messages page one line, never the broadcast itself.
    const std::string record =
        pack_sent_record(recorded, for_peer ? 1u : 0u, job.encoding, job.message_id, text, job.user);
    build.record_path = file_sent_record(record, for_peer);
    build.built = true;
    build.job_path = job_path;
    return build;
}

} // namespace dispatchd
