// The send queue and the unfinished-jobs file. A job path is written to the
// file the moment its notification arrives and taken out only when the job
// has been worked through, so a job survives the process being killed; the
// position file says where in the first restored job to go on.

#include "send_queue.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "files.h"
#include "modemd_log.h"

namespace modemd {

namespace {

std::deque<sendquenode> queue;
bool preempted_held = false;
sendquenode preempted_node;

} // namespace

void clear_sendquenode(sendquenode& node)
{
    MODEMD_DEBUG("Clear sendquenode");
    node = sendquenode{};
}

void add_to_send_queue(const sendquenode& node)
{
    MODEMD_DEBUG("adding to send queue. newentry->filename:[%s]", node.filename.c_str());
    queue.push_back(node);
}

bool send_queue_empty() { return queue.empty(); }
std::size_t send_queue_length() { return queue.size(); }
sendquenode& send_queue_head() { return queue.front(); }

sendquenode take_send_queue_head()
{
    sendquenode node = std::move(queue.front());
    queue.pop_front();
    return node;
}

void clear_send_queue(ModemSession& session)
{
    queue.clear();
    preempted_held = false;
    preempted_node = sendquenode{};
    session.status.preemption_flag = false;
}

bool preempted_job_held() { return preempted_held; }

void hold_preempted_job(const sendquenode& node)
{
    preempted_node = node;
    preempted_held = true;
}

void requeue_preempted_job(ModemSession& session)
{
    if (!preempted_held)
        return;
    queue.push_back(preempted_node);
    preempted_node = sendquenode{};
    preempted_held = false;
    session.status.preemption_flag = false;
}

void add_to_jobs_file(const char* path)
{
    MODEMD_DIAG("adding file to jobs file:[%s]", path);
    MODEMD_DEBUG("%s(filename:[%s])", __func__, path);
    std::FILE* file = std::fopen(unfinished_jobs_file, "a");
    if (file == nullptr)
        return;
    std::fprintf(file, "%s\n", path);
    std::fclose(file);
}

namespace {

// A line is the job's when the path is the whole line or its last word
// (behind "api " or a broadcast's "ISABROADCASTTRIGGER %d "). Any part of a
// line would not do: finishing "/tmp/job-0-2" must keep "/tmp/job-0-21",
// and an empty path is part of every line.
bool line_names_job(std::string_view line, std::string_view path)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line == path)
        return true;
    return line.size() > path.size() && line.ends_with(path) && line[line.size() - path.size() - 1] == ' ';
}

} // namespace

void remove_from_jobs_file(const char* path)
{
    if (path == nullptr)
        return;
    std::string content;
    if (!quillon::read_file(unfinished_jobs_file, content))
        return;
    std::string kept;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string::npos ? content.size() : end + 1;
        const std::string line = content.substr(start, next - start);
        MODEMD_DEBUG("filename:[%s] buff:[%s]", path, line.c_str());
        if (!line_names_job(line, path))
            kept += line;
        start = next;
    }
    // A copy beside the file, moved over it: a reader never sees half of it.
    if (!quillon::replace_file(unfinished_jobs_file, kept))
        MODEMD_DIAG("cannot rewrite %s", unfinished_jobs_file);
}

void process_unfinished_jobs(ModemSession& session)
{
    MODEMD_DIAG("Start processing unfinished jobs");
    std::ifstream jobs(unfinished_jobs_file);
    if (!jobs)
        return;
    const std::size_t first_restored = queue.size();
    std::string line;
    while (std::getline(jobs, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Lines were written from notifications of at most 99 characters.
        if (line.size() > quillon::kJobNoticeTextLimit)
            line.resize(quillon::kJobNoticeTextLimit);
        sendquenode node;
        clear_sendquenode(node);
        node.filename = line;
        add_to_send_queue(node);
    }

    std::string position_text;
    if (!quillon::read_file(job_position_file, position_text))
        return;
    const long position = std::strtol(position_text.c_str(), nullptr, 10);
    if (position != 0 && queue.size() > first_restored) {
        MODEMD_DIAG("n - %ld", position);
        // The first restored job was the one in progress: it goes on at the
        // saved recipient record once its header and text have been read.
        queue[first_restored].file_pos = position;
    }
}

} // namespace modemd
