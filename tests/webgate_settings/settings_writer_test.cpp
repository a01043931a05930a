// The settings forms against the unit's own files: a good form is stored
// whole with every other line kept, a bad value is refused in words with
// the files untouched, and stored passwords survive an empty password box.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "credentials.h"
#include "files.h"
#include "session_store.h"
#include "settings_writer.h"

namespace {

using Form = std::map<std::string, std::string>;
using webgate::apply_settings;
using webgate::kLevelAdmin;

// Sends forms to apply_settings() as maps of field names to values and compares the files under
// /var/config, read back whole, with the text expected. An answer is judged by its status and its
// text: "SUCCESS", or a refusal with 400 for a bad value and 403 for a caller who may not make the
// change. The fixture puts the interface, load balancing and SMS user files into a known state
// before each test; tests that use the modem, inetd or administrator files set those up
// themselves. Most refusal checks start from a good form and spoil one field, so that the refusal
// can be traced to that field.
std::string file(const char* path)
{
    std::string content;
    quillon::read_file(path, content);
    return content;
}

// A complete form that is accepted as it stands. Its password holds a "=", so a stored line has to
// be split at the first one, and its default page begins with a slash, which is not stored.
Form receive_form()
{
    return {{"kind", "receive-api"}, {"protocol", "1"},       {"hostname", "push.example.net"}, {"port", "8080"},
            {"default-page", "/in"}, {"send-enc", "1"},       {"authentication", "1"},          {"username", "gw"},
            {"password", "p=w"},     {"max_msgs", "5"},       {"send_msgindex", "0"}};
}

class SettingsWriter : public ::testing::Test {
protected:
    // The files are real ones that outlive a test, and there is no clean-up afterwards, so the
    // state is laid down anew before each test.
    void SetUp() override
    {
        ASSERT_TRUE(quillon::write_file("/var/config/http_server_conf", "status=disable\nprotocol=1\ntimeout=60\n"));
        // "extra" is a key that the form does not know; its line shows whether unknown lines are
        // kept.
        ASSERT_TRUE(quillon::write_file("/var/config/http_server_conf_1", "hostname=\nport=80\nextra=kept\n"));
        quillon::remove_file("/var/config/lb_conf");
        quillon::write_file("/var/config/user-sms", "");
        quillon::write_file("/var/config/sms-users", "");
    }
};

TEST_F(SettingsWriter, ReceiveInterfaceStoredWithOtherLinesKeptAndPasswordKeptWhenLeftEmpty)
{
    ASSERT_EQ(apply_settings(receive_form(), kLevelAdmin).text, "SUCCESS");
    // Keys already in the file are changed in their place, "extra" stays third, and new keys are
    // added at the end. "/in" is stored as "in".
    EXPECT_EQ(file("/var/config/http_server_conf_1"),
              "hostname=push.example.net\nport=8080\nextra=kept\ndefault-page=in\nsend-enc=1\nauthentication=1\n"
              "username=gw\nsend_msgindex=0\nmax_msgs=5\npassword=p=w\n");
    // The protocol belongs to this file, not to the one with the host name. The form's 1 equals
    // the stored value, so the text stays the same.
    EXPECT_EQ(file("/var/config/http_server_conf"), "status=disable\nprotocol=1\ntimeout=60\n");

    Form again = receive_form();
    // An empty password box means no change, while the protocol beside it must still be stored.
    again["password"] = "";
    again["protocol"] = "0";
    ASSERT_EQ(apply_settings(again, kLevelAdmin).text, "SUCCESS");
    EXPECT_NE(file("/var/config/http_server_conf_1").find("password=p=w\n"), std::string::npos);
    EXPECT_EQ(file("/var/config/http_server_conf"), "status=disable\nprotocol=0\ntimeout=60\n");
}

TEST_F(SettingsWriter, BadReceiveInterfaceValuesAreRefusedAndNothingIsWritten)
{
    const std::string before = file("/var/config/http_server_conf_1");
    // Ports run from 1 to 65535 in digits alone. A line break in a value would add a line of its
    // own, such as "status=enable", to the file. A "=" is refused in the host and user names
    // although the password may hold one.
    const struct {
        const char* field;
        const char* value;
    } cases[] = {
        {"hostname", "bad host"}, {"hostname", ""},          {"hostname", "a=b"},         {"port", "0"},
        {"port", "65536"},        {"port", "80a"},           {"default-page", "a b"},     {"default-page", "x\ny"},
        {"username", "u\nstatus=enable"}, {"username", "a=b"}, {"password", "p\r\nq"},   {"send-enc", "2"},
        {"max_msgs", "-1"},       {"protocol", "HTTP"},
    };
    for (const auto& c : cases) {
        // A fresh copy each time, so one bad value never hides behind another.
        Form form = receive_form();
        form[c.field] = c.value;
        const auto answer = apply_settings(form, kLevelAdmin);
        EXPECT_EQ(answer.status, 400) << c.field << "=" << c.value;
        // rfind() with position 0 looks at the start of the text alone, so 0 means that it begins
        // with "ERROR: ".
        EXPECT_EQ(answer.text.rfind("ERROR: ", 0), 0u) << answer.text;
        EXPECT_EQ(file("/var/config/http_server_conf_1"), before) << c.field;
    }
}

TEST_F(SettingsWriter, OnlyTheAdministratorAndOnlyKnownForms)
{
    // The form itself is good, so the caller's level is the sole reason for the refusal.
    EXPECT_EQ(apply_settings(receive_form(), webgate::kLevelSmsUser).status, 403);
    EXPECT_EQ(apply_settings({{"kind", "../../etc/passwd"}}, kLevelAdmin).status, 400);
    EXPECT_EQ(file("/var/config/http_server_conf_1"), "hostname=\nport=80\nextra=kept\n");
}

TEST_F(SettingsWriter, SlavesKeepTheMasterFirstTheirPasswordAndDistinctAddresses)
{
    const Form slave = {{"kind", "lb-slave"}, {"slave", "2"},          {"status", "enable"}, {"username", "lb"},
                        {"password", ""},     {"ipaddr", "10.0.0.2"},  {"port", "2040"}};
    // No password is stored for slave 2 yet, so an empty box has nothing to keep.
    EXPECT_EQ(apply_settings(slave, kLevelAdmin).text, "ERROR: give the slave's password");
    Form with_password = slave;
    with_password["password"] = "pw";
    ASSERT_EQ(apply_settings(with_password, kLevelAdmin).text, "SUCCESS");
    // The master is stored after the slave and still has to come first in the file.
    ASSERT_EQ(apply_settings({{"kind", "lb-master"}, {"status", "enable"}}, kLevelAdmin).text, "SUCCESS");
    // Storing slave 2 again with its own address must not count as a clash with itself.
    ASSERT_EQ(apply_settings(slave, kLevelAdmin).text, "SUCCESS"); // the stored password stays
    EXPECT_EQ(file("/var/config/lb_conf"), "master enable\nslave2 enable lb pw 10.0.0.2 2040\n");

    Form other = with_password;
    other["slave"] = "3";
    EXPECT_EQ(apply_settings(other, kLevelAdmin).text, "ERROR: another slave has that address already");
    // In turn: three parts, a part above 255, five parts, an empty part, and a leading space.
    for (const char* address : {"10.0.0", "10.0.0.256", "10.0.0.2.1", "10..0.2", " 10.0.0.3"}) {
        other["ipaddr"] = address;
        EXPECT_EQ(apply_settings(other, kLevelAdmin).status, 400) << address;
    }
    other["ipaddr"] = "10.0.0.3";
    // Spaces separate the fields of a line in lb_conf, so a password with a space would push the
    // address and port out of place.
    other["password"] = "two words";
    EXPECT_EQ(apply_settings(other, kLevelAdmin).status, 400);
    other["password"] = "pw";
    // Address and password are good again here, which leaves the slave number 5 as the reason.
    other["slave"] = "5";
    EXPECT_EQ(apply_settings(other, kLevelAdmin).status, 400);
    EXPECT_EQ(file("/var/config/lb_conf"), "master enable\nslave2 enable lb pw 10.0.0.2 2040\n");
}

TEST_F(SettingsWriter, SmsUsersUpToTwentyWithHashedPasswords)
{
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "user" + std::to_string(i);
        ASSERT_EQ(apply_settings({{"kind", "sms-user-add"}, {"username", name}, {"password", "secret" + name}},
                                 kLevelAdmin).text,
                  "SUCCESS");
    }
    EXPECT_EQ(apply_settings({{"kind", "sms-user-add"}, {"username", "user21"}, {"password", "secret21"}}, kLevelAdmin).text,
              "ERROR: Maximum Configurable SMS Users(20) is reached");
    // All twenty passwords begin with "secretuser", so a single search shows that none is stored
    // in plain text.
    EXPECT_EQ(file("/var/config/user-sms").find("secretuser"), std::string::npos);
    ASSERT_TRUE(webgate::check_login("user7", "secretuser7"));

    EXPECT_EQ(apply_settings({{"kind", "sms-user-delete"}, {"username", "user7"}}, kLevelAdmin).text, "SUCCESS");
    EXPECT_FALSE(webgate::check_login("user7", "secretuser7"));
    // The line end in the search matters: "user17" does not match it, and neither would a longer
    // name that merely starts with "user7".
    EXPECT_EQ(file("/var/config/sms-users").find("user7\n"), std::string::npos);
    EXPECT_NE(file("/var/config/sms-users").find("user20\n"), std::string::npos);
    // With user7 gone there are 19 users, so these are refused for their names and not for the
    // limit: one is the administrator's, two hold a space or the separator, and user1 exists.
    for (const char* name : {"admin", "two words", "a^|^b", "user1"})
        EXPECT_EQ(apply_settings({{"kind", "sms-user-add"}, {"username", name}, {"password", "longenough"}}, kLevelAdmin)
                      .status,
                  400)
            << name;
}

TEST_F(SettingsWriter, ModemSettingsKeepTheirOtherKeys)
{
    ASSERT_TRUE(quillon::write_file("/var/config/mdm0_initstrings", "status=enable\nsignal_strength_cmd=AT+CSQ\n"));
    Form form = {{"kind", "modem"},       {"modem", "1"},           {"initstring1", "AT+CNMI=2,2"},
                 {"initstring2", ""},     {"initstring3", ""},      {"sim_number", "+15550009999"},
                 {"dialoutauth", "disable"}, {"tcpconn", "disable"}, {"tcpport", ""}};
    ASSERT_EQ(apply_settings(form, kLevelAdmin).text, "SUCCESS");
    // Modem 1 is stored in the file numbered 0. Empty init strings are written as empty keys, and
    // the two lines that the form does not know stay first.
    EXPECT_EQ(file("/var/config/mdm0_initstrings"),
              "status=enable\nsignal_strength_cmd=AT+CSQ\ninitstring1=AT+CNMI=2,2\ninitstring2=\ninitstring3=\n"
              "sim_number=+15550009999\n");
    // The first value tries to bring in a second line, "status=disable"; the check after the loop
    // shows that the stored status is still "enable".
    for (const auto& [key, value] : Form{{"initstring2", "AT\nstatus=disable"}, {"sim_number", "12+3"},
                                         {"modem", "2"}, {"tcpport", "99999"}, {"dialoutauth", "yes"},
                                         {"tcpconn", "on"}}) {
        Form bad = form;
        bad[key] = value;
        EXPECT_EQ(apply_settings(bad, kLevelAdmin).status, 400) << key;
    }
    EXPECT_NE(file("/var/config/mdm0_initstrings").find("status=enable\n"), std::string::npos);
}

TEST_F(SettingsWriter, DialoutTcpServiceSwitchedOnAndOffInItsInetdEntry)
{
    // An entry of another service, which has to come through each change untouched.
    const std::string other = "telnet stream tcp nowait root /bin/telnetd\n";
    ASSERT_TRUE(quillon::write_file("/var/config/inetd.conf", other));
    Form form = {{"kind", "modem"},          {"modem", "1"},           {"initstring1", ""},
                 {"initstring2", ""},        {"initstring3", ""},      {"sim_number", ""},
                 {"dialoutauth", "enable"},  {"tcpconn", "enable"},    {"tcpport", ""}};
    // Switching it on needs a port: none in the box, none in the file.
    EXPECT_EQ(apply_settings(form, kLevelAdmin).status, 400);
    EXPECT_EQ(file("/var/config/inetd.conf"), other);

    form["tcpport"] = "2001";
    ASSERT_EQ(apply_settings(form, kLevelAdmin).text, "SUCCESS");
    // With no entry for the service yet, a complete one is added after the others.
    EXPECT_EQ(file("/var/config/inetd.conf"), other + "2001 stream tcp nowait root /bin/telnet-dialout telnet-dialout\n");
    EXPECT_NE(file("/var/config/admin_access_ports").find("dialout-port1=2001\n"), std::string::npos);

    // Off with the port box left empty: the entry is commented out, its port and program kept.
    ASSERT_TRUE(quillon::write_file("/var/config/inetd.conf", "2001\ttcp-custom telnet-dialout -x\n" + other));
    form["tcpconn"] = "disable";
    form["tcpport"] = "";
    ASSERT_EQ(apply_settings(form, kLevelAdmin).text, "SUCCESS");
    // Switching off puts "#" before the line and changes nothing else, so the tabs and the "-x"
    // are still there to be switched on again.
    EXPECT_EQ(file("/var/config/inetd.conf"), "#2001\ttcp-custom telnet-dialout -x\n" + other);

    // On again at another port.
    form["tcpconn"] = "enable";
    form["tcpport"] = "2010";
    ASSERT_EQ(apply_settings(form, kLevelAdmin).text, "SUCCESS");
    // The "#" goes and the first field becomes 2010; the rest of the line is kept, not rebuilt
    // from a template.
    EXPECT_EQ(file("/var/config/inetd.conf"), "2010\ttcp-custom telnet-dialout -x\n" + other);

    // A bad value leaves the file as it was.
    const std::vector<std::pair<std::string, std::string>> bad_values = {
        {"tcpconn", ""}, {"tcpport", "0"}, {"tcpport", "2001\n#x"}, {"tcpport", "20 01"}};
    // A list of pairs, as "tcpport" comes up three times and a Form holds a key once.
    for (const auto& [key, value] : bad_values) {
        Form bad = form;
        bad[key] = value;
        EXPECT_EQ(apply_settings(bad, kLevelAdmin).status, 400) << key << "=" << value;
    }
    EXPECT_EQ(file("/var/config/inetd.conf"), "2010\ttcp-custom telnet-dialout -x\n" + other);
}

TEST_F(SettingsWriter, AdministratorPasswordChangedOnlyWithTheCurrentOne)
{
    ASSERT_TRUE(webgate::set_admin_password("old-secret"));
    const std::string before = file(webgate::kAdminAccountFile);
    struct Case {
        const char* current;
        const char* password;
        const char* again;
        int status;
    };
    // A wrong or empty current password gives 403 before anything else counts. The other three
    // have the right one and fail with 400 on the new password: a repeat that differs in the case
    // of one letter, one that is too short, and an empty one.
    for (const Case& c : {Case{"bad-guess", "new-secret", "new-secret", 403}, Case{"", "new-secret", "new-secret", 403},
                          Case{"old-secret", "new-secret", "new-secreT", 400}, Case{"old-secret", "abc", "abc", 400},
                          Case{"old-secret", "", "", 400}}) {
        const auto answer = apply_settings(
            {{"kind", "admin-password"}, {"current", c.current}, {"password", c.password}, {"password2", c.again}},
            kLevelAdmin);
        EXPECT_EQ(answer.status, c.status) << c.current << " " << c.password;
        // The answer never repeats a password.
        for (const char* secret : {c.current, c.password}) {
            // An empty string is found at position 0 of any text, so searching for it would always
            // fail the check.
            if (*secret != '\0') {
                EXPECT_EQ(answer.text.find(secret), std::string::npos) << answer.text;
            }
        }
    }
    EXPECT_EQ(file(webgate::kAdminAccountFile), before);

    const Form good = {{"kind", "admin-password"}, {"current", "old-secret"}, {"password", "new secret"},
                       {"password2", "new secret"}};
    // Knowing the current password is not enough: the caller's level must be the administrator's
    // too, and the old password still works afterwards.
    EXPECT_EQ(apply_settings(good, webgate::kLevelSmsUser).status, 403);
    EXPECT_TRUE(webgate::check_login("admin", "old-secret"));
    ASSERT_EQ(apply_settings(good, kLevelAdmin).text, "SUCCESS");
    EXPECT_TRUE(webgate::check_login("admin", "new secret"));
    EXPECT_FALSE(webgate::check_login("admin", "old-secret"));
    // The new password is not in the account file as plain text.
    EXPECT_EQ(file(webgate::kAdminAccountFile).find("new secret"), std::string::npos);
}

} // namespace
