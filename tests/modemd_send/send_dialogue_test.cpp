// The "+CMGS" dialogue of the modem process against the simulator: error,
// congestion and missing answers are retried up to three attempts, a silent
// modem is reset, the third failure is logged and resets the modem, and a
// message is never logged both sent and failed.
#include "send_fixture.h"

#include <string>
#include <vector>

namespace {

using send_test::job_bytes;
using send_test::number_for;

// Adds nothing to the common fixture. The tests tell the simulator how to answer certain commands,
// write a job file, notify the modem process and wait for "P_JB". They then compare the
// simulator's command log, the messages that reached the network and the activity logs.
class SendDialogue : public send_test::ModemdSend {};

TEST_F(SendDialogue, FailedAttemptsAreRetriedAndTheThirdFailureResetsTheModem)
{
    start_ready();
    // The expectations follow from count: fewer than three replaced answers give count + 1
    // attempts and a sent message, while three use up the attempts and the message fails. With
    // "errors, then accepted", two answers are replaced and the third attempt goes through.
    struct Case {
        std::string name;
        int count;          // answers replaced
        std::string answer; // simulator's "fail" answer
        bool at_prompt;
        int encoding;
        int attempts;
        bool sent;
        bool reset_between; // a reset between the first and the second attempt
    };
    const Case cases[] = {
        {"congestion three times", 3, "512", false, 0, 3, false, false},
        {"errors, then accepted", 2, "ERROR", false, 0, 3, true, false},
        {"errors three times", 3, "ERROR", false, 0, 3, false, false},
        {"an error in place of the prompt", 1, "500", true, 0, 2, true, false},
        {"no prompt at all", 1, "silence", true, 0, 2, true, true},
        {"no answer to the text", 1, "silence", false, 0, 2, true, true},
        // The reset brings the modem's own character set back: the retry
        // switches again.
        {"no prompt, in UCS-2", 1, "silence", true, 2, 2, true, true},
    };
    int index = 0;
    int sent_total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A number of its own for each case keeps the attempts and log lines of one case apart
        // from those of the others.
        const std::string number = number_for(++index);
        // For encoding 2 the job holds hexadecimal digits; "004F004B" is "OK".
        const std::string text = c.encoding == 2 ? "004F004B" : "case " + std::to_string(index);
        const std::string command = "AT+CMGS=" + number;
        const std::size_t sent_before = sent().size();
        const std::size_t log_before = commands().size();
        // The failure is tied to this number's command. at_prompt decides whether the answer
        // replaces the prompt after the command or the network's answer after the text.
        ASSERT_TRUE(sim_.fail(c.count, c.answer, command, c.at_prompt));
        const std::string path = "/tmp/jobDialogue" + std::to_string(index) + "-0-2";
        write_job(path, job_bytes(c.encoding, text, {number}));
        notify(path);
        // The job ends whether or not its message went out, so "P_JB" is awaited in failing cases
        // too. The silent ones first have to run into a timeout and a reset, hence the longer
        // wait.
        ASSERT_TRUE(wait_for_dispatchd("P_JB", 40)) << modemd_output();

        const auto log = commands();
        std::vector<std::size_t> attempts;
        std::vector<std::size_t> resets;
        for (std::size_t i = log_before; i < log.size(); ++i) {
            if (log[i] == command)
                attempts.push_back(i);
            // "AT+CFUN=0" marks a reset; its position relative to the attempts tells which of them
            // caused it.
            if (log[i] == "AT+CFUN=0")
                resets.push_back(i);
        }
        ASSERT_EQ(attempts.size(), static_cast<std::size_t>(c.attempts));
        // Each case expects at least two attempts and the assertion above has checked their
        // number, so attempts[1] exists.
        const bool reset_between = !resets.empty() && resets.front() > attempts[0] && resets.front() < attempts[1];
        EXPECT_EQ(reset_between, c.reset_between);
        // The third failure ends in a reset; a message that went out does not.
        const bool reset_after_last = !resets.empty() && resets.back() > attempts.back();
        EXPECT_EQ(reset_after_last, !c.sent);

        const auto all = sent();
        const std::vector<modemsim::NetworkMessage> network(all.begin() + static_cast<long>(sent_before), all.end());
        const auto sent_lines = log_lines_with("sent", number);
        const auto failed_lines = log_lines_with("fail", number);
        if (c.sent) {
            ++sent_total;
            ASSERT_EQ(network.size(), 1u);
            EXPECT_EQ(network[0].text, text);
            std::string dump;
            for (std::size_t i = log_before; i < log.size(); ++i)
                dump += log[i] + "\n";
            // The character set in force must match the job's encoding on the retry as well. On a
            // mismatch the commands of this case are printed, to show where the switch is missing.
            EXPECT_EQ(network[0].dcs, c.encoding == 2 ? 8 : 0) << dump;
            EXPECT_EQ(network[0].charset, c.encoding == 2 ? "HEX" : "PCCP437");
            ASSERT_EQ(sent_lines.size(), 1u);
            EXPECT_NE(sent_lines[0].find("sentlog: [SENT TO] : " + number + " : [MSG] : " + text), std::string::npos);
            EXPECT_TRUE(failed_lines.empty());
        } else {
            EXPECT_TRUE(network.empty());
            EXPECT_TRUE(sent_lines.empty());
            ASSERT_EQ(failed_lines.size(), 1u);
            EXPECT_NE(failed_lines[0].find("faillog: [FAILED TO] : " + number + " : [MSG] : " + text),
                      std::string::npos);
        }
    }
    // Five of the seven cases send their message. The line end in the search text keeps
    // "smsCount=5" from matching a longer number such as 50.
    const std::string count = "smsCount=" + std::to_string(sent_total) + "\n";
    EXPECT_NE(statistics(count).find(count), std::string::npos);
}

TEST_F(SendDialogue, ANumberWithoutDigitsIsNeitherSentNorLogged)
{
    start_ready();
    // The second recipient shows that an unusable number is skipped and does not end the job.
    write_job("/tmp/jobNoDigits-0-2", job_bytes(0, "text", {"no digits", number_for(1)}));
    notify("/tmp/jobNoDigits-0-2");
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
    const auto network = sent();
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].number, number_for(1));
    EXPECT_TRUE(log_lines_with("fail", "FAILED").empty());
}

TEST_F(SendDialogue, AMessageDeliveredDuringASendReachesDispatchd)
{
    start_ready();
    // The delay keeps each send open long enough for a delivery to fall into it.
    ASSERT_TRUE(sim_.set("send_delay", "3"));
    write_job("/tmp/jobBusy-0-2", job_bytes(0, "out", {number_for(1), number_for(2)}));
    notify("/tmp/jobBusy-0-2");
    // Waits until the first send is under way, so the delivered message arrives in the middle of
    // the dialogue and not before it.
    ASSERT_TRUE(wait_for_command("AT+CMGS=" + number_for(1)));
    modemsim::SmsToModem sms;
    sms.text = "in while sending";
    ASSERT_TRUE(sim_.deliver(sms));
    ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
    EXPECT_EQ(sent().size(), 2u);
    std::size_t records = 0;
    for (const std::string& message : dispatchd_messages())
        if (message.rfind("SMSG", 0) == 0 && message.find("in while sending") != std::string::npos)
            ++records;
    // Exactly one record: the message was neither swallowed by the dialogue nor handed on twice.
    EXPECT_EQ(records, 1u);
}

} // namespace
