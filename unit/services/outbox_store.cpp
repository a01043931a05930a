// The outbox store: an SQLite table of sent messages, the count file, and
// the result files of the sent-message page.
//
// This unit owns the database handle. Result files hold records of a
// big-endian 4-byte length and "^|^"-terminated fields: message id, user,
// recipients, text, "yy/mm/dd:hh:mm:ss", handled-by, encoding digit.
#include "outbox_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "byteorder.h"
#include "files.h"
#include "sqlite_db.h"
#include "unit_paths.h"

namespace unit_services {

namespace {

// Keeps sent messages in an SQLite table and hands them out a page at a time through result files.
// All access goes through this one handle: outbox_open must succeed before messages are added,
// shown or cleared, and outbox_close ends its use. outbox_add is given the path of a record file,
// checks and parses it, and turns it into a row. outbox_display writes rows to a new file and
// answers with its path. The count file is rewritten from the table at opening and after each
// insert or clear.
quillon::Database database;

// A larger file counts as not whole, and outbox_add removes it.
constexpr std::size_t kMaxRecordFile = 64 * 1024;
constexpr int kPageSize = 10;

bool read_be32(std::string_view bytes, std::size_t& at, std::int32_t& value)
{
    // `at` moves on only when the read succeeds. Were it past the end, the subtraction would wrap
    // to a huge number, which the second test catches.
    if (bytes.size() - at < 4 || at > bytes.size())
        return false;
    value = quillon::get_be32s(reinterpret_cast<const unsigned char*>(bytes.data() + at));
    at += 4;
    return true;
}

bool read_text(std::string_view bytes, std::size_t& at, std::int32_t length, std::string& out)
{
    // A negative length has to be refused before the cast, which would make it enormous. Length 0
    // is valid and gives an empty text.
    if (length < 0 || at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(length))
        return false;
    out.assign(bytes.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
    return true;
}

std::string now_text()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 126 becomes "26" and January "01".
    std::snprintf(text, sizeof text, "%02d/%02d/%02d:%02d:%02d:%02d", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A null `user` counts the rows of everyone. A query that yields no row counts as 0.
long long count_rows(const char* user)
{
    quillon::Statement st(database, user ? "select count(*) from sent where user = ?1" : "select count(*) from sent");
    if (user)
        st.bind(1, std::string_view(user));
    return st.step() == SQLITE_ROW ? st.integer(0) : 0;
}

void write_count_file()
{
    // Counted anew instead of adjusted, so the number follows the table whatever the last change
    // did.
    quillon::replace_file(kOutboxCount, std::to_string(count_rows(nullptr)));
}

// A directly contained file of /var, with a name of our own characters.
bool acceptable_record_path(std::string_view path)
{
    constexpr std::string_view dir = "/var/";
    if (path.substr(0, dir.size()) != dir || path.size() == dir.size() || path.size() > 200)
        return false;
    const std::string_view name = path.substr(dir.size());
    // Both names consist of allowed characters, so the loop below would let them through. A slash
    // is not allowed, which rules out subdirectories: "/var/a.1" can pass, "/var/a/b" can't.
    if (name == "." || name == "..")
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return quillon::is_regular_file(std::string(path));
}

// The mark ends a field rather than separating two, so the last field has one too.
void append_field(std::string& body, std::string_view field)
{
    body.append(field);
    body.append("^|^");
}

} // namespace

std::optional<SentRecord> parse_sent_record(std::string_view bytes)
{
    SentRecord r;
    std::size_t at = 0;
    std::int32_t list_length = 0, text_length = 0, user_length = 0;
    std::string list;
    // The reads follow the file's order: list, origin, encoding, api_id, text, user, each text
    // behind its own length. `at` carries the position from one to the next, so they can't be
    // reordered. Bytes after the user are ignored.
    if (!read_be32(bytes, at, list_length) || !read_text(bytes, at, list_length, list))
        return std::nullopt;
    if (!read_be32(bytes, at, r.origin) || !read_be32(bytes, at, r.encoding) || !read_be32(bytes, at, r.api_id))
        return std::nullopt;
    if (!read_be32(bytes, at, text_length) || !read_text(bytes, at, text_length, r.text))
        return std::nullopt;
    if (!read_be32(bytes, at, user_length) || !read_text(bytes, at, user_length, r.user))
        return std::nullopt;
    // Each requested item came with a "," in front of it.
    r.recipients = list.substr(list.empty() || list[0] != ',' ? 0 : 1);
    // Without a zero byte, find gives npos and the text stays whole.
    r.text = r.text.substr(0, r.text.find('\0'));
    return r;
}

bool outbox_open()
{
    // SQLite can create the database file but not the directory it lies in.
    quillon::make_directories("/var/Outbox");
    if (!database.open(kOutboxDatabase, 5000)) {
        std::fprintf(stderr, "unit-services: cannot open %s: %s\n", kOutboxDatabase, database.errmsg());
        return false;
    }
    // AUTOINCREMENT never hands out the id of a deleted row again, so a higher id means a later
    // message even after a clear. The display order relies on this.
    if (!database.exec("create table if not exists sent (id INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT, "
                       "recipients TEXT, text TEXT, sent_at TEXT, handled_by TEXT, encoding INTEGER, api_id INTEGER)"))
        return false;
    write_count_file();
    return true;
}

void outbox_close()
{
    database.close();
}

// Returns true only when the message is stored. If the path is refused, the file can't be read or
// the insert fails, the file stays where it is; only a record that does not parse or is too large
// is removed unstored.
bool outbox_add(std::string_view request)
{
    request = request.substr(0, request.find('\0'));
    if (request.substr(0, 4) != "add ")
        return false;
    const std::string path(request.substr(4));
    if (!acceptable_record_path(path))
        return false;
    std::string bytes;
    if (!quillon::read_file(path, bytes))
        return false;
    // A record that is not whole is worth nothing: disposed of at once. A
    // whole one goes only once it is stored.
    const auto record = bytes.size() <= kMaxRecordFile ? parse_sent_record(bytes) : std::nullopt;
    if (!record) {
        quillon::remove_file(path);
        return false;
    }

    quillon::Statement st(database, "insert into sent (user, recipients, text, sent_at, handled_by, encoding, api_id) "
                                    "values (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!st.valid())
        return false;
    // Origin 0 is this unit's modem; otherwise the peer unit's number.
    const std::string handled_by = record->origin == 0 ? "1" : std::to_string(record->origin);
    // Each field goes in as the C text it was (up to a zero byte).
    st.bind(1, std::string_view(record->user.c_str()));
    st.bind(2, std::string_view(record->recipients.c_str()));
    st.bind(3, std::string_view(record->text.c_str()));
    st.bind(4, now_text());
    st.bind(5, handled_by);
    // The record carries no time, so the message is dated when it is stored.
    st.bind(6, record->encoding);
    st.bind(7, record->api_id);
    if (!st.run()) {
        std::fprintf(stderr, "unit-services: cannot store %s: %s\n", path.c_str(), database.errmsg());
        return false;
    }
    // The count first: whoever waits for the record file to go finds the
    // count that includes it.
    write_count_file();
    quillon::remove_file(path);
    return true;
}

std::optional<std::string> outbox_display(std::string_view request)
{
    request = request.substr(0, request.find('\0'));
    if (request.substr(0, 8) != "display ")
        return std::nullopt;
    std::string_view rest = request.substr(8);
    // The offset is the last word, so the search runs from the end and a user name may contain
    // spaces: "display front desk 20" is user "front desk", offset 20.
    const auto space = rest.rfind(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string user(rest.substr(0, space));
    // Text that is not a number reads as 0, and a negative offset is raised to 0.
    const long offset = std::max(0L, std::strtol(std::string(rest.substr(space + 1)).c_str(), nullptr, 10));
    const bool everyone = user == "admin";

    std::string content;
    // The parameters are numbered so that limit and offset stay 2 and 3 in both queries, though
    // the first has no ?1. Newest rows come first: offset 10 starts at the eleventh newest.
    quillon::Statement st(database, everyone ? "select id, user, recipients, text, sent_at, handled_by, encoding "
                                               "from sent order by id desc limit ?2 offset ?3"
                                             : "select id, user, recipients, text, sent_at, handled_by, encoding "
                                               "from sent where user = ?1 order by id desc limit ?2 offset ?3");
    if (!everyone)
        st.bind(1, std::string_view(user.c_str()));
    st.bind(2, kPageSize);
    st.bind(3, static_cast<long long>(offset));
    while (st.step() == SQLITE_ROW) {
        std::string body;
        for (int column = 0; column < 7; ++column)
            append_field(body, st.text(column).c_str());
        // The length counts the seven fields with their marks, but not its own four bytes.
        quillon::append_be32(content, static_cast<std::uint32_t>(body.size()));
        content += body;
    }

    std::string path = std::string(kDisplayResultPrefix) + "XXXXXX";
    // mkstemp replaces the six X's in place, so from here on `path` is the real name.
    const int fd = ::mkstemp(path.data());
    // A lone "0" without a path tells the page that there is no result file.
    if (fd < 0)
        return std::string("0");
    // The page that asked may run as the web front's own user.
    quillon::give_to_owner_of(fd, quillon::kOutboxPageReplySocket);
    quillon::write_all(fd, content.data(), content.size());
    ::close(fd);
    // The number covers all of the user's rows, not just this page: with 23 rows and offset 20 the
    // file holds 3 records and the reply starts with "23".
    return std::to_string(count_rows(everyone ? nullptr : user.c_str())) + " " + path;
}

bool outbox_clear(std::string_view request)
{
    request = request.substr(0, request.find('\0'));
    // The service loop offers each request here first and passes it to outbox_display on false, so
    // another verb must be turned down without touching the table.
    if (request.substr(0, 6) != "clear ")
        return false;
    const std::string user(request.substr(6));
    if (user.empty())
        return false;
    const bool everyone = user == "admin";
    quillon::Statement st(database, everyone ? "delete from sent" : "delete from sent where user = ?1");
    if (!everyone)
        st.bind(1, std::string_view(user.c_str()));
    const bool done = st.run();
    // Done after a failed delete as well; the recount then finds the rows still there.
    write_count_file();
    return done;
}

} // namespace unit_services
