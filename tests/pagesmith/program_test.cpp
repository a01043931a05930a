// pagesmith as the web server runs it inside a unit, against the real
// dispatchd and the unit's configuration service: the invocation, the
// debug file, templates with "get" tags and model blocks, and "/sendmsg"
// with and without a logged-in session.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "admin_client.h"
#include "cgi_common_api.h"
#include "files.h"
#include "page_harness.h"
#include "send_requests.h"
#include "session_file.h"
#include "status_store.h"
#include "unit_test_support.h"

using pagesmith_test::render_page;
using pagesmith_test::run_pagesmith;
using unit_test::file_content;

namespace {

// Turns a raw wait status into the exit code. A run that did not start or end, and one ended by a
// signal, both give -1, so neither can pass for a program that returned 0.
int exit_code(int status)
{
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PagesmithProgramTest : public unit_test::UnitFixture {
protected:
    // This runs even for tests that never started dispatchd and after the one that stops it
    // itself, so stop() has to cope with both.
    void TearDown() override { dispatchd_.stop(SIGKILL); }

    // True only when the program has started and its admin port answers. Tests assert this before
    // they send anything, since a request sent too early would find no one listening.
    bool start_dispatchd()
    {
        return dispatchd_.start({"/bin/dispatchd"}, "/var/log/dispatchd.stderr") && unit_test::wait_for_admin_port();
    }

    unit_test::Program dispatchd_;
};

TEST_F(PagesmithProgramTest, WithoutATemplateItPrintsTheUsage)
{
    const auto run = run_pagesmith({});
    // The usage goes to standard output, which the web server passes on as the page, and the exit
    // code is 1.
    EXPECT_EQ(run.out, "Error: Too few argument(s)\nUsage: pagesmith <source.html> [...]\n");
    EXPECT_EQ(exit_code(run.status), 1);
}

TEST_F(PagesmithProgramTest, HelpAndVersionAnswerWithoutStarting)
{
    for (const char* option : {"--help", "--version"}) {
        const auto run = run_pagesmith({option});
        EXPECT_EQ(exit_code(run.status), 0) << option;
        EXPECT_NE(run.out.find("pagesmith"), std::string::npos) << option;
        // The missing debug file shows that these options are answered before the run writes
        // anything about its arguments.
        EXPECT_EQ(file_content("/var/run/page_smith_test"), "<missing>") << option;
    }
}

TEST_F(PagesmithProgramTest, TheDebugFileHoldsEveryArgumentOfTheLastRun)
{
    render_page("/tmp/statsQuillon.html", "x\n", {"7", "9"});
    // The count includes the program name: program, template, "7" and "9" make 4. Each argument is
    // followed by a space, the last one too.
    EXPECT_EQ(file_content("/var/run/page_smith_test"), "argc - 4\n/bin/pagesmith /tmp/statsQuillon.html 7 9 \n");
    // The pickers also append their argument string.
    render_page("/tmp/viewPhone.html", "x\n", {"[null]", "11"});
    // The argument string comes after the line feed and keeps its own spaces at both ends, with no
    // line feed behind it.
    EXPECT_EQ(file_content("/var/run/page_smith_test"), "argc - 4\n/bin/pagesmith /tmp/viewPhone.html [null] 11 \n [null] 11 ");
}

TEST_F(PagesmithProgramTest, AMissingTemplateGivesItsMessage)
{
    const auto run = run_pagesmith({"/tmp/nothing.html"});
    EXPECT_EQ(run.out, "Unable to open : /tmp/nothing.html\n");
}

TEST_F(PagesmithProgramTest, GetTagsShowTheServicesAnswersEscaped)
{
    ASSERT_TRUE(quillon::write_file("/var/config/unit_settings", "hostname=gw<1>\n"));
    // The hostname comes from the settings file written above and is escaped on its way into the
    // page. A setting that the service does not know leaves nothing between "and" and the full
    // stop.
    EXPECT_EQ(render_page("/tmp/adminTools.html", "<p>~get hostname~ and ~get unknown~.</p>\n", {"7"}),
              "<p>gw&lt;1&gt; and .</p>\n");
}

TEST_F(PagesmithProgramTest, ModelBlocksFollowTheModelFile)
{
    const std::string page = "a\nSTARTTAG fourmodems\nb\nENDTAG\nc\n";
    // Without a model file of its own the unit does not count as one with four modems, so the
    // block is hidden. The markers work without the HTML comment signs around them.
    EXPECT_EQ(render_page("/tmp/p.html", page), "a\nENDTAG\nc\n");
    // The model is read anew by each run, so writing this file is enough to open the block for the
    // next one.
    ASSERT_TRUE(quillon::write_file("/var/run/model-no", "QN004-A\n"));
    EXPECT_EQ(render_page("/tmp/p.html", page), page);
}

TEST_F(PagesmithProgramTest, SendmsgHandsTheRequestToDispatchdOnlyForALoggedInSession)
{
    ASSERT_TRUE(start_dispatchd());
    const std::string request = unit_test::text_form("admin", 0, "hello", "5551234^|^", "", "");
    ASSERT_TRUE(quillon::write_file("/tmp/req-0-2", request));

    // No session: nothing is sent, so nothing is queued.
    auto run = run_pagesmith({"/sendmsg", "/tmp/req-0-2"}, "41");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(exit_code(run.status), 0);
    // An answered request to dispatchd comes between the run and the look at its statistics, so
    // the file is not read at the very moment pagesmith ends.
    ASSERT_TRUE(unit_test::admin_request("get-sms total-entries phone_book^|^"));
    // The first line of the statistics file is the number of waiting jobs; the line feed is
    // compared too, so that "0" is the whole number.
    EXPECT_EQ(file_content("/var/run/job_stats_file").substr(0, 2), "0\n");

    // The record carries the same identifier, 41, as the environment. The request file is not
    // written again, so the refused run must have left it in place.
    ASSERT_TRUE(quillon::write_file(quillon::kSessionFile,
                                    quillon::encode_session_record({"127.0.0.1", "admin", 41, 1})));
    run = run_pagesmith({"/sendmsg", "/tmp/req-0-2"}, "41");
    EXPECT_EQ(run.out, "");
    // modemd has not asked for a job yet, so the request waits in the queue.
    EXPECT_TRUE(unit_test::wait_until([] { return file_content("/var/run/job_stats_file").substr(0, 2) == "1\n"; }))
        << file_content("/var/run/job_stats_file");
}

TEST_F(PagesmithProgramTest, TheCommandClientsTalkToTheRealDispatchd)
{
    ASSERT_TRUE(start_dispatchd());
    EXPECT_EQ(pagesmith::send_server_command("get-sms total-entries trigger^|^ctrl_data^|^"), "5");
    EXPECT_EQ(pagesmith::send_server_command("get-sms total-entries phone_book^|^"), "0");
    ASSERT_TRUE(quillon::write_file(quillon::kSessionFile, quillon::encode_session_record({"127.0.0.1", "admin", 3, 1})));
    EXPECT_EQ(pagesmith::cli_set_parameter("get-sms total-entries groups^|^", 3), "0");
    // Session 4 is not in the file, so this text comes from the session check in the client and
    // not from a wait on the network. A peer that does not answer gives no value instead, as the
    // last check shows.
    EXPECT_EQ(pagesmith::cli_set_parameter("get-sms total-entries groups^|^", 4), "TIMEOUT");
    // dispatchd gone: the clients give up after their time-out.
    dispatchd_.stop(SIGKILL);
    EXPECT_EQ(pagesmith::send_server_command("get-sms total-entries phone_book^|^"), std::nullopt);
}

TEST_F(PagesmithProgramTest, SendmsgFallsBackToTheLastLogIn)
{
    ASSERT_TRUE(start_dispatchd());
    ASSERT_TRUE(quillon::write_file("/tmp/req-0-2", unit_test::text_form("admin", 0, "hi", "5551234^|^", "", "")));
    ASSERT_TRUE(quillon::write_file(quillon::kSessionFile,
                                    quillon::encode_session_record({"127.0.0.1", "admin", 12, 1})));
    // Without a session argument the harness removes the variable from the environment, and the
    // identifier is then taken from this file. It still has to match a record of the session file,
    // which is why both hold 12.
    ASSERT_TRUE(quillon::write_file("/var/run/user_id", "id=12\n"));
    run_pagesmith({"/sendmsg", "/tmp/req-0-2"});
    EXPECT_TRUE(unit_test::wait_until([] { return file_content("/var/run/job_stats_file").substr(0, 2) == "1\n"; }))
        << file_content("/var/run/job_stats_file");
}

TEST_F(PagesmithProgramTest, AFreshUnitsSystemPageShowsItsTrueSettings)
{
    // The page mixes tags answered by the configuration service with "webscript" tags that
    // pagesmith works out itself. Some values are asked for both ways, such as the version and the
    // model, and the two answers must agree.
    const std::string page = "<p>LAN ~get lan_ip~/~get lan_mask~, WAN1 ~get wan1_mode~, port ~get http_port~</p>\n"
                             "<p>~get hostname~ ~get model~ with ~webscript modelno~ modem(s), firmware "
                             "~webscript system_info product_version~ (~get version~)</p>\n"
                             "<p>modem 1 ~get modem_status 1~, signal query ~get modem_signal_cmd 1~</p>\n"
                             "<select>~webscript interfacelist~</select>\n"
                             "<select>~webscript networklist no_any~</select>\n"
                             "<select>~webscript admin_networks allowed~</select>\n"
                             "<select>~webscript servicelist~</select>\n"
                             "<p>~webscript system_info product_model_no~ ~webscript redirect redirectip~:"
                             "~webscript redirect redirectport~</p>\n";
    // The test writes no settings beforehand, so every value here is a default of the unit; a
    // changed default has to be changed here as well. The list tags differ in form: the interface
    // list closes its options and uses device names as values, while the others leave the options
    // open.
    EXPECT_EQ(render_page("/tmp/adminTools.html", page, {"7"}),
              "<p>LAN 192.168.2.1/255.255.255.0, WAN1 dhcp, port 80</p>\n"
              "<p>quillon QN-001A with 1 modem(s), firmware 2.10 (2.10)</p>\n"
              "<p>modem 1 enable, signal query AT+CSQ</p>\n"
              "<select><option value=\"eth1\">LAN</option>\n<option value=\"eth0\">WAN1</option>\n</select>\n"
              "<select><option value=\"LAN\">LAN\n<option value=\"WAN1\">WAN1\n</select>\n"
              "<select><option value=\"LAN\">LAN\n</select>\n"
              "<select><option value=\"HTTP\">HTTP\n<option value=\"HTTPS\">HTTPS\n<option value=\"SSH\">SSH\n"
              "<option value=\"TELNET\">TELNET\n<option value=\"SMTP\">SMTP\n<option value=\"DNS\">DNS\n"
              "<option value=\"NTP\">NTP\n<option value=\"SNMP\">SNMP\n</select>\n"
              "<p>QN-001A 192.168.2.1:80</p>\n");
}

TEST_F(PagesmithProgramTest, AFourModemUnitCountsItsModemsInsideALine)
{
    ASSERT_TRUE(quillon::write_file("/var/run/model-no", "QN004-A\n"));
    EXPECT_EQ(render_page("/tmp/p.html", "Modems: ~webscript modelno~ in all\n"), "Modems: 4 in all\n");
    // The file name goes on after "QN004-008-", so only the first 18 characters are compared: 7
    // for the model, a space, and 10 for the start of the name.
    EXPECT_EQ(render_page("/tmp/p.html", "~webscript system_info product_model_no~ ~webscript confFileName~\n")
                  .substr(0, 18),
              "QN004-A QN004-008-");
}

TEST_F(PagesmithProgramTest, PageArgumentsReachEveryTagOfThePage)
{
    // The files count modems from 0 and the page argument from 1, so "2" selects modem1_sent.log.
    // Each file has its own text, which makes a wrong choice visible.
    ASSERT_TRUE(quillon::write_file("/var/log/modem1_sent.log", "to modem 2 <ok>\n"));
    ASSERT_TRUE(quillon::write_file("/var/log/modem0_sent.log", "to modem 1\n"));
    // The inbox page passes the modem and the start row to each tag.
    EXPECT_EQ(render_page("/tmp/smsInbox.html", "a ~webscript logs smssent~ b\n", {"2", "11"}),
              "a <PRE>\nto modem 2 &lt;ok&gt;\n</PRE>\n b\n");
    // Arguments that hold markup, quotes, tildes, "*^*" and high bytes are
    // only ever words of a tag.
    const std::string hostile = "<script>\"'~*^*\xff";
    // This argument names no modem, so the log tag prints nothing, although both log files exist.
    // Its tilde does not open a tag either: "y" and "z" stay in place, and the hostname query
    // after it is still answered.
    EXPECT_EQ(render_page("/tmp/statsSendlog.html", "x ~webscript logs smssent~ y ~get hostname~ z\n", {hostile}),
              "x  y quillon z\n");
    EXPECT_EQ(render_page("/tmp/statsSendlog.html", "x ~webscript logs smssent~ y\n", {"1"}),
              "x <PRE>\nto modem 1\n</PRE>\n y\n");
}

TEST_F(PagesmithProgramTest, TheStatusLogPageShowsTheStoreOfTheSendInterface)
{
    // Two records as dispatchd leaves them: done, and refused for a recipient.
    const std::array<int, 8> time = {0, 30, 12, 24, 11, 125, 3, 357};
    pagesmith_test::StatusStore store;
    // The second value is the status: 0 is shown as "Done" and 606 as "Invalid Recipient".
    store.add(31, 0, 0, 0, 0, 0, 0, time).add(32, 606, 0, 0, 0, 0, 0, time);
    ASSERT_TRUE(quillon::write_file("/var/config/api_stat.st", store.bytes_));
    // Both tags read the same store and each keeps its own kind, so record 31 appears only in the
    // first list and record 32 only in the second.
    EXPECT_EQ(render_page("/tmp/statsSendlog.html", "~webscript logs httpsentlog~~webscript logs httpsendfailurelog~\n",
                          {"1"}),
              "<PRE>\n[Wed Dec 24 12:30:00 2025] : [MSG ID] :    31 [STATUS] : Done\n</PRE>\n"
              "<PRE>\n[Wed Dec 24 12:30:00 2025] : [MSG ID] :    32 [STATUS] : Invalid Recipient\n</PRE>\n\n");
    // The sent log is also left in this file, without the PRE element that surrounds it on the
    // page.
    EXPECT_EQ(file_content("/var/run/http-sent-logs"),
              "[Wed Dec 24 12:30:00 2025] : [MSG ID] :    31 [STATUS] : Done\n");
}

} // namespace
