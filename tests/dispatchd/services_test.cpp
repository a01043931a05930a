// The unit's services as the programs reach them: the configuration service
// on UDP 32000 and the outbox store on "/var/run/SQL_SMS" and
// "/var/run/SQL_HTML_CM". The sandbox starts them (--services); the tests
// talk to them only over their sockets and files.
#include <gtest/gtest.h>

#include "byteorder.h"
#include "files.h"
#include "unit_test_support.h"

namespace {

constexpr std::uint16_t kConfigPort = 32000;

std::string file(const std::string& path)
{
    std::string content;
    if (!quillon::read_file(path, content))
        return "<missing>";
    return content;
}

// A query as the pages send it: the text, then zero bytes up to 1024.
std::optional<std::string> config_query(const std::string& text)
{
    std::string datagram = text;
    datagram.resize(1024, '\0');
    return unit_test::udp_exchange(kConfigPort, datagram);
}

// A sent-message record file as dispatchd writes it.
std::string sent_record(const std::string& list, int origin, int encoding, int api_id, const std::string& text,
                        const std::string& user)
{
    std::string out;
    quillon::append_be32(out, static_cast<std::uint32_t>(list.size()));
    out += list;
    quillon::append_be32(out, static_cast<std::uint32_t>(origin));
    quillon::append_be32(out, static_cast<std::uint32_t>(encoding));
    quillon::append_be32(out, static_cast<std::uint32_t>(api_id));
    quillon::append_be32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    quillon::append_be32(out, static_cast<std::uint32_t>(user.size()));
    out += user;
    return out;
}

// The records of a display result file: each a list of its fields.
std::vector<std::vector<std::string>> result_records(const std::string& path)
{
    std::vector<std::vector<std::string>> records;
    const std::string bytes = file(path);
    std::size_t at = 0;
    while (bytes.size() - at >= 4) {
        const std::uint32_t length = quillon::get_be32(bytes.data() + at);
        at += 4;
        if (length == 0 || bytes.size() - at < length)
            break;
        std::string_view body(bytes.data() + at, length);
        at += length;
        std::vector<std::string> fields;
        for (std::size_t end; (end = body.find("^|^")) != std::string_view::npos; body.remove_prefix(end + 3))
            fields.emplace_back(body.substr(0, end));
        records.push_back(fields);
    }
    return records;
}

std::optional<std::string> display(const std::string& user, int offset)
{
    return unit_test::unix_exchange("/var/run/SQL_HTML_CM", "display " + user + " " + std::to_string(offset) + '\0',
                                    "/var/run/SQL_HTML_CM_TEMP", 20.0);
}

class ServicesTest : public unit_test::UnitFixture {
protected:
    // Announces one record the way dispatchd does and waits until it is taken.
    void add(const std::string& path, const std::string& record)
    {
        ASSERT_TRUE(quillon::write_file(path, record));
        ASSERT_TRUE(unit_test::unix_send("/var/run/SQL_SMS", "add " + path + '\0'));
        ASSERT_TRUE(unit_test::wait_until([&] { return !quillon::file_exists(path); })) << path;
    }
};

} // namespace

TEST_F(ServicesTest, ConfigurationQueriesAnswerFromTheStore)
{
    EXPECT_EQ(config_query("get no_such_setting page=1"), std::string(""));
    EXPECT_EQ(config_query("set device_name unit-7"), std::string("SUCCESS"));
    EXPECT_EQ(config_query("get device_name"), std::string("unit-7"));
    EXPECT_EQ(config_query("get device_name extra page arguments"), std::string("unit-7"));
    // A value may not bring lines of its own into the store.
    EXPECT_EQ(config_query("set device_name a\nstatus=disable"), std::string("ERROR"));
    EXPECT_EQ(config_query("get device_name"), std::string("unit-7"));
}

TEST_F(ServicesTest, PlatformValuesComeFromTheUnitsOwnFiles)
{
    ASSERT_TRUE(quillon::write_file("/var/config/interfaces", "# layout\neth1 static 10.1.2.3 255.255.0.0\neth0 pppoe\n"));
    ASSERT_TRUE(quillon::write_file("/var/config/mdm1_initstrings", "status=disable\nsim_number=+1555\n"));
    EXPECT_EQ(config_query("get lan_ip 7"), std::string("10.1.2.3"));
    EXPECT_EQ(config_query("get lan_mask"), std::string("255.255.0.0"));
    EXPECT_EQ(config_query("get wan1_mode"), std::string("pppoe"));
    EXPECT_EQ(config_query("get modem_status 2"), std::string("disable"));
    EXPECT_EQ(config_query("get modem_sim_number 2 7"), std::string("+1555"));
    EXPECT_EQ(config_query("get modem_status"), std::string("enable")); // modem 1 of a new unit
    for (const char* nothing : {"get modem_status 9", "get modem_status x", "get modem_status 3"})
        EXPECT_EQ(config_query(nothing), std::string("")) << nothing;
    ASSERT_TRUE(quillon::remove_file("/var/config/boa.conf"));
    EXPECT_EQ(config_query("get http_port"), std::string("80"));
    // A stored setting never hides what the platform files say.
    EXPECT_EQ(config_query("set lan_ip 1.1.1.1"), std::string("SUCCESS"));
    EXPECT_EQ(config_query("get lan_ip"), std::string("10.1.2.3"));
}

TEST_F(ServicesTest, SignalStrengthCommandLandsInTheModemsSettingsFile)
{
    ASSERT_TRUE(quillon::write_file("/var/config/mdm0_initstrings", "status=enable\nsim_number=123\n"));
    ASSERT_TRUE(unit_test::udp_send(kConfigPort, std::string("set signal_strength_cmd 1 AT+CSQ") + '\0'));
    ASSERT_TRUE(unit_test::wait_until(
        [] { return file("/var/config/mdm0_initstrings").find("signal_strength_cmd=AT+CSQ\n") != std::string::npos; }));
    EXPECT_EQ(file("/var/config/mdm0_initstrings"), "status=enable\nsim_number=123\nsignal_strength_cmd=AT+CSQ\n");

    // Out-of-range modem numbers change no file.
    ASSERT_TRUE(unit_test::udp_send(kConfigPort, std::string("set signal_strength_cmd 0 AT+X") + '\0'));
    ASSERT_TRUE(unit_test::udp_send(kConfigPort, std::string("set signal_strength_cmd 9 AT+X") + '\0'));
    EXPECT_EQ(config_query("get nothing"), std::string("")); // both handled by now
    EXPECT_FALSE(quillon::file_exists("/var/config/mdm-1_initstrings"));
    EXPECT_FALSE(quillon::file_exists("/var/config/mdm8_initstrings"));
}

TEST_F(ServicesTest, OutboxKeepsSentMessagesAndListsThemNewestFirst)
{
    // The service keeps its database across tests; count from where it stands.
    const long before = quillon::file_exists("/var/run/outbox_count") ? std::stol(file("/var/run/outbox_count")) : 0;
    for (int i = 1; i <= 12; ++i) {
        const std::string user = i % 3 == 0 ? "bob-list" : "alice-list";
        add("/var/sent" + std::to_string(i), sent_record(",+4912" + std::to_string(i) + ",friends", 0, i % 2,
                                                          0, "message " + std::to_string(i), user));
    }
    EXPECT_EQ(file("/var/run/outbox_count"), std::to_string(before + 12));

    auto reply = display("admin", 0);
    ASSERT_TRUE(reply);
    const auto space = reply->find(' ');
    ASSERT_NE(space, std::string::npos) << *reply;
    EXPECT_EQ(reply->substr(0, space), std::to_string(before + 12));
    const std::string path = reply->substr(space + 1);
    auto records = result_records(path);
    ASSERT_EQ(records.size(), 10u);
    ASSERT_EQ(records[0].size(), 7u);
    EXPECT_EQ(records[0][1], "bob-list");
    EXPECT_EQ(records[0][2], "+491212,friends");
    EXPECT_EQ(records[0][3], "message 12");
    EXPECT_EQ(records[0][5], "1");
    EXPECT_EQ(records[0][6], "0");
    EXPECT_EQ(records[1][3], "message 11");
    EXPECT_EQ(records[1][6], "1");
    // The date and time: yy/mm/dd:hh:mm:ss.
    EXPECT_EQ(records[0][4].size(), 17u);
    EXPECT_EQ(records[0][4][2], '/');
    EXPECT_EQ(records[0][4][8], ':');

    reply = display("admin", 10);
    ASSERT_TRUE(reply);
    records = result_records(reply->substr(reply->find(' ') + 1));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1][3], "message 1");

    reply = display("bob-list", 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->substr(0, reply->find(' ')), "4");
    records = result_records(reply->substr(reply->find(' ') + 1));
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records)
        EXPECT_EQ(r[1], "bob-list");

    reply = display("nobody", 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->substr(0, reply->find(' ')), "0");
}

TEST_F(ServicesTest, OutboxTakesOnlyWholeRecordsFromVar)
{
    // The service keeps its database across tests; count from where it stands.
    add("/var/sent_first", sent_record(",1", 0, 0, 0, "first", "carol"));
    const long before = std::stol(file("/var/run/outbox_count"));
    // A file outside /var is neither read nor deleted.
    ASSERT_TRUE(quillon::write_file("/tmp/sent_elsewhere", sent_record(",1", 0, 0, 0, "x", "alice")));
    ASSERT_TRUE(unit_test::unix_send("/var/run/SQL_SMS", std::string("add /tmp/sent_elsewhere") + '\0'));
    ASSERT_TRUE(unit_test::unix_send("/var/run/SQL_SMS", std::string("add /var/../tmp/sent_elsewhere") + '\0'));
    // A cut record is disposed of without a message.
    std::string cut = sent_record(",1", 0, 0, 0, "hello", "alice");
    cut.resize(cut.size() - 3);
    add("/var/sent_cut", cut);
    add("/var/sent_ok", sent_record(",1", 0, 0, 0, "hello", "alice"));
    EXPECT_TRUE(quillon::file_exists("/tmp/sent_elsewhere"));
    EXPECT_EQ(file("/var/run/outbox_count"), std::to_string(before + 1));
}
