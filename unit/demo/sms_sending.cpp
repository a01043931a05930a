// Sending and following work: "send" checks every recipient and the text
// before it writes the request file that dispatchd takes (as the unit's send
// form does), says which job it made and where it went, and with --wait
// follows the job to its end; "jobs" shows the queue and the job in
// progress, "cancel" empties the queue by priority, "status" tells how the
// modem is doing. Everything is read from the files the programs keep.
#include "sms_commands.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "byteorder.h"
#include "files.h"
#include "parsing.h"
#include "shared_segment.h"
#include "signal_handlers.h"
#include "sms_client.h"
#include "sqlite_db.h"
#include "text_codec.h"
#include "unit_paths.h"
#include "wire.h"

namespace unit_sms {

namespace {

using quillon::kJobDatabase;
constexpr const char* kInbox = quillon::kInboxDatabase;
using quillon::kPidTable;
// One device per line; the place of a line, counted from 0, is the modem index that command_status
// puts into the names of the figure and log files.
constexpr const char* kModemList = quillon::kModemDeviceList;
using quillon::kModemReadyKey;
// dispatchd reads no more of a request file than this.
constexpr std::size_t kRequestLimit = 5300;
// Texts longer than this go out in numbered parts.
constexpr std::size_t kOnePart = 160;

// A value other than 1 and 3 reads as normal, so a row with an odd priority still gets a name. The
// leading digit is what the person can type back as a priority.
const char* priority_name(int priority)
{
    switch (priority) {
    case 3: return "3 high";
    case 1: return "1 low";
    default: return "2 normal";
    }
}

// "1", "low", ... to 1 to 3; 0 for "all"; -1 for anything else.
int priority_of(const std::string& word, bool all_allowed)
{
    if (word == "1" || word == "low")
        return 1;
    if (word == "2" || word == "normal")
        return 2;
    if (word == "3" || word == "high")
        return 3;
    // The caller decides whether 0 can come back: command_cancel allows it, while command_send
    // does not, so "--priority all" ends as a usage error there.
    if (all_allowed && word == "all")
        return 0;
    return -1;
}

// The recipients of "TO", checked against what the unit holds, with the
// sections of the request's text form.
struct Recipients {
    // Each string is the body of one section, built from "^|^"-ended items: plain numbers, then
    // "0" and a name in pairs, then group names. Wildcard words such as "__ALL__" stand without
    // the separator.
    std::string numbers, names, groups;
    // A set, so a number reached both directly and through a group counts once. Numbers are
    // compared as text, so two spellings of the same number count as two. The set gives the count
    // shown to the person and the numbers looked for in the logs.
    std::set<std::string> resolved; // the numbers they stand for
    std::vector<std::string> shown; // what the person asked for, in words
};

// Works through the items from left to right and stops at the first bad one: the result is then
// empty and `refusal` holds the reason, worded to fit between "refused: " and "; nothing was
// sent". Names, groups and wildcards are looked up at dispatchd, so a time-out there is a refusal
// too.
std::optional<Recipients> check_recipients(const std::string& to, std::string& refusal)
{
    Recipients r;
    bool everyone = false;
    auto add_all = [&](const std::vector<Contact>& list) {
        for (const Contact& c : list)
            r.resolved.insert(c.number);
    };
    // split_fields takes fields that end with their separator, hence the added comma: "name:Ann,
    // +49123" becomes "name:Ann" and " +49123", and the loops below strip the blank.
    for (const std::string& raw : split_fields(to + ",", ",")) {
        std::string item = raw;
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        // Doubled or trailing commas leave empty items, which are passed over and not refused.
        if (item.empty())
            continue;
        // Checked before the item is sorted by kind, because names, groups and numbers are all
        // pasted between "^|^" signs further down and a separator inside one would shift the
        // fields after it.
        if (has_separator(item)) {
            refusal = "'" + item + "' holds a separator of the unit's protocol";
            return std::nullopt;
        }
        if (item == "all") {
            const auto book = all_contacts();
            if (!book) {
                refusal = "no reply from dispatchd on port 20205 (is the unit running?)";
                return std::nullopt;
            }
            if (book->empty()) {
                refusal = "'all' names the whole address book, and it is empty";
                return std::nullopt;
            }
            add_all(*book);
            everyone = true;
            // The wildcard takes the whole NUMBER section, so it is assigned and not appended;
            // `everyone` then keeps later numbers from being added behind it.
            r.numbers = "__ALL__";
            r.shown.push_back("the whole address book");
        } else if (item == "groups") {
            const auto groups = all_groups();
            if (!groups) {
                refusal = "no reply from dispatchd on port 20205 (is the unit running?)";
                return std::nullopt;
            }
            std::size_t before = r.resolved.size();
            for (const std::string& g : *groups) {
                bool answered = false;
                if (const auto members = group_members(g, answered))
                    add_all(*members);
            }
            if (r.resolved.size() == before && groups->empty()) {
                refusal = "'groups' names the members of every group, and there is no group";
                return std::nullopt;
            }
            r.groups = "__GALL__";
            r.shown.push_back("every group");
        } else if (item.rfind("name:", 0) == 0) {
            const std::string name = item.substr(5);
            const auto found = contacts_named(name);
            if (!found) {
                refusal = "no reply from dispatchd on port 20205 (is the unit running?)";
                return std::nullopt;
            }
            if (found->empty()) {
                refusal = "no contact is named '" + name + "' (" + client_name() + " contacts lists them)";
                return std::nullopt;
            }
            add_all(*found);
            // A name takes two fields, "0" and the name itself; describe_queued skips the "0" when
            // it reads the section back.
            r.names += "0^|^" + name + "^|^";
            r.shown.push_back(name);
        } else if (item.rfind("group:", 0) == 0) {
            const std::string group = item.substr(6);
            bool answered = false;
            const auto members = group_members(group, answered);
            // An empty `members` can mean an unknown group or a missing reply, so `answered` has
            // to be looked at first to give the right reason.
            if (!answered) {
                refusal = "no reply from dispatchd on port 20205 (is the unit running?)";
                return std::nullopt;
            }
            if (!members) {
                refusal = "there is no group '" + group + "' (" + client_name() + " groups lists them)";
                return std::nullopt;
            }
            if (members->empty()) {
                refusal = "the group '" + group + "' has no members";
                return std::nullopt;
            }
            add_all(*members);
            r.groups += group + "^|^";
            r.shown.push_back("group " + group);
        } else if (is_phone_number(item)) {
            r.resolved.insert(item);
            if (!everyone)
                r.numbers += item + "^|^";
            r.shown.push_back(item);
        } else {
            refusal = "'" + item + "' is not a telephone number (name:NAME sends to a contact, group:NAME to a group)";
            return std::nullopt;
        }
    }
    // Catches a TO made of commas and blanks alone, and also "groups" when groups exist but none
    // of them gave a member.
    if (r.resolved.empty()) {
        refusal = "no recipient given";
        return std::nullopt;
    }
    return r;
}

// The rows of the job queue, most urgent first, oldest first.
struct QueuedJob {
    long long rowid = 0;
    int priority = 2;
    // The header is the command the job came with, such as "send-sms" and the request path, which
    // is how a job is found again by its path. `stored` is the time column as text, and `data`
    // holds the ")|("-separated request.
    std::string header, stored, data;
};

// An empty list and no value mean different things: a database file that does not exist yet is an
// empty queue, while one that cannot be opened or queried gives nothing, which command_jobs
// reports as a failure.
std::optional<std::vector<QueuedJob>> queued_jobs()
{
    std::vector<QueuedJob> out;
    if (!quillon::file_exists(kJobDatabase))
        return out;
    quillon::Database db;
    // Read-only, so looking at the queue can neither create the database nor change a row.
    if (!db.open(kJobDatabase, 2000, SQLITE_OPEN_READONLY))
        return std::nullopt;
    // The order matters beyond the display: command_send and wait_for_job count rows from the top
    // to tell a job's place. A priority 3 row stored last still comes before each priority 2 row,
    // and rowid settles equal priorities. Rows of the first modem, index 0, are the ones read.
    quillon::Statement rows(db, "select rowid, priority, job_header, dt_time, job_data from job_table "
                                "where modem_index = 0 order by priority desc, rowid");
    if (!rows.valid())
        return std::nullopt;
    auto text = [&](int c) { return std::string(rows.text(c).c_str()); };
    while (rows.step() == SQLITE_ROW)
        out.push_back({rows.integer(0), rows.int_column(1), text(2), text(3), text(4)});
    return out;
}

// What a waiting job sends and to whom, from its stored text form.
std::pair<std::string, std::string> describe_queued(const QueuedJob& job)
{
    constexpr std::string_view kSep = ")|(";
    std::vector<std::string> head;
    std::string_view rest = job.data;
    // Whatever does not begin with "send-sms" is read in the broadcast layout, which has two more
    // fields in front of the text.
    const bool broadcast = job.header.rfind("send-sms", 0) != 0;
    // A send request: user, encoding, length, text, recipients. A broadcast:
    // id, modem, encoding, length, sender, text, groups.
    const int before_text = broadcast ? 5 : 3;
    // Peels off the fields before the text one at a time. From "demo)|(0)|(5)|(hello)|(NUMBER:..."
    // it takes "demo", "0" and "5" and leaves `rest` at "hello". A job with too few separators is
    // shown as "?" in both columns.
    for (int i = 0; i < before_text; ++i) {
        const auto end = rest.find(kSep);
        if (end == std::string_view::npos)
            return {"?", "?"};
        head.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + kSep.size());
    }
    const int encoding = std::atoi(head[broadcast ? 2 : 1].c_str());
    // The text is taken by its length and not up to a separator. The length is capped at what is
    // left, because remove_prefix past the end of a string_view is undefined.
    const auto length = std::min<std::size_t>(std::strtoul(head[broadcast ? 3 : 2].c_str(), nullptr, 10), rest.size());
    std::string text(rest.substr(0, length));
    rest.remove_prefix(length);
    // The stored length counts hexadecimal digits, as command_send writes it, so the text has to
    // be cut out first and decoded afterwards.
    if (encoding >= 2)
        text = ucs2_hex_to_utf8(text);
    std::string to;
    if (broadcast) {
        // Cutting by length leaves the separator between the text and the groups at the front of
        // `rest`; it has to go before the group list is split.
        if (rest.substr(0, kSep.size()) == kSep)
            rest.remove_prefix(kSep.size());
        to = "trigger broadcast to " + joined_items(list_items(std::string(rest)));
    } else {
        // Each section reads LABEL:length:items. For "NUMBER:9:+49123^|^" the length is 9, six
        // characters of number and three of separator. A label that is missing, or has no colon
        // after its length, is passed over.
        for (const char* section : {"NUMBER:", "NAME:", "GROUP:"}) {
            const auto at = rest.find(section);
            if (at == std::string_view::npos)
                continue;
            std::string_view s = rest.substr(at + std::strlen(section));
            const auto colon = s.find(':');
            if (colon == std::string_view::npos)
                continue;
            // Capped at the characters behind the colon, so a length larger than the stored data
            // takes what is there.
            const auto n = std::min<std::size_t>(std::strtoul(std::string(s.substr(0, colon)).c_str(), nullptr, 10),
                                                  s.size() - colon - 1);
            std::string section_text(s.substr(colon + 1, n));
            // "__ALL__" may stand without its separator.
            if (!section_text.empty() && !section_text.ends_with("^|^"))
                section_text += "^|^";
            Fields items = split_fields(section_text);
            std::vector<std::string> words;
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Names come as "0" and the name.
                if (std::strcmp(section, "NAME:") == 0 && items[i] == "0")
                    continue;
                const std::string& w = items[i];
                words.push_back(w == "__ALL__" ? "all" : w == "__GALL__" ? "every group"
                                : std::strcmp(section, "GROUP:") == 0 ? "group " + w : w);
            }
            // joined_items gives "-" for an empty list, so a section without items is left out;
            // otherwise a job to one number would show dashes for its names and groups.
            if (!words.empty())
                to += (to.empty() ? "" : ", ") + joined_items(words);
        }
    }
    return {to, text};
}

// The job path that appeared in modemd's list and is not in `seen`.
std::optional<std::string> new_job(const std::set<std::string>& seen)
{
    // Takes the first unseen path in modemd's order. The answer is only as good as `seen`: a path
    // that arrived for another job and was not added there would be taken for ours.
    for (const std::string& job : unfinished_jobs())
        if (seen.count(job) == 0)
            return job;
    return std::nullopt;
}

// To be called before a request goes out, so that a path showing up later can be told from those
// modemd already held.
std::set<std::string> current_jobs()
{
    const auto jobs = unfinished_jobs();
    return {jobs.begin(), jobs.end()};
}

long file_size(const char* path)
{
    // A log that does not exist yet counts as 0 bytes, so when it is created later its lines are
    // counted from the start.
    struct stat st {};
    return ::stat(path, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Lines of an activity log of `kind` ("sentlog", "faillog") after byte
// `from` that name one of `numbers`. A filed line may begin with its time.
long count_log_lines(const char* path, long from, const char* kind, const std::set<std::string>& numbers)
{
    std::string content;
    // A log that has not grown past `from`, or is now shorter than it, adds nothing; this also
    // keeps substr below within the text.
    if (!quillon::read_file(path, content) || static_cast<long>(content.size()) <= from)
        return 0;
    long count = 0;
    const std::string marker = std::string(kind) + ": [";
    for (const std::string& line : split_fields(content.substr(static_cast<std::size_t>(from)), "\n")) {
        const auto at = line.find(marker);
        if (at == std::string::npos)
            continue;
        // "kind: [STATUS] : NUMBER : [MSG] : text"
        const auto number_at = line.find("] : ", at);
        if (number_at == std::string::npos)
            continue;
        const auto number_end = line.find(" : ", number_at + 4);
        if (number_end == std::string::npos)
            continue;
        // In "sentlog: [OK] : +49123 : [MSG] : hi" the number starts four characters after the "]"
        // and runs to the next " : ". It must match a resolved number character for character to
        // count.
        if (numbers.count(line.substr(number_at + 4, number_end - number_at - 4)) != 0)
            ++count;
    }
    return count;
}

// volatile sig_atomic_t is the type a signal handler can portably write while the main flow reads
// it. The flag is not reset, since the command ends once it is seen.
volatile sig_atomic_t interrupted = 0;
void on_interrupt(int)
{
    interrupted = 1;
}

// Multiplies the average time per finished recipient by those left: 4 of 10 done in 20 s is 5 s
// each, so 6 more make "about 30 s left". With nobody done yet there is no average and the text is
// empty, which the callers take as nothing to print.
std::string estimate(const JobInProgress& job)
{
    if (job.done == 0 || job.seconds_running <= 0)
        return "";
    const double left = job.seconds_running / static_cast<double>(job.done) *
                        static_cast<double>(job.recipients - job.done);
    char text[64];
    if (left < 90)
        std::snprintf(text, sizeof text, "about %.0f s left", left);
    else
        std::snprintf(text, sizeof text, "about %.0f min left", left / 60);
    return text;
}

void show_progress(const JobInProgress& job, bool terminal)
{
    const int width = 30;
    // Whole-number arithmetic rounds down, so 7 of 20 recipients fill 30 * 7 / 20 = 10 places. A
    // job with no recipients shows an empty bar instead of dividing by zero.
    const int filled = job.recipients > 0 ? static_cast<int>(width * job.done / job.recipients) : 0;
    const std::string left = estimate(job);
    if (terminal) {
        // "\r" redraws the same line, and the blanks at its end cover what a longer previous line
        // left behind.
        std::printf("\r[%s%s] %ld/%ld recipients%s%s   ", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(width - filled), '.').c_str(), job.done, job.recipients,
                    left.empty() ? "" : ", ", left.c_str());
    } else {
        std::printf("%ld/%ld recipients done%s%s\n", job.done, job.recipients, left.empty() ? "" : ", ",
                    left.c_str());
    }
    // The terminal line has no newline, so without the flush it would stay in the output buffer.
    std::fflush(stdout);
}

// Follows a sent request to its end: out of the queue, through modemd.
int wait_for_job(const std::string& request_path, bool queued, std::set<std::string> seen,
                 const std::set<std::string>& numbers, long sent_from, long failed_from)
{
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // The handler just sets a flag that both waiting loops look at in each round. Ctrl-C therefore
    // ends the watching with a message and status 1, while the job itself stays with dispatchd or
    // modemd.
    quillon::install_signal_handler(SIGINT, on_interrupt, SA_RESTART);
    quillon::install_signal_handler(SIGTERM, on_interrupt, SA_RESTART);
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
    const auto give_up = [&] {
        std::printf("%sStopped waiting; the job goes on (%s jobs shows it).\n", terminal ? "\n" : "",
                    client_name().c_str());
        return 1;
    };

    std::optional<std::string> job;
    if (queued) {
        long shown = -1;
        for (;;) {
            if (interrupted)
                return give_up();
            // The place is found by the request path inside the row's header, counting rows from
            // 1; 0 means the job is no longer listed and ends this loop.
            const auto rows = queued_jobs();
            long position = 0, at = 0;
            for (const QueuedJob& row : rows.value_or(std::vector<QueuedJob>{})) {
                ++at;
                if (row.header.find(request_path) != std::string::npos)
                    position = at;
            }
            if (position == 0)
                break;
            // While our job still waits, whatever is logged belongs to other jobs, so the starting
            // points for the count at the end move along with the logs.
            sent_from = file_size("/var/log/modem0_sent.log");
            failed_from = file_size("/var/log/modem0_fail.log");
            // Prints when the place changes and not in each round. `rows` holds a value here,
            // because a place above 0 was found in it.
            if (position != shown) {
                std::printf("Waiting in the queue: %ld of %zu.\n", position, rows->size());
                std::fflush(stdout);
                shown = position;
            }
            // Paths that modemd takes up while ours is queued belong to other jobs; adding them to
            // `seen` lets new_job pick out ours afterwards.
            for (const std::string& j : unfinished_jobs())
                seen.insert(j);
            pause();
        }
        // Out of the queue: handed to modemd now, or cancelled.
        for (int tries = 0; tries < 25 && !(job = new_job(seen)); ++tries)
            pause();
        // 25 tries with pauses of 200 ms: about five seconds passed without a new path at modemd.
        if (!job)
            return fail("the job left the queue without reaching the modem (cancelled?)");
    } else {
        for (int tries = 0; tries < 25 && !(job = new_job(seen)); ++tries)
            pause();
        if (!job) {
            // Already done before we looked.
            job = std::string();
        }
    }

    // No real count is -1, so the first progress is printed even while it stands at 0 recipients
    // done.
    long shown_done = -1;
    bool announced_wait = false;
    // An empty path stands for a job that was finished before it could be seen, and goes straight
    // to the counting below.
    while (!job->empty()) {
        if (interrupted)
            return give_up();
        // Leaving modemd's list is the sign that the job has ended, whether its messages went out
        // or failed; the logs tell which.
        const auto jobs = unfinished_jobs();
        if (std::find(jobs.begin(), jobs.end(), *job) == jobs.end())
            break;
        // modemd works from the front of its list, so a job further back is still waiting. The
        // list cannot be empty here, as the search above found our job in it.
        if (jobs.front() != *job) {
            // Lines logged before our job is the one in progress are not its own.
            sent_from = file_size("/var/log/modem0_sent.log");
            failed_from = file_size("/var/log/modem0_fail.log");
            if (!announced_wait)
                std::printf("modemd finishes %td job(s) before it...\n",
                            std::find(jobs.begin(), jobs.end(), *job) - jobs.begin());
            announced_wait = true;
        } else if (const auto progress = job_in_progress(); progress && progress->path == *job) {
            // A terminal is redrawn in each round so the time left keeps moving; a pipe or file
            // gets a new line only when the count of finished recipients changes.
            if (progress->done != shown_done || terminal)
                show_progress(*progress, terminal);
            shown_done = progress->done;
        }
        pause();
    }
    // The last lines reach the logs through the system log daemon.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long sent = count_log_lines("/var/log/modem0_sent.log", sent_from, "sentlog", numbers);
    const long failed = count_log_lines("/var/log/modem0_fail.log", failed_from, "faillog", numbers);
    // Ends the line that show_progress kept redrawing, if one was drawn at all.
    if (terminal && shown_done >= 0)
        std::printf("\n");
    std::printf("Done: %ld SMS sent, %ld failed.\n", sent, failed);
    // Success needs at least one sent line and no failed one, so a job that left no trace in the
    // logs gives status 1.
    return failed == 0 && sent > 0 ? 0 : 1;
}

// Indexes count from 0 in file names and in the queue, but the person sees them from 1: index 0 is
// "modem 1".
std::string modem_label(int index)
{
    return "modem " + std::to_string(index + 1);
}

} // namespace

// Refuses whatever it can before anything is written, then writes the request file, notes the
// state of modemd and the logs, and only then tells dispatchd. The reply decides the rest: empty
// means the modem took the job at once, "OK" that it was queued, and other words are a refusal.
int command_send(int argc, char** argv)
{
    static const char kUsage[] = "send [--priority 1|2|3] [--wait] TO TEXT...";
    int priority = 2;
    bool wait = false;
    int i = 0;
    // Options are read up to the first argument that does not begin with "--"; after TO, such
    // words are part of the text. The second character can be read because the first one is known
    // to be "-".
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (std::strcmp(argv[i], "--wait") == 0) {
            wait = true;
        } else if (std::strcmp(argv[i], "--priority") == 0 && i + 1 < argc) {
            priority = priority_of(argv[++i], false);
            if (priority < 0)
                return usage_error(kUsage);
        } else {
            return usage_error(kUsage);
        }
    }
    if (argc - i < 1)
        return usage_error(kUsage);
    // The words are joined with single blanks, so quoting the text is optional. With TO alone the
    // result is empty and is refused by the next check.
    std::string text = joined(argv + i + 1, argv + argc);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return fail("refused: the text is empty; nothing was sent");
    if (has_separator(text))
        return fail("refused: the text holds a separator of the unit's protocol (^|^, ]|[ or )|()");
    std::string refusal;
    const auto recipients = check_recipients(argv[i], refusal);
    if (!recipients)
        return fail("refused: " + refusal + "; nothing was sent");

    int encoding = 0;
    // For ASCII text the bytes are the characters. Otherwise the count comes from the UCS-2 form
    // at two bytes each: "é" is two bytes in UTF-8, counts as 1 character and goes out as four
    // hexadecimal digits with encoding 2.
    std::size_t characters = text.size();
    if (!is_ascii(text)) {
        const std::string ucs2 = modemsim::utf8_to_ucs2(text);
        characters = ucs2.size() / 2;
        text = modemsim::hex_encode(ucs2);
        encoding = 2;
    }
    // "hello" to +49123 gives demo)|(0)|(5)|(hello)|(NUMBER:9:+49123^|^)|(NAME:0:)|(GROUP:0: as
    // the whole request. The lengths are taken from the finished strings, after any hexadecimal
    // encoding and with the separators counted, and the three sections are written even when
    // empty.
    const std::string request = std::string("demo)|(") + std::to_string(encoding) + ")|(" +
                                std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" +
                                std::to_string(recipients->numbers.size()) + ":" + recipients->numbers +
                                ")|(NAME:" + std::to_string(recipients->names.size()) + ":" + recipients->names +
                                ")|(GROUP:" + std::to_string(recipients->groups.size()) + ":" + recipients->groups;
    // Measured on the finished request, so hexadecimal text, at four bytes a character, reaches
    // the limit much sooner than ASCII.
    if (request.size() > kRequestLimit)
        return fail("refused: the request is longer than the 5300 bytes dispatchd reads; put the numbers in a group");
    // The name carries the modem index (0) and the priority after "-" signs.
    const std::string path = "/var/tmp/sms" + std::to_string(getpid()) + "_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) +
                             "-0-" + std::to_string(priority);
    // The message to dispatchd carries just the path, so the file has to be complete before that
    // message goes out.
    if (!quillon::write_file(path, request))
        return fail("cannot write the request file " + path);

    // The held jobs and the log sizes are noted before the request is sent; afterwards the new job
    // might already be among them, and new_job and the log counts would miss it.
    const std::set<std::string> seen = current_jobs();
    const long sent_from = file_size("/var/log/modem0_sent.log");
    const long failed_from = file_size("/var/log/modem0_fail.log");
    const auto reply = admin_request("send-sms " + path);
    if (!reply) {
        // Without a reply nobody is known to have taken the request, so the file is not left
        // behind.
        quillon::remove_file(path);
        return fail("no reply from dispatchd on port 20205 (is the unit running?); nothing was sent");
    }
    const std::size_t count = recipients->resolved.size();
    char about[160];
    // snprintf cuts a long list of recipients to fit the buffer, so the description may end early
    // while the request itself is unaffected.
    std::snprintf(about, sizeof about, "%zu recipient%s (%s), priority %s, %zu character%s%s", count,
                  count == 1 ? "" : "s", joined_items(recipients->shown).c_str(), priority_name(priority), characters,
                  characters == 1 ? "" : "s", characters > kOnePart ? " in numbered parts" : "");
    bool queued = false;
    if (reply->empty()) {
        std::optional<std::string> job;
        // Gives modemd up to two seconds to list the job under its own path; if none shows up, the
        // request path is printed in its place.
        for (int tries = 0; tries < 20 && !(job = new_job(seen)); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("Job %s: %s.\nHanded to %s at once.\n", job ? job->c_str() : path.c_str(), about,
                    modem_label(0).c_str());
    } else if (*reply == "OK") {
        queued = true;
        long position = 0;
        std::size_t waiting = 0;
        // When the queue cannot be read, or the job has already left it, `position` stays 0 and
        // the message goes without a place.
        if (const auto rows = queued_jobs()) {
            waiting = rows->size();
            for (std::size_t r = 0; r < rows->size(); ++r)
                if ((*rows)[r].header.find(path) != std::string::npos)
                    position = static_cast<long>(r + 1);
        }
        std::printf("Job %s: %s.\n", path.c_str(), about);
        if (position > 0)
            std::printf("The modem is busy: the job waits in the queue, %ld of %zu; it goes out when the modem "
                        "asks for its next job.\n",
                        position, waiting);
        else
            std::printf("The modem is busy: the job was given to the queue.\n");
    } else {
        return fail("dispatchd did not take the request: \"" + *reply + "\"");
    }
    if (wait)
        return wait_for_job(path, queued, seen, recipients->resolved, sent_from, failed_from);
    std::printf("Follow it with: %s jobs (or: %s network --follow)\n", client_name().c_str(), client_name().c_str());
    return 0;
}

int command_jobs(int argc, char** argv)
{
    if (argc > 0)
        return usage_error("jobs");
    const auto progress = job_in_progress();
    const auto held = unfinished_jobs();
    if (progress) {
        std::printf("In progress on %s: %s\n", modem_label(0).c_str(), progress->path.c_str());
        const std::string left = estimate(*progress);
        std::printf("  %ld of %ld recipients done, %ld left%s%s\n", progress->done, progress->recipients,
                    progress->recipients - progress->done, left.empty() ? "" : ", ", left.c_str());
    } else {
        std::printf("No job in progress on %s.\n", modem_label(0).c_str());
    }
    if (held.size() > 1) {
        std::printf("Handed to modemd and next in line:\n");
        // The front of modemd's list is the job being worked on, so the jobs behind it start at 1.
        for (std::size_t i = 1; i < held.size(); ++i)
            std::printf("  %s\n", held[i].c_str());
    }
    const auto rows = queued_jobs();
    if (!rows)
        return fail("cannot read the job queue " + std::string(kJobDatabase));
    if (rows->empty()) {
        std::printf("No job waits in the queue.\n");
        return 0;
    }
    std::printf("\nWaiting in the queue (the most urgent first, the oldest first):\n");
    std::vector<std::vector<std::string>> table;
    int n = 0;
    for (const QueuedJob& row : *rows) {
        const auto [to, text] = describe_queued(row);
        table.push_back({std::to_string(++n), priority_name(row.priority), row.stored, cut(to, 30), cut(text, 40)});
    }
    print_table({"#", "priority", "stored", "to", "text"}, table);
    return 0;
}

int command_cancel(int argc, char** argv)
{
    if (argc != 1 || priority_of(argv[0], true) < 0)
        return usage_error("cancel 1|2|3|low|normal|high|all");
    const int priority = priority_of(argv[0], true);
    // Read before the request, since the counters no longer tell how many jobs were waiting once
    // they are cancelled.
    const auto before = job_stats();
    const Reply reply = admin("sms-jobs-cancel " + std::to_string(priority));
    if (!reply.ok)
        return reply_failure("cancelling", reply);
    // The counters have the total at 0 and priorities 1 to 3 at the same indexes, so the priority
    // serves as the index: "cancel high" reads before[3]. With too few counters the figure is
    // given as 0.
    const long cancelled = before.size() >= 4 ? (priority == 0 ? before[0] : before[static_cast<std::size_t>(priority)])
                                              : 0;
    if (priority == 0)
        std::printf("Cancelled every waiting job (%ld).\n", cancelled);
    else
        std::printf("Cancelled the waiting jobs of priority %s (%ld).\n", priority_name(priority), cancelled);
    std::printf("A job the modem is already sending goes on to its end.\n");
    return 0;
}

// Goes through the modems in the order of the device list, then the queue, then the inbox. Only a
// missing device list makes it fail; a stopped modemd or an absent inbox is shown as part of the
// status.
int command_status(int argc, char** argv)
{
    if (argc > 0)
        return usage_error("status");
    std::string devices;
    if (!quillon::read_file(kModemList, devices))
        return fail("no " + std::string(kModemList) + ": is dispatchd running?");
    std::string pids;
    // The result is not checked: without the table `pids` stays empty and each modem is shown as
    // not running.
    quillon::read_file(kPidTable, pids);
    quillon::SharedSegment ready;
    ready.attach(kModemReadyKey, 0, 0, true);

    const Fields device_list = split_fields(devices + (devices.ends_with('\n') ? "" : "\n"), "\n");
    for (std::size_t index = 0; index < device_list.size(); ++index) {
        // An empty line is skipped but still uses up its index, so the modems after it keep their
        // own files and table entries.
        if (device_list[index].empty())
            continue;
        const std::string stats_file = "/var/run/sms_stats_modem" + std::to_string(index);
        pid_t pid = 0;
        // Entries are 20 bytes long with the process number in bytes 16 and 17, high byte first.
        // For index 1 those are bytes 36 and 37, so the table must hold at least 38.
        if (pids.size() >= index * 20 + 18)
            pid = static_cast<pid_t>(
                quillon::get_be16(reinterpret_cast<const unsigned char*>(pids.data()) + index * 20 + 16));
        // Signal 0 delivers nothing and just tests whether the process can be signalled. The test
        // for pid > 0 matters, as kill with 0 would address our own process group.
        const bool running = pid > 0 && ::kill(pid, 0) == 0;
        if (running) {
            // modemd writes its figures when asked with SIGUSR1.
            struct stat before {};
            // The old file time is kept to recognise fresh figures; the nanoseconds are compared
            // too, because two writes can fall within the same second.
            const bool had = ::stat(stats_file.c_str(), &before) == 0;
            ::kill(pid, SIGUSR1);
            // Waits at most two seconds; if the file does not change by then, the figures already
            // in it are shown.
            for (int tries = 0; tries < 20; ++tries) {
                struct stat now {};
                if (::stat(stats_file.c_str(), &now) == 0 &&
                    (!had || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_mtime != before.st_mtime))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        auto value = [&](const char* key, const char* fallback) {
            char out[128] = {};
            return quillon::get_config_value(stats_file.c_str(), key, out, sizeof out) == 0 ? std::string(out)
                                                                                         : std::string(fallback);
        };
        const std::string signal = value("sigVal", "unknown");
        // atoi turns "unknown" into 0, which would pass for a weak signal; the output below
        // therefore tests the word as well as the range 0 to 7.
        const int rssi = std::atoi(signal.c_str());
        std::printf("%s (%s)\n", modem_label(static_cast<int>(index)).c_str(), device_list[index].c_str());
        std::printf("  modemd:          %s\n",
                    running ? ("running (process " + std::to_string(pid) + ")").c_str() : "not running");
        // The segment holds one character per modem, "1" when it is ready. The size is tested
        // first, so a modem beyond its end reads as "no".
        std::printf("  ready to send:   %s\n", index < ready.size() && ready.data()[index] == '1' ? "yes" : "no");
        std::printf("  SIM:             %s\n", value("sim_status", "Disabled - SIM Inactive").c_str());
        std::printf("  signal strength: %s%s\n", signal.c_str(),
                    signal != "unknown" && rssi >= 0 && rssi <= 7 ? " (weak signal)" : "");
        // Counts marked lines over the whole log, without the recipient check that count_log_lines
        // makes.
        auto lines = [](const std::string& path, const char* kind) {
            std::string content;
            long n = 0;
            if (quillon::read_file(path, content))
                for (const std::string& line : split_fields(content + "\n", "\n"))
                    if (line.find(std::string(kind) + ": [") != std::string::npos)
                        ++n;
            return n;
        };
        const std::string log = "/var/log/modem" + std::to_string(index);
        // The counter in modemd's figures goes first and the number of log lines stands in when it
        // is missing. The log is read in either case, since the fallback is worked out before the
        // call.
        std::printf("  SMS sent:        %s\n", value("smsCount", std::to_string(lines(log + "_sent.log", "sentlog")).c_str()).c_str());
        std::printf("  SMS received:    %ld\n", lines(log + "_recv.log", "recvlog"));
        std::printf("  SMS failed:      %ld\n", lines(log + "_fail.log", "faillog"));
    }

    const auto stats = job_stats();
    const auto progress = job_in_progress();
    std::printf("queue\n");
    std::printf("  in progress:     %s\n",
                progress ? (std::to_string(progress->done) + " of " + std::to_string(progress->recipients) +
                            " recipients done")
                               .c_str()
                         : "nothing");
    std::printf("  waiting:         %ld high, %ld normal, %ld low priority\n", stats[3], stats[2], stats[1]);
    std::printf("  handed to modemd since start-up: %ld\n", stats[5]);

    // -1 marks an inbox that could not be read. count(*) returns a row even for an empty table, so
    // an inbox without messages gives 0 and is told apart.
    long total = -1, unread = 0;
    quillon::Database db;
    if (db.open(kInbox, 2000, SQLITE_OPEN_READONLY)) {
        // The comparison yields 1 or 0 for a row, so its sum is the number of messages whose
        // status is not '1'.
        quillon::Statement s(db, "select count(*), sum(status != '1') from inbox");
        if (s.step() == SQLITE_ROW) {
            total = static_cast<long>(s.integer(0));
            unread = static_cast<long>(s.integer(1));
        }
    }
    std::printf("inbox\n");
    if (total < 0)
        std::printf("  not there yet (is vaultd running?)\n");
    else
        std::printf("  %ld message%s, %ld not yet delivered or read\n", total, total == 1 ? "" : "s", unread);
    return 0;
}

} // namespace unit_sms
