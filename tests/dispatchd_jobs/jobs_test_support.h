// Helpers of the job tests: a fresh unit with the job database open, the
// sending endpoints of dispatchd, an empty address book, and builders for
// request files, job files and sent-message records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Parse_Cgi.h"
#include "book.h"
#include "byteorder.h"
#include "files.h"
#include "groups.h"
#include "job_file.h"
#include "job_handover.h"
#include "records.h"
#include "send_requests.h"
#include "server_state.h"
#include "shared_memory.h"
#include "unit_files.h"

namespace jobs_test {

inline std::string file(const std::string& path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return "<missing>";
    return content;
}

inline void write(const std::string& path, const std::string& content)
{
    ASSERT_TRUE(quillon::write_file(path, content)) << path;
}

// The calls recorded by the api_stats_cleanup stand-in, in sorted order
// (the programs run side by side and append in any order).
inline std::vector<std::string> cleanup_calls()
{
    std::vector<std::string> calls;
    std::string content = file("/var/run/unit-api_stats_cleanup-calls");
    if (content == "<missing>")
        return calls;
    std::size_t start = 0;
    for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
        calls.push_back(content.substr(start, end - start));
    std::sort(calls.begin(), calls.end());
    return calls;
}

using unit_test::text_form;

// "/var/config/api_stat.st" with records for ids `first` on, so that the
// send interface's results can be read back with api_status_of.
inline void make_api_status_file(std::uint32_t first = 1, int count = 20)
{
    unit_test::BigEndianWriter w;
    w.u32(0);
    for (int i = 0; i < count; ++i)
        w.u32(first + static_cast<std::uint32_t>(i)).bytes(std::string(68, '\0'));
    write("/var/config/api_stat.st", w.data());
}

inline int api_status_of(std::uint32_t id, std::uint32_t first = 1)
{
    const std::string content = file("/var/config/api_stat.st");
    const std::size_t at = 4 + (id - first) * 72;
    return content.size() < at + 72 ? -1 : quillon::get_be16(content.data() + at + 4) >> 6;
}

// The job file modemd reads.
inline std::string job_bytes(int encoding, const std::string& text, const std::vector<std::string>& recipients)
{
    unit_test::BigEndianWriter w;
    w.i32(static_cast<std::int32_t>(recipients.size())).i32(encoding).i32(static_cast<std::int32_t>(text.size()));
    w.bytes(text);
    for (const auto& r : recipients)
        w.text(r, 50);
    return w.data();
}

// The sent-message record announced to the outbox store.
inline std::string record_bytes(const std::string& list, int origin, int encoding, std::uint32_t api_id,
                                const std::string& text, const std::string& user)
{
    unit_test::BigEndianWriter w;
    w.i32(static_cast<std::int32_t>(list.size())).bytes(list);
    w.i32(origin).i32(encoding).u32(api_id);
    w.i32(static_cast<std::int32_t>(text.size())).bytes(text);
    w.i32(static_cast<std::int32_t>(user.size())).bytes(user);
    return w.data();
}

inline void add_entry(const std::string& name, const std::string& number)
{
    ASSERT_NE(dispatchd::book_insert(name, number, "d").node, nullptr) << name << " " << number;
}

inline void add_group(const std::string& group, const std::vector<std::pair<std::string, std::string>>& members)
{
    dispatchd::group_record* g = dispatchd::group_create(group).group;
    ASSERT_NE(g, nullptr) << group;
    for (const auto& [name, number] : members)
        dispatchd::group_add_member(g, dispatchd::book_lookup(name, number));
}

// A fresh unit with the queue's database, segment and endpoints ready, the
// modem idle and the book empty.
class JobsFixture : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        dispatchd::groups_clear();
        dispatchd::book_clear();
        dispatchd::book_set_key_mode(0);
        auto& ep = dispatchd::endpoints();
        ASSERT_TRUE(ep.outbox.open("/var/run/SQL_SMSTEMP"));
        ASSERT_TRUE(ep.inbox.open("/var/run/INBOXSQL_SMSTEMP"));
        ASSERT_TRUE(ep.modemd_cmd.open());
        ASSERT_TRUE(ep.lb_peer.open());
        ASSERT_TRUE(dispatchd::init_sqlite());
        ASSERT_TRUE(dispatchd::create_hp_jobexist());
        dispatchd::count_high_priority_jobs();
        dispatchd::job_handover().reset(false);
        dispatchd::server_state().modem_count = 1;
        dispatchd::server_state().max_digits = 0;
    }

    void TearDown() override
    {
        dispatchd::close_job_database();
        dispatchd::detach_hp_jobexist();
        dispatchd::groups_clear();
        dispatchd::book_clear();
    }
};

} // namespace jobs_test
