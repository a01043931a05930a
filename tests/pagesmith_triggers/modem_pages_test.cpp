// The modem, statistics, user and selector pages rendered by the real
// pagesmith: the statistics tags signal the real modem process (started by
// dispatchd against the simulator) or, when the pid table names something
// else, nothing at all; the other tags read the status and settings files
// the test prepares.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "session_file.h"
#include "page_runner.h"

using namespace pages_test;

namespace {

// Holds name=value lines such as sigVal=5. The modem process rewrites it when signalled, so a test
// that supplies its own figures must keep that signal from being sent.
constexpr const char* kStatsFile = "/var/run/sms_stats_modem0";
// The first line is the text for signal_display, the second the figure for totSentMsg.
constexpr const char* kSigStrength = "/var/run/sigStrength";

class ModemPages : public PagesFixture {};

// A child of the test whose command name is "modemd" and that has ended
// without being waited for: a dead modem process as the pages see it.
pid_t zombie_named_modemd()
{
    // The child leaves through _exit so that it neither runs the test program's exit handlers nor
    // flushes its copied output buffers a second time.
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, "modemd");
        _exit(0);
    }
    // Until the child has really ended it could pass for a live process of that name. A status
    // file that cannot be read yet leaves the string empty, and the poll goes on.
    unit_test::wait_until([&] {
        std::string status;
        quillon::read_file("/proc/" + std::to_string(pid) + "/status", status);
        return status.find("zombie") != std::string::npos;
    });
    // The caller has to reap this pid with waitpid; until then the kernel keeps its /proc entry
    // and its name.
    return pid;
}

TEST_F(ModemPages, TheStatisticsPageAsksTheRunningModemProcessForFreshFigures)
{
    ASSERT_NE(wait_for_ready_modem(), 0);
    // With the old file gone, its presence after rendering shows that the modem process wrote it
    // anew.
    quillon::remove_file(kStatsFile);
    // The figures in these files differ from one another, so a row that takes its value from the
    // wrong file or position shows up. Of the job lines, the second is the low priority queue, the
    // fourth the high priority one, the fifth the jobs distributed and the sixth those dispatched.
    put_file("/var/run/inbox_count", counters({42, 1, 0, 0, 0, 0, 0, 0}));
    put_file("/var/run/trig_stat", counters({3, 4}));
    put_file("/var/run/outbox_count", "17");
    put_file("/var/run/job_stats_file", "9\n1\n2\n3\n4\n5");
    std::string triggers;
    // The page shows the number of records, not a stored total, so twenty records that differ only
    // in their name must give 20.
    for (int i = 0; i < 20; ++i)
        triggers += list_record({"enc=0", "2", "T" + std::to_string(i), "x", "[null]]|[", "NO", "[null]]|["});
    put_file("/var/config/trigger_broadcast", triggers);

    std::string page = render("statsQuillon.html", "~webscript get_sms_stats~", {"1"});
    // The modem process wrote its status file on the signal.
    EXPECT_NE(file_text(kStatsFile), "<absent>");
    // Each text joins a label to its value cell and runs up to the next tag, so 42 cannot match
    // 420 and a right number beside the wrong label fails. Jobs Distributed is 0 here although the
    // job file says 4, since this test has not yet written an lb_conf.
    for (const std::string row :
         {"SIM Status</td>\n<td class=\"normal\">Enabled<", "Messages in Inbox</td>\n<td class=\"normal\">42<",
          "Messages Sent</td>\n<td class=\"normal\">0<", "Broadcast Triggers Configured</td>\n<td class=\"normal\">20<",
          "Broadcast Triggers Received</td>\n<td class=\"normal\">3<",
          "Action Triggers Received</td>\n<td class=\"normal\">4<", "Entries in Outbox</td>\n<td class=\"normal\">17<",
          "Low Priority Jobs Queued</td>\n<td class=\"normal\">1<",
          "High Priority Jobs Queued</td>\n<td class=\"normal\">3<", "Jobs Distributed</td>\n<td class=\"normal\">0<",
          "Jobs Dispatched</td>\n<td class=\"normal\">5<"})
        EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
    for (const char* title : {"SMS Statistics", "Triggers Statistics", "Job Statistics"})
        EXPECT_NE(page.find(title), std::string::npos) << title;

    // Jobs go to other units only from an enabled master.
    put_file("/var/config/lb_conf", "master enable admin pw 10.0.0.1 2040\n");
    page = render_tag("get_sms_stats 1");
    EXPECT_NE(page.find("Jobs Distributed</td>\n<td class=\"normal\">4<"), std::string::npos) << page;
    // Only the master's state changes between the two renderings, so the fall from 4 to 0 comes
    // from that word alone.
    put_file("/var/config/lb_conf", "master disable admin pw 10.0.0.1 2040\n");
    page = render_tag("get_sms_stats 1");
    EXPECT_NE(page.find("Jobs Distributed</td>\n<td class=\"normal\">0<"), std::string::npos) << page;
}

TEST_F(ModemPages, APidThatIsNotOurModemProcessGetsNoSignal)
{
    ASSERT_NE(wait_for_ready_modem(), 0);
    // A process without a handler for SIGUSR1 is ended by it. Putting sleep in the pid table
    // therefore makes a wrongly sent signal visible: the program would no longer be running.
    unit_test::Program stranger;
    ASSERT_TRUE(stranger.start({"sleep", "60"}));
    put_pid_table(stranger.pid());
    // Nobody is signalled, so these figures stay as written and must reach the page unchanged.
    put_file(kStatsFile, "sigVal=5\nsmsCount=12\nsend_rate=3\nrecv_rate=2\nsim_status=Enabled\n");

    std::string page = render_tag("get_sms_stats 1");
    EXPECT_TRUE(stranger.running()) << "SIGUSR1 would have ended it";
    EXPECT_NE(page.find(">5 (weak signal)<"), std::string::npos) << page;
    EXPECT_NE(page.find("Messages Sent</td>\n<td class=\"normal\">12<"), std::string::npos);
    EXPECT_NE(page.find("Rate of Sent Messages</td>\n<td class=\"normal\">3<"), std::string::npos);
    EXPECT_NE(page.find("Rate of Received Messages</td>\n<td class=\"normal\">2<"), std::string::npos);
    // The result is empty rather than the placeholder SIG3, which stands for a modem process that
    // was asked and has not answered.
    EXPECT_EQ(render_tag("signal_display"), "");
    EXPECT_TRUE(stranger.running());

    // Only the signal value is left, so the other rows must fall back: the SIM shows as inactive
    // and the counts as 0. A value of 8 is also shown without the weak signal note that 5 carries.
    put_file(kStatsFile, "sigVal=8\n");
    page = render_tag("get_sms_stats 1");
    EXPECT_NE(page.find(">8<"), std::string::npos) << page;
    EXPECT_EQ(page.find("weak"), std::string::npos);
    EXPECT_NE(page.find("Disabled - SIM Inactive"), std::string::npos);
    EXPECT_NE(page.find("Messages in Inbox</td>\n<td class=\"normal\">0<"), std::string::npos);
    EXPECT_NE(page.find("Jobs Dispatched</td>\n<td class=\"normal\">0<"), std::string::npos);
}

TEST_F(ModemPages, TheSignalLinesComeFromTheSignalFileAfterAskingTheModem)
{
    ASSERT_NE(wait_for_ready_modem(), 0);
    // Asked, but the modem process left no signal file.
    EXPECT_EQ(render_tag("signal_display"), "SIG3");
    EXPECT_EQ(render_tag("totSentMsg"), "tot3");

    // The first line is escaped before it goes into the page, so markup in it is shown as text.
    // The second line feeds totSentMsg.
    put_file(kSigStrength, "Signal <b>23</b>\n1234\n");
    EXPECT_EQ(render_tag("signal_display"), "Signal &lt;b&gt;23&lt;/b&gt;");
    EXPECT_EQ(render_tag("totSentMsg"), "1234");
    // A file with a single line still serves signal_display, while totSentMsg, which needs the
    // second line, comes out empty.
    put_file(kSigStrength, "17");
    EXPECT_EQ(render_tag("signal_display"), "17");
    EXPECT_EQ(render_tag("totSentMsg"), "");

    // A dead modem process is not asked: no placeholder.
    quillon::remove_file(kSigStrength);
    // The signal file is removed first, otherwise its old content would be shown whatever the
    // state of the process. A zombie still has its pid and its name, so a check of the name alone
    // would take it for a running modem process.
    const pid_t zombie = zombie_named_modemd();
    put_pid_table(zombie);
    EXPECT_EQ(render_tag("signal_display"), "");
    EXPECT_EQ(render_tag("totSentMsg"), "");
    // Reaping releases the pid, so the same number in the table now names no process at all.
    waitpid(zombie, nullptr, 0);
    // A pid that is gone altogether.
    put_pid_table(zombie);
    EXPECT_EQ(render_tag("signal_display"), "");
}

TEST_F(ModemPages, SmsStatsWritesTheScriptArray)
{
    put_file("/var/Inbox/smsinbox.dat", counters({6, 0}));
    put_file("/var/config/sms_stats_file", counters({1, 2, 3, 4, 10, 15}));
    std::string page = render_tag("sms_stats");
    // Entries 3 and 4 carry the inbox file's 6 and 0, and entries 5 to 9 repeat the first five
    // counters of the statistics file. The last entry is not the stored 15 but 5, the difference
    // from the 10 before it.
    EXPECT_EQ(page, "sms_stat[0]=\"0\";\nsms_stat[1]=\"0\";\nsms_stat[2]=\"5\";\nsms_stat[3]=\"6\";\n"
                    "sms_stat[4]=\"0\";\nsms_stat[5]=\"1\";\nsms_stat[6]=\"2\";\nsms_stat[7]=\"3\";\n"
                    "sms_stat[8]=\"4\";\nsms_stat[9]=\"10\";\nsms_stat[10]=\"5\";\n");
    // A counter file of the wrong size: its whole counters only.
    put_file("/var/config/sms_stats_file", counters({7, 8}) + "xy");
    page = render_tag("sms_stats");
    // The two whole counters land in entries 5 and 6. The stray bytes "xy" make no third one, so
    // the array stops there and no entry 7 is written.
    EXPECT_NE(page.find("sms_stat[6]=\"8\";\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("sms_stat[7]"), std::string::npos);
}

TEST_F(ModemPages, SmsUsersPagesAndTheirLimit)
{
    std::string names, lines;
    // Both files must describe the same twenty users, one as bare names and the other as records
    // with a password field.
    for (int i = 1; i <= 20; ++i) {
        names += "user" + std::to_string(i) + "\n";
        lines += "user" + std::to_string(i) + "^|^pw^|^\n";
    }
    put_file("/var/config/sms-users", names);
    put_file("/var/config/user-sms", lines);
    // The argument 11 is the position of the first user to show, so the page runs from user11 to
    // user20. The brackets around the names in the checks demand a whole cell.
    std::string page = render("smsUsers.html", "~webscript sms_users~", {"11"});
    EXPECT_NE(page.find(">user11<"), std::string::npos) << page;
    EXPECT_NE(page.find(">user20<"), std::string::npos);
    EXPECT_EQ(page.find(">user10<"), std::string::npos);
    // The second argument is the position in the whole list, not on the page; the first row shown
    // here is already number 11.
    EXPECT_NE(page.find("delelem('user11', 11)"), std::string::npos);
    // With twenty users stored, the page holds the alert and no address of the form for adding
    // one.
    EXPECT_NE(page.find("alert('Maximum Configurable SMS Users(20) is reached')"), std::string::npos);
    EXPECT_EQ(page.find("smsAdduser.html"), std::string::npos);
    const std::string trace = file_text("/var/run/mypagesmith");
    // The trace shows how the query reaches the tag: as the argument after the tag's own name.
    EXPECT_NE(trace.find("sms_users\nargv[0] -  webscript\nargv[1] -  sms_users\nargv[2] -  11\n"), std::string::npos)
        << trace;

    put_file("/var/config/sms-users", "o'brien\n\nafter-the-gap\n");
    put_file("/var/config/user-sms", "o'brien^|^pw^|^\n");
    page = render_tag("sms_users 1");
    // The same name needs two escapes: \x27 inside the script string, where a bare quote would end
    // it, and &#039; in the table cell.
    EXPECT_NE(page.find("delelem('o\\x27brien', 1)"), std::string::npos) << page;
    EXPECT_NE(page.find(">o&#039;brien<"), std::string::npos);
    // Below the limit the page leads to the form instead of raising the alert.
    EXPECT_NE(page.find("window.location='smsAdduser.html?7'"), std::string::npos);
}

TEST_F(ModemPages, SelectorsAndVariantsFollowTheModelAndSettings)
{
    EXPECT_EQ(render_tag("disp_modem_index"), "");
    EXPECT_NE(render_tag("get_prod_variant").find("name=\"prod_variant\" value=\"QN001\""), std::string::npos);
    EXPECT_NE(render_tag("get_spec_prod_variant").find("value=\"QN001\""), std::string::npos);
    // The whole text is compared, so the order of the options, the single selected one and the
    // line ends all count.
    EXPECT_EQ(render_tag("disp_priority_options"),
              "<option value=\"1\">Low</option>\n<option value=\"2\" selected>Normal</option>\n"
              "<option value=\"3\">High</option>\n");
    EXPECT_NE(render_tag("disp_encoding_styles").find("get7bitLink();"), std::string::npos);
    put_file("/var/config/api.conf", "unicode-status=disable\nextendedAscii-status=enable\n");
    EXPECT_NE(render_tag("disp_encoding_styles").find("getextLink();"), std::string::npos);
    // With both settings enabled the Unicode link wins over the extended one; with neither file
    // nor setting it is the 7-bit link.
    put_file("/var/config/api.conf", "unicode-status=enable\nextendedAscii-status=enable\n");
    EXPECT_NE(render_tag("disp_encoding_styles").find("getUnicodeLink();"), std::string::npos);

    put_file("/var/run/model-no", "QN004-A\n");
    // A QN004 model offers its four modems by number, with 0 for any of them selected at first.
    // The model without a choice of modem gave an empty text above.
    EXPECT_EQ(render_tag("disp_modem_index"),
              "<option value=\"0\" selected>ANY</option>\n<option value=\"1\">1</option>\n"
              "<option value=\"2\">2</option>\n<option value=\"3\">3</option>\n<option value=\"4\">4</option>\n");
    // The two variant tags differ for the same model file: this one gives QN004-008, the other the
    // bare QN004. Neither repeats the stored suffix.
    EXPECT_NE(render_tag("get_prod_variant").find("value=\"QN004-008\""), std::string::npos);
    EXPECT_NE(render_tag("get_spec_prod_variant").find("value=\"QN004\""), std::string::npos);
    put_file("/var/run/model-no", "QN008-A\n");
    EXPECT_NE(render_tag("get_spec_prod_variant").find("value=\"QN008\""), std::string::npos);
}

TEST_F(ModemPages, HeadersAndTheAccessCheckFollowTheSessionUser)
{
    put_file("/var/run/tmp_ses_file", "username=admin\n");
    // An empty result lets the page go on. For any other user, or when no log-in is recorded, the
    // tag writes a reference to accessError.html instead.
    EXPECT_EQ(render_tag("check_user_level"), "");
    EXPECT_NE(render_tag("disp_smssend").find("adminMenu('smssend')"), std::string::npos);
    EXPECT_NE(render_tag("disp_homepage").find("adminMenu('home')"), std::string::npos);

    put_file("/var/run/tmp_ses_file", "username=bob\n");
    EXPECT_NE(render_tag("check_user_level").find("accessError.html"), std::string::npos);
    EXPECT_NE(render_tag("disp_smsinbox").find("userMenu('smsinbox')"), std::string::npos);
    EXPECT_NE(render_tag("disp_smsoutbox").find("userMenu('smsoutbox')"), std::string::npos);
    quillon::remove_file("/var/run/tmp_ses_file");
    EXPECT_NE(render_tag("check_user_level").find("accessError.html"), std::string::npos);

    // The request's own session decides over the last log-in's user.
    put_file("/var/run/tmp_ses_file", "username=admin\n");
    // Two sessions are open at once, bob's under id 41 and admin's under 42. The id in the user_id
    // file picks the record, so with 41 the request counts as bob's although the log-in file still
    // says admin.
    put_file(quillon::kSessionFile, quillon::encode_session_record({"10.0.0.9", "bob", 41, 1}) +
                                        quillon::encode_session_record({"10.0.0.8", "admin", 42, 0}));
    put_file("/var/run/user_id", "id=41\n");
    EXPECT_NE(render_tag("check_user_level").find("accessError.html"), std::string::npos);
    EXPECT_NE(render_tag("disp_homepage").find("userMenu('home')"), std::string::npos);
    put_file("/var/run/user_id", "id=42\n");
    EXPECT_EQ(render_tag("check_user_level"), "");
}

TEST_F(ModemPages, TheReceiveApiFormNeverShowsTheStoredPassword)
{
    // Without a stored configuration the form leaves out the connection fields.
    EXPECT_EQ(render_tag("display_recvapi_state").find("hostname"), std::string::npos);
    put_file("/var/config/http_server_conf", "status=enable\nprotocol=0\ntimeout=10\n");
    // The host name and the password contain a double quote, which would end the value attribute
    // early if it were written unescaped.
    put_file("/var/config/http_server_conf_1",
             "hostname=push.example\"x\nport=8080\ndefault-page=in\nauthentication=1\nusername=u\n"
             "password=s3cret\"pw\nsend-enc=1\nsend_msgindex=0\n");
    const std::string page = render_tag("display_recvapi_state");
    EXPECT_NE(page.find("Non Polling Receive API Configuration"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"status\" id=\"status\" value=\"enable\" checked"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"0\" selected>TCP</option>"), std::string::npos);
    EXPECT_NE(page.find("value=\"push.example&quot;x\" maxlength=\"100\""), std::string::npos);
    // The stored timeout is 10, yet the form for TCP shows 30. The missing max_msgs is shown as 1.
    EXPECT_NE(page.find("name=\"timeout\" id=\"timeout\" value=\"30\""), std::string::npos);
    EXPECT_NE(page.find("name=\"max_msgs\" id=\"max_msgs\" value=\"1\""), std::string::npos);
    EXPECT_NE(page.find("name=\"send-enc\" id=\"send-enc\" value=\"1\" checked"), std::string::npos);
    // The tag closes right after the value, so the box is unchecked; send-enc above has the word
    // checked in that place.
    EXPECT_NE(page.find("name=\"send_msgindex\" id=\"send_msgindex\" value=\"1\">"), std::string::npos);
    EXPECT_NE(page.find("type=\"password\" name=\"password\" id=\"password\" value=\"\""), std::string::npos);
    // The part before the quote is searched for in the whole page, so the password would be found
    // however its quote was escaped.
    EXPECT_EQ(page.find("s3cret"), std::string::npos);

    // Under HTTP the stored timeout of 45 appears as it is, and so does the max_msgs of 25.
    put_file("/var/config/http_server_conf", "status=enable\nprotocol=1\ntimeout=45\n");
    put_file("/var/config/http_server_conf_1", "max_msgs=25\n");
    const std::string http = render_tag("display_recvapi_state");
    EXPECT_NE(http.find("<option value=\"1\" selected>HTTP</option>"), std::string::npos) << http;
    EXPECT_NE(http.find("name=\"timeout\" id=\"timeout\" value=\"45\""), std::string::npos);
    EXPECT_NE(http.find("name=\"max_msgs\" id=\"max_msgs\" value=\"25\""), std::string::npos);
}

TEST_F(ModemPages, LoadBalancingPagesWithAndWithoutTheirConfiguration)
{
    EXPECT_EQ(render_tag("lb_ldjob_stats"), "Unable to Determine Master or Slave");
    // With no configuration the form still opens, with 2040 as the port. The slave asked for is
    // shown in bold and the others are links.
    std::string slave = render("lbdetails.html", "~webscript lb_slave_config~", {"2"});
    EXPECT_NE(slave.find("name=\"port\" id=\"port\" value=\"2040\""), std::string::npos) << slave;
    EXPECT_NE(slave.find("<b>Slave2</b>"), std::string::npos);
    EXPECT_NE(slave.find("lbdetails.html?4\">Slave4</a>"), std::string::npos);

    // The fields are name, state, user, password, address and port. Slave2 has no port and falls
    // back to 2040, slave3 has nothing but its name and gets empty fields, and slave4 brings its
    // own port.
    put_file("/var/config/lb_conf", "master disable admin pw 10.0.0.1 2040\nslave2 enable bob s3cr\"et 10.0.0.2\n"
                                    "slave3\nslave4 enable eve pw 10.0.0.4 3050\n");
    EXPECT_EQ(render_tag("lb_ldjob_stats"), "Statistics Not Available As Master is Disabled");
    slave = render_tag("lb_slave_config 2");
    EXPECT_NE(slave.find("name=\"username\" id=\"username\" value=\"bob\""), std::string::npos) << slave;
    EXPECT_NE(slave.find("name=\"ipaddr\" id=\"ipaddr\" value=\"10.0.0.2\""), std::string::npos);
    EXPECT_NE(slave.find("name=\"port\" id=\"port\" value=\"2040\""), std::string::npos);
    EXPECT_NE(slave.find("value=\"enable\" checked"), std::string::npos);
    EXPECT_EQ(slave.find("s3cr"), std::string::npos);
    EXPECT_NE(render_tag("lb_slave_config 4").find("value=\"3050\""), std::string::npos);
    EXPECT_NE(render_tag("lb_slave_config 3").find("name=\"ipaddr\" id=\"ipaddr\" value=\"\""), std::string::npos);

    // The unit's own address is its LAN address, as its interfaces give it.
    EXPECT_EQ(render_tag("existing_ips"), "existing_ips[0]=\"192.168.2.1\";\nexisting_ips[1]=\"\";\n"
                                          "existing_ips[2]=\"10.0.0.2\";\nexisting_ips[3]=\"\";\n"
                                          "existing_ips[4]=\"10.0.0.4\";\n");
    put_file("/var/config/interfaces", "eth0 dhcp\neth1 dhcp\n");
    put_file("/var/run/dhcpc-eth1.ip", "10.9.8.7\n");
    // The first entry with its line end is exactly 28 characters long. With eth1 on DHCP, its
    // address comes from the lease file instead of the fixed one.
    EXPECT_EQ(render_tag("existing_ips").substr(0, 28), "existing_ips[0]=\"10.9.8.7\";\n");

    put_file("/var/config/lb_conf", "master enable admin pw 10.0.0.1 2040\n");
    // A row needs address, load and job count. The line of two words is left out, and the load in
    // angle brackets is shown escaped.
    put_file("/var/tmp/ld_n_job_stats", "10.0.0.2 40 12\nshort line\n10.0.0.4 <60> 7\n");
    const std::string table = render_tag("lb_ldjob_stats");
    EXPECT_NE(table.find("<th>Slaves</th><th>Load</th><th>Jobs Distributed</th>"), std::string::npos) << table;
    EXPECT_NE(table.find(">10.0.0.2<"), std::string::npos);
    EXPECT_NE(table.find(">&lt;60&gt;<"), std::string::npos);
    EXPECT_EQ(table.find("short"), std::string::npos);
}

TEST_F(ModemPages, CsvHeaderFieldsBecomeScriptEntriesAndTheRowFileGoes)
{
    put_file("/var/run/max_filled_row", "Name,\"Smith, John\",Phone\r\nsay \"hi\",x\n");
    const std::string page = render_tag("csv_format_file");
    // Fields of both lines go into one array. The comma inside the quotes does not split, the
    // enclosing quotes go, and the carriage return is dropped. Quotes in the middle of a field are
    // data and are written as \x22 for the script.
    EXPECT_EQ(page, "selarr[i++]=\"Name\";\nselarr[i++]=\"Smith, John\";\nselarr[i++]=\"Phone\";\n"
                    "selarr[i++]=\"say \\x22hi\\x22\";\nselarr[i++]=\"x\";\n");
    // The trace keeps the fields as they stood in the row, so "Smith, John" still has its quotes
    // here.
    EXPECT_EQ(file_text("/var/run/hp_trg"), "target - Name\ntarget - \"Smith, John\"\ntarget - Phone\n"
                                            "target - say \"hi\"\ntarget - x\n");
    EXPECT_EQ(file_text("/var/run/max_filled_row"), "<absent>");

    // A 1,999-character row with an unbalanced quote: one field to its end.
    put_file("/var/run/max_filled_row", "a,\"" + std::string(1996, 'b'));
    const std::string long_row = render_tag("csv_format_file");
    EXPECT_EQ(occurrences(long_row, "selarr[i++]="), 2) << long_row.substr(0, 200);
    // The rendering before this one consumed the row file, so nothing is left to show.
    EXPECT_EQ(render_tag("csv_format_file"), "");

    EXPECT_EQ(render_tag("csv_format_file_status"), "<input type=\"hidden\" name=\"csvfrmt\" value=\"0\">\n");
    // The file's existence is the flag, so an empty one is enough. It is consumed too, so the
    // value 1 is given once.
    put_file("/var/run/csv_format", "");
    EXPECT_EQ(render_tag("csv_format_file_status"), "<input type=\"hidden\" name=\"csvfrmt\" value=\"1\">\n");
    EXPECT_EQ(file_text("/var/run/csv_format"), "<absent>");
}

TEST_F(ModemPages, ModemSettingsAndAdministration)
{
    // The first string contains an equals sign of its own, so only the first one on the line
    // separates name from value. There is no initstring2, and its field must come out empty.
    put_file("/var/config/mdm0_initstrings", "status=enable\ninitstring1=AT+CSCS=\"GSM\"\ninitstring3=ATS0=0\n"
                                             "signal_strength_cmd=AT+CSQ\nsim_number=+15550001\n");
    // The port must be taken from the telnet-dialout line, not from the ordinary telnet service
    // above it.
    put_file("/var/config/inetd.conf", "telnet stream tcp nowait root /bin/telnetd\n"
                                       "2001 stream tcp nowait root /bin/telnet-dialout telnet-dialout\n");
    std::string page = render("netCellmodem.html", "~webscript get_cellModem~", {"1"});
    EXPECT_NE(page.find("Network Setup &gt;&gt; Cellular Modem"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"modemstatus\" id=\"modemstatus\" disabled checked"), std::string::npos);
    EXPECT_NE(page.find("name=\"initstring1\" id=\"initstring1\" value=\"AT+CSCS=&quot;GSM&quot;\""),
              std::string::npos);
    EXPECT_NE(page.find("name=\"initstring2\" id=\"initstring2\" value=\"\""), std::string::npos);
    EXPECT_NE(page.find("name=\"sigstrcmd\" id=\"sigstrcmd\" value=\"AT+CSQ\""), std::string::npos);
    EXPECT_NE(page.find("setSignalStrengthCmd(1)"), std::string::npos);
    EXPECT_NE(page.find("name=\"simnumber\" id=\"simnumber\" value=\"+15550001\" maxlength=\"50\""), std::string::npos);
    EXPECT_NE(page.find("<option value=\"enable\" selected>Enable</option>"), std::string::npos);
    EXPECT_NE(page.find("name=\"tcpport\" id=\"tcpport\" value=\"2001\""), std::string::npos);

    // A commented-out line counts as disabled, although the port and the program are still on it.
    put_file("/var/config/inetd.conf", "#2001 stream tcp nowait root /bin/telnet-dialout telnet-dialout\n");
    page = render_tag("get_cellModem 1");
    EXPECT_NE(page.find("<option value=\"disable\" selected>Disable</option>"), std::string::npos) << page;
    // This unit has one modem, so a modem number beyond it yields nothing, as 9 does for the
    // administration tag below.
    EXPECT_EQ(render_tag("get_cellModem 2"), "");

    page = render("adminTools.html", "~webscript get_adminModem~", {"1"});
    EXPECT_NE(page.find("Reset Modem"), std::string::npos) << page;
    EXPECT_NE(page.find("resetModem(1)"), std::string::npos);
    for (int p = 0; p <= 3; ++p)
        EXPECT_NE(page.find("cancelJobs(1, " + std::to_string(p) + ")"), std::string::npos) << p;
    EXPECT_EQ(render_tag("get_adminModem 9"), "");
}

TEST_F(ModemPages, InternationalDialingAndAllowedNetworks)
{
    std::string page = render("smsIntlmsg.html", "~webscript international-dialing~", {"1"});
    EXPECT_NE(page.find("Disable International Number"), std::string::npos) << page;
    // The closing bracket straight after the value shows that the box is unchecked while nothing
    // is configured.
    EXPECT_NE(page.find("name=\"intdialing\" id=\"intdialing\" value=\"enable\">"), std::string::npos);
    EXPECT_NE(page.find("name=\"maxdigits\" id=\"maxdigits\" value=\"0\" size=\"4\" maxlength=\"4\""),
              std::string::npos);
    put_file("/var/config/international_dialing", "int-dialing=enable\nmax-digits=12\n");
    page = render_tag("international-dialing");
    EXPECT_NE(page.find("value=\"enable\" checked>"), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"12\""), std::string::npos);

    EXPECT_EQ(render_tag("allowednetworks"), "");
    // The mask may follow a space or a slash. The third line is no address at all but still gets a
    // row, escaped.
    put_file("/var/config/allowed_networks", "192.168.2.0 255.255.255.0\n10.1.0.0/255.255.0.0\n<x> <y>\n");
    page = render_tag("allowednetworks");
    EXPECT_NE(page.find(">192.168.2.0<"), std::string::npos) << page;
    // The order of the three texts places Static in the first row, between its network and the
    // next one. Together with the single occurrence counted below, this shows that no other row
    // carries the mark.
    EXPECT_LT(page.find(">192.168.2.0<"), page.find(">Static<"));
    EXPECT_LT(page.find(">Static<"), page.find(">10.1.0.0<"));
    EXPECT_NE(page.find("editnetwork(2)"), std::string::npos);
    EXPECT_NE(page.find("delnetwork(3)"), std::string::npos);
    EXPECT_NE(page.find(">&lt;x&gt;<"), std::string::npos);
    EXPECT_EQ(occurrences(page, "Static"), 1);
}

} // namespace
