// The send path while the modem is idle: a request file is packed over its
// own path, its recipients are expanded into one sorted set of unique
// numbers, the job file goes to "/tmp" with the job's attributes in its
// name, the sent-message record goes under "/var" and is announced to the
// outbox store, and modemd is told the job's path.
//
// This unit owns the working files of one build and the sent-message record
// held for the load-balancing peer.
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
#include "server_state.h"
#include "unique_fd.h"

#define QUILLON_UNIT "send_request.c"
#include "debug.h"

namespace dispatchd {

namespace {

constexpr std::string_view kRequestSeparator = ")|(";
constexpr std::string_view kListSeparator = "^|^";
constexpr std::string_view kAllEntries = "__ALL__";
constexpr std::string_view kAllGroups = "__GALL__";

struct SectionTag {
    std::string_view tag;
    RequestSection SendRequest::*section;
};
constexpr SectionTag kSections[] = {
    {"NUMBER:", &SendRequest::numbers},
    {"NAME:", &SendRequest::names},
    {"GROUP:", &SendRequest::groups},
};

// The leading decimal number as atoi reads it, saturated to 32 bits.
long long leading_number(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    return negative ? -value : value;
}

// Splits off the next ")|(" field; the last field is the rest of the text.
std::string_view take_field(std::string_view& rest, bool& more)
{
    const std::size_t at = rest.find(kRequestSeparator);
    if (at == std::string_view::npos) {
        std::string_view field = rest;
        rest = {};
        more = false;
        return field;
    }
    std::string_view field = rest.substr(0, at);
    rest.remove_prefix(at + kRequestSeparator.size());
    more = true;
    return field;
}

// The "^|^"-terminated items of a list; text after the last one is no item.
std::vector<std::string_view> list_items(std::string_view list)
{
    return terminated_fields(list, kListSeparator);
}

bool is_whole_list(std::string_view list, std::string_view word)
{
    return list == word || (list.size() == word.size() + kListSeparator.size() && list.starts_with(word) &&
                            list.substr(word.size()) == kListSeparator);
}

// Reads the packed form field by field; every read is bounded by the bytes
// that are there.
class PackedReader {
public:
    explicit PackedReader(std::string_view data) : data_(data) {}
    bool has_data() const { return at_ < data_.size(); }
    bool take(std::size_t size, std::string_view& out)
    {
        if (size > data_.size() - at_)
            return false;
        out = data_.substr(at_, size);
        at_ += size;
        return true;
    }
    bool take_int(std::int32_t& value)
    {
        std::string_view bytes;
        if (!take(4, bytes))
            return false;
        value = quillon::get_be32s(reinterpret_cast<const unsigned char*>(bytes.data()));
        return true;
    }
    bool peek_is(std::string_view tag) const { return data_.substr(at_, tag.size()) == tag; }
    void skip(std::size_t size) { at_ += std::min(size, data_.size() - at_); }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

std::string text_to_zero(std::string_view text)
{
    return std::string(text.substr(0, text.find('\0')));
}

// The job file's path: a generated name in "/tmp" and the attributes.
std::string make_job_path(const JobBuild& build)
{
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
    quillon::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && quillon::write_all(fd.get(), content.data(), content.size());
}

} // namespace

std::string reserve_temp_name(const char* pattern)
{
    std::string name = pattern;
    quillon::UniqueFd fd(::mkstemp(name.data()));
    if (!fd.valid())
        return {};
    return name;
}

bool create_exclusive(const std::string& path, std::string_view content)
{
    quillon::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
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
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

std::string pack_job_file(std::int32_t encoding, std::string_view text, const RecipientSet& recipients)
{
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

std::string file_sent_record(std::string_view record, bool for_peer)
{
    std::string path = reserve_temp_name(kSentRecordPattern);
    if (path.empty())
        return {};
    if (!replace_exclusive(path, record)) {
        quillon::remove_file(path);
        return {};
    }
    if (!for_peer) {
        if (announce_outbox_record(path) <= 0) {
            quillon::remove_file(path);
            return {};
        }
        return path;
    }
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
    if (!previous.empty() && previous != held)
        quillon::remove_file(previous);
    previous = held;
    return held;
}

std::optional<SendRequestLine> parse_send_request_line(std::string_view request)
{
    constexpr std::string_view word = "send-sms";
    if (!request.starts_with(word))
        return std::nullopt;
    std::string_view rest = request.substr(word.size());
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // The line ends the request; a requester may have sent its line feed.
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    SendRequestLine line;
    if (rest.starts_with("api ")) {
        line.api = true;
        rest.remove_prefix(4);
    }
    if (rest.empty())
        return std::nullopt;
    line.path = std::string(rest);
    return line;
}

NameAttributes read_name_attributes(std::string_view path, bool with_message_id)
{
    std::vector<std::string_view> parts;
    for (std::size_t at; (at = path.find('-')) != std::string_view::npos;) {
        parts.push_back(path.substr(0, at));
        path.remove_prefix(at + 1);
    }
    parts.push_back(path);
    // The numbers are the parts after the first; the name ends in them.
    std::vector<long long> numbers;
    for (std::size_t i = 1; i < parts.size(); ++i)
        numbers.push_back(leading_number(parts[i]));

    NameAttributes a;
    const std::size_t wanted = with_message_id ? 3 : 2;
    const std::size_t have = std::min(numbers.size(), wanted);
    // Taken from the last numbers, in the order the name writes them; a name
    // with fewer keeps the defaults for the missing last ones.
    const std::size_t first = numbers.size() - have;
    std::size_t k = first;
    if (with_message_id && k < numbers.size())
        a.message_id = static_cast<std::uint32_t>(numbers[k++]);
    if (k < numbers.size())
        a.modem_index = static_cast<int>(numbers[k++]);
    if (k < numbers.size())
        a.priority = static_cast<int>(numbers[k++]);
    if (a.priority < 1 || a.priority > 3)
        a.priority = 2;
    if (a.modem_index < 0 || a.modem_index > 7)
        a.modem_index = 0;
    return a;
}

std::optional<SendRequest> parse_text_request(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    SendRequest r;
    std::string_view rest = text;
    bool more = true;
    const std::string_view user = take_field(rest, more);
    r.user = std::string(user.substr(0, kUserNameWidth - 1));
    r.encoding = static_cast<std::int32_t>(leading_number(more ? take_field(rest, more) : std::string_view{}));
    const long long length = more ? leading_number(take_field(rest, more)) : 0;
    // A length beyond what a request file can hold is a lie, like a negative one.
    if (length < 0 || length > static_cast<long long>(kRequestReadLimit))
        return std::nullopt;
    const auto L = static_cast<std::size_t>(length);

    // The text is exactly L bytes, so it may itself hold ")|("; when the
    // bytes after it are not a separator the length lied, and the text
    // field is then the text up to the next separator, cut or zero-filled.
    std::string_view body;
    if (more && L <= rest.size() && (rest.size() == L || rest.substr(L, kRequestSeparator.size()) == kRequestSeparator)) {
        body = rest.substr(0, L);
        rest.remove_prefix(L);
        more = !rest.empty();
        if (more)
            rest.remove_prefix(kRequestSeparator.size());
    } else if (more) {
        body = take_field(rest, more);
    }
    r.text = std::string(body.substr(0, L));
    r.text.resize(L, '\0');

    for (const auto& [tag, member] : kSections) {
        if (!more || !rest.starts_with(tag))
            continue; // a missing tag leaves the section out
        std::string_view field = take_field(rest, more);
        field.remove_prefix(tag.size());
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue; // length and list not separated: left out
        const long long declared = leading_number(field.substr(0, colon));
        std::string_view list = field.substr(colon + 1);
        if (declared <= 0)
            list = {};
        else if (static_cast<unsigned long long>(declared) < list.size())
            list = list.substr(0, static_cast<std::size_t>(declared));
        RequestSection& section = r.*member;
        section.present = true;
        section.list = std::string(list);
    }
    return r;
}

std::string pack_request(const SendRequest& request)
{
    std::string out;
    out.reserve(kUserNameWidth + 8 + request.text.size() + 64 + request.numbers.list.size() +
                request.names.list.size() + request.groups.list.size());
    out.append(request.user.substr(0, kUserNameWidth - 1));
    out.resize(kUserNameWidth, '\0');
    quillon::append_be32(out, static_cast<std::uint32_t>(request.encoding));
    quillon::append_be32(out, static_cast<std::uint32_t>(request.text.size()));
    out.append(request.text);
    for (const auto& [tag, member] : kSections) {
        const RequestSection& section = request.*member;
        if (!section.present)
            continue;
        out.append(tag);
        quillon::append_be32(out, static_cast<std::uint32_t>(section.list.size()));
        out.append(section.list);
    }
    return out;
}

int store_packed_request(std::string_view text)
{
    const auto parsed = parse_text_request(text);
    if (!parsed) {
        QUILLON_DEBUG("dropped a request: no text form with a valid length");
        return 0;
    }
    quillon::UniqueFd fd(
        ::open(kPackedRequestFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const std::string packed = pack_request(*parsed);
    if (!fd.valid() || !quillon::write_all(fd.get(), packed.data(), packed.size())) {
        const int error = errno;
        fd.reset();
        quillon::remove_file(kPackedRequestFile);
        storage_failure_note("the packed request", kPackedRequestFile, error);
        return -1;
    }
    return 1;
}

int convert_send_request(const std::string& request)
{
    const auto line = parse_send_request_line(request);
    if (!line)
        return 0;
    const TakenRequest taken = take_request_file(line->path, kRequestReadLimit);
    if (taken.outcome != RequestFileOutcome::taken) {
        refused_request_note(line->path, taken.outcome);
        if (line->api)
            set_api_status(read_name_attributes(line->path, true).message_id, kApiError);
        return 0;
    }
    const int stored = store_packed_request(taken.content);
    if (stored < 0) {
        if (line->api)
            set_api_status(read_name_attributes(line->path, true).message_id, kApiSystemBusy);
    }
    return stored > 0 ? 1 : 0;
}

void refused_request_note(const std::string& path, RequestFileOutcome outcome)
{
    static quillon::RateLimitedLog limit(10, 60);
    long held = 0;
    if (!limit.allow(held))
        return;
    if (held > 0)
        QUILLON_DEBUG("%ld more refused request files not logged", held);
    QUILLON_DEBUG("%s request file [%.200s]", outcome == RequestFileOutcome::refused ? "refused" : "unreadable",
                  path.c_str());
}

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
    static std::string path;
    return path;
}

JobBuild build_job_file(const std::string& request, int origin)
{
    JobBuild build;
    const auto line = parse_send_request_line(request);
    if (!line)
        return build;
    build.api = line->api;
    build.attributes = read_name_attributes(line->path, line->api);

    // The packed form lives in our own working file, never at the
    // requester's path.
    std::string packed;
    {
        quillon::UniqueFd fd(::open(kPackedRequestFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid())
            return build;
        // The packed form of the largest request we read.
        packed = read_at_most(fd.get(), 2 * kRequestReadLimit + 128);
    }
    auto storage_failed = [&](const char* what, const std::string& path) {
        const int error = errno;
        storage_failure_note(what, path.c_str(), error);
        build.storage_failed = true;
        quillon::remove_file(kPackedRequestFile);
        return build;
    };

    const std::string job_path = make_job_path(build);
    if (job_path.empty())
        return storage_failed("the job file", "/tmp");
    if (!quillon::write_file(kDirectNumbersFile, {})) {
        quillon::remove_file(job_path);
        return storage_failed("the numbers file", kDirectNumbersFile);
    }
    if (build.api)
        set_api_status(build.attributes.message_id, kApiInProgress);

    PackedReader in(packed);
    std::string_view user_field;
    std::string_view text;
    std::int32_t encoding = 0;
    std::int32_t text_length = 0;
    in.take(kUserNameWidth, user_field);
    in.take_int(encoding);
    in.take_int(text_length);
    if (text_length < 0 || !in.take(static_cast<std::size_t>(text_length), text))
        in.take(0, text);
    const std::string user = text_to_zero(user_field);
    const std::string message = text_to_zero(text);

    std::string recipients_list; // the sent-message record's list, as requested
    std::string direct_numbers;  // the lines of "/var/run/send_test_file"
    RecipientSet set;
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
        if (!quillon::is_dialled_number(number)) {
            build.failed = true;
            return;
        }
        direct_numbers.append(number);
        direct_numbers.push_back('\n');
    };

    bool whole_list = false;
    for (const auto& [tag, member] : kSections) {
        if (whole_list || !in.has_data())
            break;
        if (!in.peek_is(tag))
            continue;
        in.skip(tag.size());
        std::int32_t length = 0;
        if (!in.take_int(length) || length < 1)
            continue;
        std::string_view list;
        if (!in.take(static_cast<std::size_t>(length), list))
            break;
        if (is_whole_list(list, kAllEntries)) {
            recipients_add_all_entries(set);
            record_item(kAllEntries);
            whole_list = true;
        } else if (is_whole_list(list, kAllGroups)) {
            recipients_add_all_groups(set);
            record_item(kAllGroups);
            whole_list = true;
        } else if (member == &SendRequest::numbers) {
            for (std::string_view number : list_items(list)) {
                add_direct(number);
                record_item(number);
            }
        } else if (member == &SendRequest::names) {
            const auto items = list_items(list);
            for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
                const std::string_view number = items[i];
                const std::string_view name = items[i + 1];
                if (number == "0") {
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

    if (!quillon::write_file(kDirectNumbersFile, direct_numbers) || !recipients_add_file(kDirectNumbersFile, set)) {
        quillon::remove_file(kDirectNumbersFile);
        quillon::remove_file(job_path);
        return storage_failed("the numbers file", kDirectNumbersFile);
    }

    const std::string job = pack_job_file(encoding, message, set);
    recipients_release(set);
    if (!replace_exclusive(job_path, job)) {
        quillon::remove_file(job_path);
        return storage_failed("the job file", job_path);
    }
    build.built = true;
    build.job_path = job_path;

    const std::string record =
        pack_sent_record(recipients_list, static_cast<std::uint32_t>(origin), encoding,
                         build.api ? build.attributes.message_id : 0, message, user);
    quillon::remove_file(kPackedRequestFile);
    build.record_path = file_sent_record(record, origin != 0);
    return build;
}

bool send_job_to_modemd(const std::string& request, bool* storage_failed)
{
    const JobBuild build = build_job_file(request, 0);
    if (storage_failed != nullptr)
        *storage_failed = build.storage_failed;
    if (build.storage_failed && build.api)
        set_api_status(build.attributes.message_id, kApiSystemBusy);
    if (build.failed) {
        if (build.api)
            set_api_status(build.attributes.message_id, kApiInvalidRecipient);
        if (!build.job_path.empty())
            quillon::remove_file(build.job_path);
        return false;
    }
    if (!build.built)
        return false;
    server_state().modem_busy = 1;
    count_job_handed_to_modemd();
    const ssize_t sent =
        build.api ? send_api_job_notification(build.job_path) : send_job_notification(build.job_path);
    if (sent < 0)
        QUILLON_DEBUG("job notification for [%s] not sent", build.job_path.c_str());
    return true;
}

} // namespace dispatchd
