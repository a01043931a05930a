// The send jobs: the job file at the head of the send queue is worked
// through one recipient per loop pass, each recipient's text sent as one SMS
// or as numbered parts. Owns the open job (its file, text, spanning and
// position), the API result of a send-interface job, and the message held
// while the modem is not ready. The position of the next recipient record is
// kept in the queue node and in the position file, so that a priority-3 job
// or a restart of the process can interrupt a job and it goes on from there.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "byteorder.h"
#include "files.h"
#include "job_file.h"
#include "modem_status.h"
#include "modemd_log.h"
#include "process_loop.h"
#include "receive_cmt_sms.h"
#include "receive_stored_sms.h"
#include "send_queue.h"
#include "send_sms.h"
#include "unique_fd.h"
#include "wire.h"
#include "utilities.h"

namespace modemd {

namespace {

constexpr long job_header_size = static_cast<long>(quillon::kJobHeaderSize);
constexpr long recipient_record_size = static_cast<long>(quillon::kJobRecipientRecordSize);
constexpr std::size_t number_limit = 49;
constexpr const char* job_directory = "/tmp/";

struct OpenJob {
    bool open = false;
    quillon::UniqueFd file;
    std::string received_name; // the node's filename as it came, "api " and all
    std::string path;
    std::string text;          // sms_text_global
    int encoding = 0;          // kept here too: a modem reset puts enctype_current back to the default
    SpanPlan plan;
    long records_start = 0;
    long position = 0;         // the next recipient record
    int recipient_counter = 0;
    int since_preemption_check = 0;
};

OpenJob job;

bool api_job = false;
std::uint32_t api_job_id = 0;
int api_status = -1;

// The API result of the job set aside for a priority-3 job: it goes on
// counting from there when the job resumes.
struct PreemptedApi {
    bool held = false;
    std::string received_name;
    std::uint32_t id = 0;
    int status = -1;
};
PreemptedApi preempted_api;
// The path of the job set aside, for its line in the unfinished-jobs file.
std::string preempted_name;

struct PendingSms {
    bool held = false;
    std::string number;
    std::string text;
    int encoding = 0;
    int total_span = 1;
    int part = 1;
    int span_len = 0;
};
PendingSms pending;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// dispatchd writes its job files straight into the directory of temporary
// names. A notification naming any other file is not a job of ours: the
// walk would read it and delete it at the end.
bool job_path_allowed(const std::string& path)
{
    if (!starts_with(path, job_directory))
        return false;
    const std::string name = path.substr(std::strlen(job_directory));
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The numbers after the first "-" of a job name, as "-%hd-%hd[-%hd]" reads them.
int read_job_numbers(const std::string& path, long* values, int most)
{
    const auto dash = path.find('-');
    if (dash == std::string::npos)
        return 0;
    const char* p = path.c_str() + dash;
    int count = 0;
    while (count < most && *p == '-') {
        ++p;
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (end == p)
            break;
        values[count++] = static_cast<long>(static_cast<short>(value));
        p = end;
    }
    return count;
}

// The job's priority is the last number of its name: modem index and
// priority, or API id, modem index and priority. Broadcast jobs carry three
// numbers in a plain notification; their own priority (the third) counts.
int read_job_priority(const std::string& path, bool api)
{
    long values[3] = {};
    const int count = read_job_numbers(path, values, 3);
    if (count < (api ? 3 : 2))
        return 2;
    return static_cast<int>(values[count - 1]);
}

std::uint32_t read_api_job_id(const std::string& path)
{
    const auto dash = path.find('-');
    if (dash == std::string::npos)
        return 0;
    return static_cast<std::uint32_t>(std::strtoul(path.c_str() + dash + 1, nullptr, 10));
}

void write_position(long position)
{
    if (!quillon::replace_file(job_position_file, std::to_string(position) + "\n"))
        MODEMD_DIAG("cannot write %s", job_position_file);
}

void send_api_result(std::uint32_t id, int status)
{
    sendmessagetodispatchd(quillon::encode_api_result(id, status));
}

void update_api_status(int result)
{
    if (!api_job)
        return;
    if (result == 1) {
        if (api_status == -1)
            api_status = 0;
        else if (api_status == 4)
            api_status = 1;
    } else if (result == 0) {
        if (api_status == -1)
            api_status = 4;
        else if (api_status == 0)
            api_status = 1;
    }
}

void restore_default_encoding(ModemSession& session)
{
    if (session.status.encoding_switch == 1) {
        set_sms_encoding(session, session.status.default_encoding);
        session.status.encoding_switch = 0;
    }
}

// A job may have been switched away from the modem's default and the modem
// reset since (which brings its own character set back): checked before
// every part, so no part goes out in another encoding than its job's.
void switch_to_job_encoding(ModemSession& session)
{
    session.status.enctype_current = job.encoding;
    if ((session.status.encoding_switch == 0 || session.status.encoding_switch == 2) &&
        job.encoding != session.status.default_encoding) {
        set_sms_encoding(session, job.encoding);
        session.status.encoding_switch = 1;
    }
}

void close_job()
{
    job.file.reset();
    job.text.clear();
    job.text.shrink_to_fit();
    job.open = false;
}

// A job that cannot be worked through: dropped with nothing sent, its line
// taken out of the unfinished-jobs file (it would otherwise come back at
// every restart), and for the send interface reported as failed.
void drop_job(ModemSession& session, bool delete_file)
{
    const std::string path = job.path;
    close_job();
    if (delete_file)
        quillon::remove_file(path);
    // By the name as received: the path may be empty (a cut broadcast
    // notification), and only the name as received tells its line apart.
    remove_from_jobs_file(job.received_name.c_str());
    job.recipient_counter = 0;
    take_send_queue_head();
    request_next_job(session);
    if (api_job) {
        send_api_result(api_job_id, 4);
        api_job = false;
    }
}

// The job path a queue node names, without "api " (a send-interface job:
// its id is taken and its result starts afresh) or the broadcast prefix.
std::string take_up_job_name(const std::string& received)
{
    quillon::JobNotice notice = quillon::decode_job_notice(received);
    api_job = notice.api;
    if (api_job) {
        api_job_id = read_api_job_id(notice.path);
        api_status = -1;
    }
    return std::move(notice.path);
}

// Up to `count` bytes of the file from `offset`: fewer when it holds fewer.
std::string read_bytes(int fd, std::size_t count, long offset)
{
    std::string bytes(count, '\0');
    const ssize_t n = count > 0 ? pread(fd, bytes.data(), count, offset) : 0;
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// The file's first bytes, as many as its head takes.
std::string read_head_bytes(int fd, long file_size)
{
    std::string bytes = read_bytes(fd, quillon::kJobHeaderSize, 0);
    const std::size_t length = job_head_length(bytes, file_size);
    if (bytes.size() == quillon::kJobHeaderSize && length > bytes.size())
        bytes += read_bytes(fd, length - bytes.size(), job_header_size);
    return bytes;
}

// Opens the job file and takes its head: false (and the job dropped) when
// it is no file of dispatchd's or its head cannot be read.
bool load_job_file(ModemSession& session, const std::string& name, long& file_size)
{
    MODEMD_DIAG("Open filename:[%s]", name.c_str());
    if (!job_path_allowed(name)) {
        MODEMD_DIAG("not a job file of dispatchd's, left alone: [%s]", name.c_str());
        drop_job(session, false);
        return false;
    }
    job.file.reset(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!job.file || fstat(job.file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        MODEMD_DIAG("fp == NULL - %d", static_cast<int>(name.size()));
        drop_job(session, true);
        return false;
    }
    file_size = static_cast<long>(st.st_size);

    JobHead head = read_job_head(read_head_bytes(job.file.get(), file_size), file_size);
    if (head.error != JobHeadError::short_header)
        MODEMD_DIAG("no_of_recp:[%d], enctype_current:[%d], sms_len:[%d]", head.recipients, head.encoding,
                    head.text_length);
    switch (head.error) {
    case JobHeadError::short_header:
        MODEMD_DIAG("job file shorter than its header (%ld bytes): [%s]", file_size, name.c_str());
        drop_job(session, true);
        return false;
    case JobHeadError::header_mismatch:
        MODEMD_DIAG("job file header does not fit the file (%ld bytes): [%s]", file_size, name.c_str());
        drop_job(session, true);
        return false;
    case JobHeadError::short_text:
        MODEMD_DIAG("cannot read the job's text: [%s]", name.c_str());
        drop_job(session, true);
        return false;
    case JobHeadError::none:
        break;
    }
    job.text = std::move(head.text);
    session.status.enctype_current = head.encoding;
    job.encoding = head.encoding;
    job.plan = plan_spanning(head.encoding, job.text.size());
    MODEMD_DIAG("Read From File sms_text_global:[%s]", job.text.c_str());
    MODEMD_DIAG("is_spanned:[%d], total_span:[%d], span_len:[%d]", job.plan.is_spanned ? 1 : 0, job.plan.total_span,
                job.plan.span_len);
    job.records_start = head.records_start;
    job.position = job.records_start;
    return true;
}

// A job resumed after a priority-3 job or a restart goes on from its saved
// position, when that is one of its records; else from its first recipient
// (which repeats messages rather than send to numbers made of other bytes).
void resume_at_saved_position(sendquenode& head, long file_size)
{
    if (head.file_pos == 0)
        return;
    const long saved = head.file_pos;
    if (saved_position_fits(saved, job.records_start, file_size)) {
        job.position = saved;
        write_position(saved);
    } else {
        MODEMD_DIAG("saved position %ld is no recipient record of [%s]; starting at its first", saved,
                    job.path.c_str());
        head.file_pos = 0;
    }
}

// What the job had when it was set aside: its count of recipients, its API
// result; and the job set aside now waits behind this one in the
// unfinished-jobs file too, so that after a restart the saved position is
// given to this job.
void take_up_held_state(const sendquenode& head)
{
    job.recipient_counter = head.recipients_done;
    job.since_preemption_check = 0;
    if (api_job && preempted_api.held && preempted_api.received_name == job.received_name) {
        api_status = preempted_api.status;
        preempted_api = PreemptedApi{};
    }
    if (preempted_job_held() && !preempted_name.empty() && preempted_name != job.received_name) {
        remove_from_jobs_file(preempted_name.c_str());
        add_to_jobs_file(preempted_name.c_str());
    }
}

// Step into the job at the head of the queue: false when there is nothing
// to send from it (yet).
bool open_head_job(ModemSession& session)
{
    sendquenode& head = send_queue_head();
    job.received_name = head.filename;
    const std::string name = take_up_job_name(head.filename);
    job.path = name;

    if (starts_with(name, signal_strength_job)) {
        update_signal_strength(session);
        take_send_queue_head();
        api_job = false;
        return false;
    }
    if (!session.status.allow_send)
        return false;

    long file_size = 0;
    if (!load_job_file(session, name, file_size))
        return false;
    session.status.job_priority = read_job_priority(name, api_job);
    resume_at_saved_position(head, file_size);
    take_up_held_state(head);
    job.open = true;
    return true;
}

void finish_job(ModemSession& session)
{
    const std::string path = job.path;
    const std::string received = job.received_name;
    close_job();
    restore_default_encoding(session);
    request_next_job(session);
    remove_from_jobs_file(path.c_str());
    quillon::remove_file(path);
    if (api_job) {
        send_api_result(api_job_id, api_status);
        api_job = false;
    }
    if (preempted_api.held && preempted_api.received_name == received)
        preempted_api = PreemptedApi{};
    job.recipient_counter = 0;
    write_position(0);
    take_send_queue_head();
}

// After every ten recipients a waiting priority-3 job goes first: this job
// is set aside, off the queue, and put back when that job has ended.
void check_preemption(ModemSession& session)
{
    if (++job.since_preemption_check < 10)
        return;
    job.since_preemption_check = 0;
    if (session.status.job_priority == 3 || !hp_job_waiting(session) || preempted_job_held())
        return;
    MODEMD_DIAG("priority 3 job waits: setting [%s] aside after %d recipients", job.received_name.c_str(),
                job.recipient_counter);
    session.status.preemption_flag = true;
    session.status.job_priority = -1;
    close_job();
    restore_default_encoding(session);
    sendquenode node = take_send_queue_head();
    node.filename = job.received_name;
    preempted_name = node.filename;
    if (api_job)
        preempted_api = PreemptedApi{true, job.received_name, api_job_id, api_status};
    api_job = false;
    hold_preempted_job(node);
    request_next_job(session);
}

// What every part is followed by: the modem's output meanwhile, the stored
// messages when they are due, the queued storage notifications.
void after_part(ModemSession& session)
{
    receive_new_sms(session);
    if (session.status.check_stored_pending) {
        process_rec_unread(session);
        session.status.check_stored_pending = false;
    }
    CMTI_process_queue(session);
}

void recipient_done(ModemSession& session)
{
    ++job.recipient_counter;
    if (!send_queue_empty()) {
        sendquenode& head = send_queue_head();
        head.recipients_done = static_cast<std::int16_t>(job.recipient_counter);
        head.file_pos = job.position;
    }
    write_position(job.position);
}

void send_to_next_recipient(ModemSession& session)
{
    char record[recipient_record_size];
    const ssize_t n = pread(job.file.get(), record, sizeof record, job.position);
    if (n != recipient_record_size) {
        if (n > 0)
            MODEMD_DIAG("incomplete recipient record of %zd bytes at the end of [%s]", n, job.path.c_str());
        finish_job(session);
        return;
    }
    job.position += recipient_record_size;
    const std::string number(record, strnlen(record, number_limit));

    const int count = job.plan.is_spanned ? job.plan.total_span : 1;
    for (int part = 1; part <= count; ++part) {
        switch_to_job_encoding(session);
        std::string message =
            job.plan.is_spanned ? build_part(job.text, job.encoding, job.plan.span_len, part, count) : job.text;
        char number_buffer[number_limit + 1] = {};
        std::memcpy(number_buffer, number.data(), number.size());
        const int result = sendsms(session, number_buffer, message.data());
        if (result == -1) {
            pending = PendingSms{true, number, job.text, job.encoding, count, part, job.plan.span_len};
            send_queue_head().file_pos = job.position;
            return;
        }
        update_api_status(result);
        if (part == count)
            recipient_done(session);
        after_part(session);
    }
    check_preemption(session);
}

} // namespace

void send_new_sms(ModemSession& session)
{
    if (send_queue_empty())
        return;
    // The job waits while a message of it is held for the modem.
    if (pending.held)
        return;
    if (!job.open && !open_head_job(session))
        return;
    if (!session.status.allow_send)
        return;
    send_to_next_recipient(session);
}

bool pending_sms_held() { return pending.held; }

void send_pending_sms(ModemSession& session)
{
    if (!pending.held)
        return;
    MODEMD_DIAG("Send pending sms, tty:[%s]", tty_name());
    const int count = pending.total_span;
    int part = count > 1 ? pending.part : 1;
    for (; part <= count; ++part) {
        session.status.enctype_current = pending.encoding;
        if (session.status.encoding_switch == 0 && pending.encoding != session.status.default_encoding) {
            set_sms_encoding(session, pending.encoding);
            session.status.encoding_switch = job.open ? 1 : 2;
        }
        std::string message =
            count < 2 ? pending.text : build_part(pending.text, pending.encoding, pending.span_len, part, count);
        char number_buffer[number_limit + 1] = {};
        std::memcpy(number_buffer, pending.number.data(), std::min(pending.number.size(), number_limit));
        const int result = sendsms(session, number_buffer, message.data());
        if (result == -1) {
            // Not ready again: the rest is held once more instead of lost.
            pending.part = part;
            return;
        }
        if (job.open)
            update_api_status(result);
    }
    MODEMD_DIAG("memset pending sms");
    pending = PendingSms{};
    // The recipient is done: a restart from here on does not repeat it.
    if (job.open)
        recipient_done(session);
}

} // namespace modemd
