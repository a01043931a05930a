// Paging through the inbox as a browser does it: the page links that
// pagesmith prints are followed through the unit's web server and page
// adapter, which drops the user id before pagesmith reads the rest.
#include <csignal>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "book_harness.h"
#include "http_client.h"
#include "unit_test_support.h"

namespace {

using namespace webgate_test;

void store_message(int modem, int n)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("/var/Inbox/Inbox.db", &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char statement[160];
    std::snprintf(statement, sizeof statement,
                  "insert into inbox values (%d, '+44%d', '08/12/25', '10:00:%02d', 'text %d', '0', 0)", modem, n, n,
                  n);
    const int result = sqlite3_exec(db, statement, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << statement;
}

// The target of the link whose text is the page number, as the browser reads it.
std::string page_link(const std::string& page, int number)
{
    const std::string text = ">" + std::to_string(number) + "</a>";
    const auto end = page.find(text);
    if (end == std::string::npos)
        return {};
    const auto quote = page.rfind('"', end - 1);
    const auto start = page.rfind("href=\"", quote);
    if (quote == std::string::npos || start == std::string::npos)
        return {};
    std::string href = page.substr(start + 6, quote - start - 6);
    for (std::size_t at = 0; (at = href.find("&amp;", at)) != std::string::npos; ++at)
        href.replace(at, 5, "&");
    return href;
}

bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

TEST(InboxPaging, APageLinkLeadsToTheNextTenMessagesOfTheSameModem)
{
    unit_test::Program vaultd;
    ASSERT_TRUE(pagesmith_test::start_vaultd(vaultd));
    // Modem 2, so that a modem and a start given the wrong way round show.
    for (int n = 1; n <= 25; ++n)
        store_message(2, n);
    store_message(1, 99);

    const auto login = web_log_in("admin", admin_password());
    ASSERT_TRUE(login);
    const auto first = http_request("GET", "/smsInbox.html?" + login->id + "&2&1", login->cookie_header);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_TRUE(has(first->body, "Page 1 of 3")) << first->body;
    EXPECT_TRUE(has(first->body, "readonly>text 25<")) << first->body;

    const std::string link = page_link(first->body, 2);
    ASSERT_FALSE(link.empty()) << first->body;
    const auto second = http_request("GET", "/" + link, login->cookie_header);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->status, 200);
    // Newest first: the second page holds messages 15 down to 6 of modem 2.
    EXPECT_TRUE(has(second->body, "Page 2 of 3")) << second->body;
    EXPECT_TRUE(has(second->body, "readonly>text 15<")) << second->body;
    EXPECT_TRUE(has(second->body, "readonly>text 6<")) << second->body;
    EXPECT_FALSE(has(second->body, "readonly>text 16<")) << second->body;
    EXPECT_FALSE(has(second->body, "readonly>text 99<")) << second->body;
    EXPECT_TRUE(has(second->body, "cleanInbox(2)")) << second->body;
    vaultd.stop(SIGKILL);
}

} // namespace
