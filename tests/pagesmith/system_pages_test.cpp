// The system, network and log tags against the platform files of a unit
// (written by each test), compared byte for byte with what the pages must
// show; the boot configuration comes from the unit's redboot_config.
#include <gtest/gtest.h>

#include <cstdio>

#include "byteorder.h"
#include "files.h"
#include "page_capture.h"
#include "page_run.h"
#include "status_store.h"
#include "system_pages.h"
#include "template_engine.h"
#include "unit_paths.h"
#include "unit_test_support.h"

using pagesmith_test::output_of;

namespace {

// Fixture for tests that set up files and product settings, render one tag or report, and compare
// the text. The settings live in the object behind page_run(), not in the fixture, so a test
// changes them in place and the next tag call sees the change.
class SystemPagesTest : public unit_test::UnitFixture {
protected:
    void SetUp() override
    {
        // The unit is set up first, then the page state is replaced by a default one. Without the
        // reset, a modem count or WAN port count set by one test would still hold in the next test
        // run in the same process.
        UnitFixture::SetUp();
        pagesmith::page_run() = pagesmith::PageRun{};
    }

    // Takes the tag's words without the leading "webscript", which is put back here because
    // dispatch_tag gets the whole split word list. Returns what the tag printed.
    static std::string tag(const std::string& text)
    {
        return output_of([&] { pagesmith::dispatch_tag(pagesmith::split_tag_words("webscript " + text)); });
    }

    // The path must contain a slash: "/var/config/networks" makes "/var/config" and then the file.
    // The ASSERT macros leave only this helper on failure, so the calling test records the failure
    // but carries on.
    static void write(const std::string& path, const std::string& content)
    {
        ASSERT_TRUE(quillon::make_directories(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(quillon::write_file(path, content));
    }

    static pagesmith::ProductInfo& product() { return pagesmith::page_run().product; }
};

// The number in the tag counts from 1 while the file names count from 0, so "smssent 3" reads
// modem2_sent.log.
TEST_F(SystemPagesTest, LogViewersShowTheNamedFileEscapedWithThePerModemIndex)
{
    write("/var/log/modem2_sent.log", "<b>sent</b> & done\n");
    write("/var/log/system.log", "boot\n");
    write("/var/log/loadbalance_live.log", "lb\n");
    EXPECT_EQ(tag("logs smssent 3"), "<PRE>\n&lt;b&gt;sent&lt;/b&gt; &amp; done\n</PRE>\n");
    EXPECT_EQ(tag("logs systemlog"), "<PRE>\nboot\n</PRE>\n");
    EXPECT_EQ(tag("logs loadbalancelog_x"), "<PRE>\nlb\n</PRE>\n");
    // Here not even the PRE frame is printed. The cases are a modem whose log was not written here
    // (1 means modem0), numbers outside the range, a missing or non-numeric number, an unknown log
    // and no log name.
    for (const char* nothing : {"logs smssent 1", "logs smssent 0", "logs smssent 9", "logs smssent", "logs smssent x",
                                "logs nolog 3", "logs"})
        EXPECT_EQ(tag(nothing), "") << nothing;
}

// By default LAN is eth1 and WAN1 is eth0. With wireless on a subnet of its own, LAN stays eth1
// and WLAN is listed as ra0; without that subnet, LAN becomes the bridge br0.
TEST_F(SystemPagesTest, InterfaceListFollowsThePortsAndTheWirelessSubnet)
{
    EXPECT_EQ(tag("interfacelist"), "<option value=\"eth1\">LAN</option>\n<option value=\"eth0\">WAN1</option>\n");
    product().wan_ports = 2;
    product().wireless = 1;
    pagesmith::page_run().independent_subnet = true;
    EXPECT_EQ(tag("interfacelist"), "<option value=\"eth1\">LAN</option>\n<option value=\"ra0\">WLAN</option>\n"
                                    "<option value=\"eth0\">WAN1</option>\n<option value=\"eth2\">WAN2</option>\n");
    pagesmith::page_run().independent_subnet = false;
    // 33 characters are exactly the first option with its line end, so this checks only the LAN
    // entry.
    EXPECT_EQ(tag("interfacelist").substr(0, 33), "<option value=\"br0\">LAN</option>\n");
}

TEST_F(SystemPagesTest, ConfigurationArchiveNameCarriesTheModelFamilyAndTheUtcTime)
{
    product().modem_count = 4;
    const std::string four = tag("confFileName");
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, end = 0;
    char month[4] = {};
    // %n is not counted in the result and is stored only once the text before it, ".tar" included,
    // has matched. A wrong suffix would still return 6 but leave end at 0, which the size
    // comparison below catches.
    ASSERT_EQ(std::sscanf(four.c_str(), "QN004-008-%2d%3[A-Za-z]%4d-%2d-%2d-%2d.tar%n", &day, month, &year, &hour,
                          &minute, &second, &end),
              6)
        << four;
    EXPECT_EQ(static_cast<std::size_t>(end), four.size()) << four;
    EXPECT_NE(std::string_view("JanFebMarAprMayJunJulAugSepOctNovDec").find(month), std::string_view::npos) << four;
    // %2d also accepts a single digit, so the length is compared with a sample name of full width,
    // 32 characters. A field that lost its padding would make the name shorter.
    EXPECT_EQ(four.size(), std::string("QN004-008-21Dec2026-06-05-09.tar").size()) << four;
    product().modem_count = 1;
    EXPECT_EQ(tag("confFileName").substr(0, 6), "QN001-");
}

// The two values follow different files: csvFileflag is "1" while the csv_export marker exists,
// and csvFileName is "1" while the archive exists. The two halves of the test set one without the
// other.
TEST_F(SystemPagesTest, CsvExportMarkers)
{
    write("/var/run/ab_csv.tar.gz", "x");
    EXPECT_EQ(tag("get_csv_file_name"), "csvFileflag = \"0\";\ncsvFileName = \"1\";\n");
    write("/var/run/csv_export", "");
    quillon::remove_file("/var/run/ab_csv.tar.gz");
    EXPECT_EQ(tag("get_csv_file_name"), "csvFileflag = \"1\";\ncsvFileName = \"0\";\n");
    // Asking for the file uses up the marker even though the archive is gone, so this call has to
    // come after the check that still needs the marker.
    EXPECT_EQ(tag("get_csv_file"), "");
    EXPECT_FALSE(quillon::file_exists("/var/run/csv_export"));
}

TEST_F(SystemPagesTest, NetworkSelectorsFilterAndEscapeTheNames)
{
    // The list holds a comment, a blank line, a name that needs escaping and a second WAN1 with a
    // host mask. That last line shows that an interface name keeps an entry out of the host list
    // even when its mask is 255.255.255.255.
    write("/var/config/networks", "# name address mask\n"
                                  "any 0.0.0.0 0.0.0.0\nLAN 192.168.2.0 255.255.255.0\nWAN1 0.0.0.0 0.0.0.0\n"
                                  "WAN2 0.0.0.0 0.0.0.0\nWLAN 10.1.0.0 255.255.0.0\n\n"
                                  "pc<1> 192.168.2.9 255.255.255.255\nWAN1 1.2.3.4 255.255.255.255\n");
    // With one WAN port and no wireless, WAN2 and WLAN are left out. The repeated WAN1 is kept,
    // since entries are not merged by name.
    EXPECT_EQ(tag("networklist"), "<option value=\"any\">any\n<option value=\"LAN\">LAN\n<option value=\"WAN1\">WAN1\n"
                                  "<option value=\"pc&lt;1&gt;\">pc&lt;1&gt;\n<option value=\"WAN1\">WAN1\n");
    EXPECT_EQ(tag("networklist host"), "<option value=\"pc&lt;1&gt;\">pc&lt;1&gt;\n");
    EXPECT_EQ(tag("networklist no_any").substr(0, 27), "<option value=\"LAN\">LAN\n<op");
    EXPECT_EQ(tag("networklist_wointerface"), "<option value=\"pc&lt;1&gt;\">pc&lt;1&gt;\n");
    product().wan_ports = 2;
    product().wireless = 1;
    pagesmith::page_run().independent_subnet = true;
    EXPECT_NE(tag("networklist").find("\"WAN2\">WAN2\n<option value=\"WLAN\">WLAN\n"), std::string::npos);

    // The names in admin_networks divide the network list in two: "allowed" shows those named
    // here, "available" the remaining ones. The product goes back to one WAN port without
    // wireless, so WAN2 and WLAN appear in neither.
    write("/var/config/admin_networks", "LAN\npc<1>\n");
    product().wan_ports = 1;
    product().wireless = 0;
    EXPECT_EQ(tag("admin_networks allowed"), "<option value=\"LAN\">LAN\n<option value=\"pc&lt;1&gt;\">pc&lt;1&gt;\n");
    EXPECT_EQ(tag("admin_networks available"),
              "<option value=\"any\">any\n<option value=\"WAN1\">WAN1\n<option value=\"WAN1\">WAN1\n");
    EXPECT_EQ(tag("admin_networks"), "");

    // The running copy wins over the configured one.
    write("/var/run/networks", "only 1.1.1.1 255.255.255.255\n");
    EXPECT_EQ(tag("networklist"), "<option value=\"only\">only\n");
}

TEST_F(SystemPagesTest, MissingPlatformFilesGiveEmptySelectors)
{
    // The files are removed first, so the selectors meet missing files and not contents left by
    // the set-up.
    for (const char* shipped : {"networks", "services", "admin_networks", "admin_emailid", "resolv.conf", "wins",
                                "if-aliases", "email_notify"})
        ASSERT_TRUE(quillon::remove_file(std::string("/var/config/") + shipped));
    for (const char* t : {"networklist", "servicelist", "admin_networks allowed", "admin_emailid",
                          "interface ext_name_server", "interface wins_name_server", "interface alias",
                          "networklist_wointerface", "admin_email_notify send", "ip-redirect redirectip"})
        EXPECT_EQ(tag(t), "") << t;
    // The script array stays well formed without services: the closing empty string that follows
    // the protocols is then its only element.
    EXPECT_EQ(tag("service_type_array"), "var prtocolArr = new Array(\"\");");
}

TEST_F(SystemPagesTest, ServicesAddressesAndAliases)
{
    // The third service has a quote in its name and no protocol. It is still listed, with the
    // quote escaped, and adds an empty string to the protocol array, so three services give four
    // elements: "tcp", "udp", "" and the closing "".
    write("/var/config/services", "# name protocol ports\nHTTP tcp 80\nDNS udp 53\nodd\"name\n");
    EXPECT_EQ(tag("servicelist"), "<option value=\"HTTP\">HTTP\n<option value=\"DNS\">DNS\n"
                                  "<option value=\"odd&quot;name\">odd&quot;name\n");
    EXPECT_EQ(tag("service_type_array"), "var prtocolArr = new Array(\"tcp\",\"udp\",\"\",\"\");");

    write("/var/config/admin_emailid", "ops@example.com\n<x>@y\n");
    EXPECT_EQ(tag("admin_emailid"),
              "<option value=\"ops@example.com\">ops@example.com\n<option value=\"&lt;x&gt;@y\">&lt;x&gt;@y\n");

    write("/var/config/resolv.conf", "search lan\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n");
    EXPECT_EQ(tag("interface ext_name_server"),
              "<option value=\"10.0.0.53\"> 10.0.0.53 \n<option value=\"10.0.0.54\"> 10.0.0.54 \n");
    write("/var/config/wins", "10.0.0.7\n");
    EXPECT_EQ(tag("interface wins_name_server"), "<option value=\"10.0.0.7\">10.0.0.7 \n");

    // Aliases are numbered per interface in file order, not by line: the eth1 lines get 1 and 2
    // although an eth0 line, itself number 1, stands between them.
    write("/var/config/if-aliases", "eth1 192.168.3.1 255.255.255.0\neth0 10.9.0.1 255.0.0.0\neth1 192.168.4.1 "
                                    "255.255.255.0\n");
    EXPECT_EQ(tag("interface alias"),
              "<option value=\"eth1:1:192.168.3.1:255.255.255.0\"> eth1 : 1 : 192.168.3.1 : 255.255.255.0\n"
              "<option value=\"eth0:1:10.9.0.1:255.0.0.0\"> eth0 : 1 : 10.9.0.1 : 255.0.0.0\n"
              "<option value=\"eth1:2:192.168.4.1:255.255.255.0\"> eth1 : 2 : 192.168.4.1 : 255.255.255.0\n");
    // Wireless without a subnet of its own turns eth1 into br0 here too, as in the interface list.
    product().wireless = 1;
    EXPECT_EQ(tag("interface alias").substr(0, 22), "<option value=\"br0:1:1");
}

TEST_F(SystemPagesTest, ModelNumbersCountersAndSystemInformation)
{
    product().modem_count = 4;
    EXPECT_EQ(tag("modelno"), "4");
    EXPECT_EQ(tag("system_info product_model_no"), "QN004-A");
    product().modem_count = 1;
    // The unit's boot configuration names its model.
    EXPECT_EQ(tag("system_info product_model_no"), "QN-001A");
    // The model value AUTO gives an empty model number. The address keys run opposite to the
    // interface names: npe_eth0_esa is the LAN address and npe_eth1_esa the WAN1 address, while
    // the interface list has LAN on eth1.
    write("/var/run/unit-redboot_config", "model_number=AUTO\nnpe_eth0_esa=aa:00\nnpe_eth1_esa=bb:<1>\n");
    EXPECT_EQ(tag("system_info product_model_no"), "");
    EXPECT_EQ(tag("system_info lan_mac_addr"), "aa:00");
    EXPECT_EQ(tag("system_info wan1_mac_addr"), "bb:&lt;1&gt;");
    EXPECT_EQ(tag("system_info wan2_mac_addr"), "");
    EXPECT_EQ(tag("system_info wlan_mac_addr"), "");
    // The wireless address comes from this file and not from the boot configuration, so the tag
    // printed nothing until now.
    write("/var/run/wifi-mac", "wifi-mac=cc:11\n");
    EXPECT_EQ(tag("system_info wlan_mac_addr"), "cc:11");
    EXPECT_EQ(tag("system_info product_version"), "2.10");

    const std::string uptime = tag("system_info uptime");
    int d = 0, h = 0, m = 0, sec = 0, used = 0;
    // The result 4 leaves out %n. Comparing the stored position with the length then proves that
    // nothing follows the line.
    EXPECT_EQ(std::sscanf(uptime.c_str(), "%d Days, %d Hours, %d Minutes, %d Seconds\n%n", &d, &h, &m, &sec, &used), 4);
    EXPECT_EQ(static_cast<std::size_t>(used), uptime.size()) << uptime;
    EXPECT_TRUE(h < 24 && m < 60 && sec < 60) << uptime;
    const std::string memory = tag("system_info mem_info");
    long total = 0, free_kib = 0;
    // Cleared so that a memory scan that stops early cannot pass with the position left by the
    // uptime scan.
    used = 0;
    EXPECT_EQ(std::sscanf(memory.c_str(), "MemTotal: %ld kB<br>\nMemFree: %ld kB<br>\n%n", &total, &free_kib, &used), 2);
    EXPECT_EQ(static_cast<std::size_t>(used), memory.size()) << memory;
    const std::string date = tag("system_info date_and_time");
    EXPECT_TRUE(date.size() > 20 && date.back() == '\n' && date.find(" 20") != std::string::npos) << date;

    // Two heading lines, then per interface eight receive columns and eight transmit columns.
    // Bytes and packets are columns 1 and 2 for receiving, 9 and 10 for sending. The uneven
    // spacing checks that columns are split on blanks and not cut at fixed positions.
    const std::string dev = "Inter-|   Receive                                                |  Transmit\n"
                            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
                            "    lo:    100       2    0    0    0     0          0         0      100       2    0 0 0 0 0 0\n"
                            "  eth0: 5000  40 0 0 0 0 0 0 7000 50 0 0 0 0 0 0\n"
                            "  eth1: 1234  11 0 0 0 0 0 0 4321 22 0 0 0 0 0 0\n"
                            "  eth2: 9 9 0 0 0 0 0 0 9 9 0 0 0 0 0 0\n";
    write("/tmp/dev", dev);
    // Rows come LAN first although eth0 stands earlier in the input, and the cells are packets in,
    // packets out, bytes in, bytes out: 11, 22, 1234, 4321 for eth1. The loopback is left out, and
    // so is eth2 on a product with one WAN port.
    EXPECT_EQ(output_of([] { pagesmith::print_interface_rows("/tmp/dev"); }),
              "<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal\">LAN</td>\n<td class=\"normal\">11</td>\n"
              "<td class=\"normal\">22</td>\n<td class=\"normal\">1234</td>\n<td class=\"normal\">4321</td>\n</tr>\n"
              "<tr bgcolor=\"#FFFFFF\">\n<td class=\"normal\">WAN1</td>\n<td class=\"normal\">40</td>\n"
              "<td class=\"normal\">50</td>\n<td class=\"normal\">5000</td>\n<td class=\"normal\">7000</td>\n</tr>\n");
    // Lines without a known interface, or with too few columns like this eth1 line, give no row
    // instead of a partly filled one.
    write("/tmp/dev", "garbage\n::::\n eth1: 1 2\n");
    EXPECT_EQ(output_of([] { pagesmith::print_interface_rows("/tmp/dev"); }), "");
}

// The model shown here follows the number of WAN ports, VX510 for one and VX520 for two, unlike
// the system_info tag, which uses the modem count or the boot configuration.
TEST_F(SystemPagesTest, ProductInformationPage)
{
    write("/var/run/unit-redboot_config", "npe_eth0_esa=02:00:00:00:00:01\nnpe_eth1_esa=02:00:00:00:00:02\n");
    EXPECT_EQ(tag("product_info"),
              "<table class=\"product\">\n<caption>Product Information Page</caption>\n"
              "<tr><td class=\"normal\">Model Number</td><td class=\"normal\">VX510</td></tr>\n"
              "<tr><td class=\"normal\">Firmware Version</td><td class=\"normal\">2.10</td></tr>\n"
              "<tr><td class=\"normal\">LAN MAC Address</td><td class=\"normal\">02:00:00:00:00:01</td></tr>\n"
              "<tr><td class=\"normal\">WAN1 MAC Address</td><td class=\"normal\">02:00:00:00:00:02</td></tr>\n"
              "</table>\n");
    product().wan_ports = 2;
    const std::string two = tag("product_info");
    EXPECT_NE(two.find(">VX520<"), std::string::npos);
    EXPECT_NE(two.find("WAN2 MAC Address"), std::string::npos);
}

// Options set to 1 go to "send" and those set to 0 to "dont_send", with underscores shown as
// blanks in the label only. Wan_Link_Down is set but stays hidden until the product has two WAN
// ports.
TEST_F(SystemPagesTest, EmailNotificationOptionsSplitBySetting)
{
    write("/var/config/email_notify", "Log_File_Full=1\nInvalid_Telnet_Login=0\nInvalid_Web_Login=1\nWan_Link_Down=1\n");
    EXPECT_EQ(tag("admin_email_notify send"),
              "<option value=\"Log_File_Full\">Log File Full\n<option value=\"Invalid_Web_Login\">Invalid Web Login\n");
    EXPECT_EQ(tag("admin_email_notify dont_send"), "<option value=\"Invalid_Telnet_Login\">Invalid Telnet Login\n");
    product().wan_ports = 2;
    EXPECT_NE(tag("admin_email_notify send").find("Wan Link Down"), std::string::npos);
}

TEST_F(SystemPagesTest, RedirectAndAccessAddresses)
{
    // Nothing known: the unit's default address and port.
    EXPECT_EQ(tag("redirect redirectip"), "192.168.2.1");
    EXPECT_EQ(tag("redirect redirectport"), "80");
    EXPECT_EQ(tag("http_access"), "192.168.2.1");

    write("/var/config/interfaces", "eth1 static 192.168.7.1 255.255.255.0\neth0 dhcp\n");
    // This file may hold an interface name or an address. LAN is looked up as eth1 in the
    // interfaces file, which gives 192.168.7.1.
    write("/var/run/http_access_ip", "LAN\n");
    EXPECT_EQ(tag("http_access"), "192.168.7.1");
    EXPECT_EQ(tag("redirect redirectip"), "192.168.7.1");
    // The configuration under /var/upgrade takes precedence for the redirect address only;
    // http_access keeps using the current one.
    write("/var/upgrade/config/interfaces", "eth1 static 192.168.8.1 255.255.255.0\n");
    EXPECT_EQ(tag("redirect redirectip"), "192.168.8.1");
    EXPECT_EQ(tag("http_access"), "192.168.7.1");
    // With this marker present the redirect goes to the default address, although both interfaces
    // files name another one.
    write("/var/run/o-binimage", "");
    EXPECT_EQ(tag("redirect redirectip"), "192.168.2.1");

    // WAN1 is eth0, which is set to dhcp above, so its address is read from the DHCP client's
    // file.
    write("/var/run/http_access_ip", "WAN1\n");
    write("/var/run/dhcpc-eth0.ip", "10.20.30.40\n");
    EXPECT_EQ(tag("http_access"), "10.20.30.40");
    // Text that is not an address is dropped in favour of the default, so it never reaches the
    // page.
    write("/var/run/dhcpc-eth0.ip", "<script>\n");
    EXPECT_EQ(tag("http_access"), "192.168.2.1");
    write("/var/run/http_access_ip", "172.16.0.1\n");
    EXPECT_EQ(tag("http_access"), "172.16.0.1");

    // The o-binimage marker is still in place here, but it affects only the address: the port is
    // read from the Port line, and the upgrade copy again comes first.
    write("/var/config/boa.conf", "ServerName unit\nPort 8080\n");
    EXPECT_EQ(tag("redirect redirectport"), "8080");
    write("/var/upgrade/config/boa.conf", "Port 8443\n");
    EXPECT_EQ(tag("redirect redirectport"), "8443");

    // The page value itself contains "=", so the line must be split at the first one only. Its
    // quotes are escaped on output.
    write("/var/run/ip-redirect", "ip-address=10.0.0.1\nport=81\npage=/a?b=\"c\"\n");
    EXPECT_EQ(tag("ip-redirect redirectip"), "10.0.0.1");
    EXPECT_EQ(tag("ip-redirect redirectport"), "81");
    EXPECT_EQ(tag("ip-redirect httppage"), "/a?b=&quot;c&quot;");
}

// Builds the slave id file: a zero word, the number of entries, then three words per entry
// (message id, slave address, the slave's own id), all big-endian. One entry makes 8 + 12 = 20
// bytes.
std::string slave_entries(const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& entries)
{
    std::string out;
    quillon::append_be32(out, 0);
    quillon::append_be32(out, static_cast<std::uint32_t>(entries.size()));
    for (auto [id, address, other] : entries) {
        quillon::append_be32(out, id);
        quillon::append_be32(out, address);
        quillon::append_be32(out, other);
    }
    return out;
}

// Matches the default time of StatusStore::add, so both have to change together. The message id
// follows right-aligned in five columns, hence the blanks before shorter ids in the expected text.
constexpr const char* kStamp = "[Fri Jan  2 03:04:05 2026] : [MSG ID] : ";

TEST_F(SystemPagesTest, StatusReportsSplitSentFromFailedWithTheirSlaveForms)
{
    // Of these ten records the sent report gets seven and the failed report three: 101, 106 and
    // 107. The unknown status 77 counts as sent.
    pagesmith_test::StatusStore store;
    store.add(100, 0)
        .add(101, 4)
        .add(102, 6, 0x0A000005, 1, 77)         // handed to one unit
        .add(103, 6, 0, 2, 0, 0, 3)             // from a master: three entries
        .add(104, 8, 0, 0, 0, 3, 1)             // split: one entry
        .add(105, 8, 0, 0, 0, 40, 2)            // its entries are not in the file
        .add(106, 606)
        .add(107, 612)
        .add(108, 77)
        .add(109, 6, 0, 4);                     // a slave's report with no ids to go with it
    write(quillon::kApiStatusFile, store.bytes_ + std::string(30, '\x01')); // a torn last record
    write(quillon::kSlaveMessageIdFile, slave_entries({{103, 0x0A000006, 90}, {103, 0x0A000007, 91},
                                                      {103, 0x0A000006, 92}, {104, 0x0A000008, 5}}));

    ASSERT_TRUE(pagesmith::build_api_status_report(false, "/var/run/http-sent-logs"));
    EXPECT_EQ(unit_test::file_content("/var/run/http-sent-logs"),
              std::string(kStamp) + "  100 [STATUS] : Done\n" + kStamp +
                  "  102 [STATUS] : Distributed to Slave1 [10.0.0.5(77)]\n" + kStamp +
                  "  103 [STATUS] : Distributed to Slave2 10.0.0.6[90,92] 10.0.0.7[91]\n" + kStamp +
                  "  104 [STATUS] : Distributed to Slaves 10.0.0.8[5]\n" + kStamp +
                  "  105 [STATUS] : Distributed to Slaves\n" + kStamp + "  108 [STATUS] : Unknown\n" + kStamp +
                  "  109 [STATUS] : Distributed to Slave4\n");

    ASSERT_TRUE(pagesmith::build_api_status_report(true, "/var/run/http-send-failure-log"));
    EXPECT_EQ(unit_test::file_content("/var/run/http-send-failure-log"),
              std::string(kStamp) + "  101 [STATUS] : Error\n" + kStamp + "  106 [STATUS] : Invalid Recipient\n" +
                  kStamp + "  107 [STATUS] : System Error\n");

    // The viewer shows the report it built.
    const std::string page = tag("logs httpsendfailurelog");
    EXPECT_EQ(page.substr(0, 6), "<PRE>\n");
    EXPECT_NE(page.find("Invalid Recipient"), std::string::npos);
}

TEST_F(SystemPagesTest, LargeStoresStartNearTheLastFiftyBeforeTheLastDone)
{
    pagesmith_test::StatusStore store;
    // 7200 records of 72 bytes, ids 1000 to 8199, make the store large enough that the report no
    // longer starts at its first record.
    for (std::uint32_t id = 1000; id < 1000 + 7200; ++id)
        store.add(id, 0);
    write(quillon::kApiStatusFile, store.bytes_);
    write(quillon::kApiConf, "last-done=8000\n");
    ASSERT_TRUE(pagesmith::build_api_status_report(false, "/var/run/r"));
    const std::string report = unit_test::file_content("/var/run/r");
    // The report starts 50 ids before the last done one, 8000 - 50 = 7950, and runs on to the end
    // of the store.
    EXPECT_EQ(report.substr(0, report.find('\n')), std::string(kStamp) + " 7950 [STATUS] : Done");
    EXPECT_EQ(report.substr(report.size() - 22), " 8199 [STATUS] : Done\n");

    // A last-done far beyond the store: the last fifty records.
    write(quillon::kApiConf, "last-done=4000000000\n");
    ASSERT_TRUE(pagesmith::build_api_status_report(false, "/var/run/r"));
    const std::string tail = unit_test::file_content("/var/run/r");
    EXPECT_EQ(tail.substr(0, tail.find('\n')), std::string(kStamp) + " 8150 [STATUS] : Done");

    // A small store is read whole whatever last-done says.
    write(quillon::kApiStatusFile, pagesmith_test::StatusStore().add(5, 2).bytes_);
    ASSERT_TRUE(pagesmith::build_api_status_report(false, "/var/run/r"));
    EXPECT_EQ(unit_test::file_content("/var/run/r"), std::string(kStamp) + "    5 [STATUS] : In Progress\n");
}

TEST_F(SystemPagesTest, GarbledStoresNeverBreakTheReport)
{
    // An empty store still counts as a report built, with no lines. With the store missing, the
    // viewer prints its empty frame.
    write(quillon::kApiStatusFile, "");
    ASSERT_TRUE(pagesmith::build_api_status_report(false, "/var/run/r"));
    EXPECT_EQ(unit_test::file_content("/var/run/r"), "");
    quillon::remove_file(quillon::kApiStatusFile);
    EXPECT_EQ(tag("logs httpsentlog"), "<PRE>\n</PRE>\n");

    // Time words out of every range, a huge entry index and count.
    std::string junk(4 + 72, '\xff');
    write(quillon::kApiStatusFile, junk);
    ASSERT_TRUE(pagesmith::build_api_status_report(true, "/var/run/r"));
    EXPECT_NE(unit_test::file_content("/var/run/r").find("[??? ???"), std::string::npos);
    // The same as a distributed message whose entries lie far beyond the list.
    junk.replace(8, 2, "\x01\x80", 2);
    // The single peer address is cleared, so the record takes the list form. The remaining ones
    // give slave number 0xff >> 5 = 7, a huge first index and 2047 entries, against a list of one;
    // the line must end right after the slave's number.
    junk.replace(4 + 52, 4, std::string(4, '\0'));
    write(quillon::kApiStatusFile, junk);
    write(quillon::kSlaveMessageIdFile, slave_entries({{1, 2, 3}}));
    ASSERT_TRUE(pagesmith::build_api_status_report(false, "/var/run/r"));
    EXPECT_NE(unit_test::file_content("/var/run/r").find("[STATUS] : Distributed to Slave7\n"), std::string::npos)
        << unit_test::file_content("/var/run/r");
}

} // namespace
