// Send jobs through the modem process and the simulator: every recipient,
// every part in order with its marker and encoding, the activity lines, the
// API result, preemption by a priority-3 job, the message held while the
// modem is not ready, resumption after a restart, and job files that lie.
#include "send_fixture.h"

#include <csignal>
#include <string>
#include <vector>

namespace {

using send_test::job_bytes;
using send_test::number_for;
using send_test::numbers;

// Neighbouring letters differ, so a part that is cut one place too early or too late does not
// compare equal.
std::string letters(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// UCS-2 as hexadecimal digits, four per character.
std::string ucs2_hex(std::size_t characters)
{
    // The characters run from 0041 to 005A and start again, so a text of n characters has 4n
    // digits.
    std::string text;
    char unit[8];
    for (std::size_t i = 0; i < characters; ++i) {
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(0x41 + i % 26));
        text += unit;
    }
    return text;
}

// Keeps the order in which the messages reached the network, so the result also shows the order of
// the parts.
std::vector<std::string> texts_to(const std::vector<modemsim::NetworkMessage>& messages, const std::string& number)
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.number == number)
            out.push_back(m.text);
    return out;
}

// The parameter from skips messages of earlier jobs. A number appears once for each part it
// received, not once for each recipient.
std::vector<std::string> numbers_of(const std::vector<modemsim::NetworkMessage>& messages, std::size_t from = 0)
{
    std::vector<std::string> out;
    for (std::size_t i = from; i < messages.size(); ++i)
        out.push_back(messages[i].number);
    return out;
}

// Adds nothing to the common fixture. A test writes a job file, notifies the modem process and
// waits for "P_JB", then looks at what reached the network. The simulator keeps its messages for
// the whole test, so tests with several jobs note sent().size() first. File names end in the modem
// index and the priority, as in "-0-2", and API jobs have their message id before these.
class SendJobs : public send_test::ModemdSend {};

TEST_F(SendJobs, EveryRecipientGetsTheTextOnceInOrderAndTheJobEnds)
{
    start_ready();
    const std::string text = "Meeting moved to 10:30, room 4";
    const auto recipients = numbers(3);
    write_job("/tmp/jobPlain-0-2", job_bytes(0, text, recipients));
    notify("/tmp/jobPlain-0-2");
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();

    const auto messages = sent();
    // The text fits one message, so the list of numbers must equal the recipients, in order and
    // without repeats.
    ASSERT_EQ(numbers_of(messages), recipients);
    for (const auto& m : messages) {
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.charset, "PCCP437");
        EXPECT_EQ(m.dcs, 0);
    }
    for (const std::string& number : recipients) {
        const auto lines = log_lines_with("sent", number);
        ASSERT_EQ(lines.size(), 1u) << number;
        EXPECT_NE(lines[0].find("sentlog: [SENT TO] : " + number + " : [MSG] : " + text), std::string::npos)
            << lines[0];
    }
    EXPECT_TRUE(log_lines_with("fail", "FAILED").empty());
    EXPECT_TRUE(wait_gone("/tmp/jobPlain-0-2"));
    EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
    // With no job left to resume, the saved position goes back to 0.
    EXPECT_TRUE(unit_test::wait_until([&] { return file(send_test::position_file) == "0\n"; }))
        << file(send_test::position_file);
    EXPECT_NE(statistics("smsCount=3").find("smsCount=3\n"), std::string::npos);
    // One P_JB for the one job.
    EXPECT_TRUE(dispatchd_messages_after_wait().empty());
}

TEST_F(SendJobs, LongTextsGoInMarkedPartsInTheirEncoding)
{
    start_ready();
    struct Case {
        int encoding;
        std::string text;
        std::vector<std::string> parts; // empty: checked by the rule below
        std::string charset;
        int dcs;
    };
    // 160 characters are the most that fit one message in encoding 0, so this text goes without a
    // marker. One more makes two parts, each with a marker of six characters, which leaves 154 for
    // the text.
    const std::string t160 = letters(160);
    const std::string t161 = letters(161);
    // Encoding 1 holds 140 characters in a message, so 141 are split after 134, which with the six
    // of the marker make 140 again.
    const std::string t141 = letters(141);
    // 75 characters are 300 digits. A message holds 70 characters, so after the marker's six the
    // first part takes 64 characters, or 256 digits, and the second the remaining 44 digits.
    const std::string h75 = ucs2_hex(75);
    const Case cases[] = {
        {0, t160, {t160}, "PCCP437", 0},
        {0, t161, {"(1of2)" + t161.substr(0, 154), "(2of2)" + t161.substr(154)}, "PCCP437", 0},
        {1, t141, {"(1of2)" + t141.substr(0, 134), "(2of2)" + t141.substr(134)}, "GSM", 4},
        {2,
         h75,
         {"00280031006F006600320029" + h75.substr(0, 256), "00280032006F006600320029" + h75.substr(256)},
         "HEX",
         8},
        // Back to the modem's default after a job of another encoding.
        {0, "short again", {"short again"}, "PCCP437", 0},
        // Ten parts and more, every one within the limit and correctly numbered.
        {0, letters(154 * 9 + 1), {}, "PCCP437", 0},
        {2, ucs2_hex(64 * 9 + 1), {}, "HEX", 8},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("encoding " + std::to_string(c.encoding) + ", " + std::to_string(c.text.size()) + " bytes");
        // Messages of the earlier cases stay in the simulator's list; the new ones begin here.
        const std::size_t before = sent().size();
        const std::string path = "/tmp/jobSpan" + std::to_string(++job) + "-0-2";
        write_job(path, job_bytes(c.encoding, c.text, {number_for(job)}));
        notify(path);
        ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
        const auto all = sent();
        const std::vector<modemsim::NetworkMessage> messages(all.begin() + static_cast<long>(before), all.end());
        for (const auto& m : messages) {
            EXPECT_EQ(m.number, number_for(job));
            EXPECT_EQ(m.charset, c.charset);
            EXPECT_EQ(m.dcs, c.dcs);
        }
        if (!c.parts.empty()) {
            std::vector<std::string> texts;
            for (const auto& m : messages)
                texts.push_back(m.text);
            EXPECT_EQ(texts, c.parts);
            continue;
        }
        // The simulator refuses a part over one SMS, so every part arrived
        // within its limit; the markers count 1 to 10 and the texts join up.
        ASSERT_EQ(messages.size(), 10u);
        std::string joined;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            std::string marker = "(" + std::to_string(i + 1) + "of10)";
            // In encoding 2 the marker itself is sent as hexadecimal digits, so the expected one
            // is built in the same form.
            if (c.encoding == 2) {
                std::string hex;
                char unit[8];
                for (char ch : marker) {
                    std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(ch));
                    hex += unit;
                }
                // Of the characters in a marker just the "o" has a letter among its digits, and
                // the modem process writes it as "006F". The one replacement therefore gives the
                // exact spelling.
                marker = hex.replace(hex.find("006f"), 4, "006F");
            }
            ASSERT_EQ(messages[i].text.rfind(marker, 0), 0u) << messages[i].text;
            joined += messages[i].text.substr(marker.size());
        }
        // Without their markers the parts must give the whole text, so nothing was lost or
        // repeated at the cuts.
        EXPECT_EQ(joined, c.text);
    }
}

TEST_F(SendJobs, TextsAreConvertedToThePcCharacterSetAndPlusSignsMunged)
{
    // The setting is in place before the modem process starts. 0x23 is "#", the character that
    // replaces a plus sign in outgoing texts.
    ASSERT_TRUE(quillon::write_file("/var/config/mung.conf", "mung_outgoing_sms_plus=0x23\n"));
    start_ready();
    // 0xFC and 0xDF are u-umlaut and sharp s in ISO 8859-1, and 0x81 and 0xE1 in the PC character
    // set. The carriage return must come out as a line feed.
    write_job("/tmp/jobMung-0-2", job_bytes(0, "Call +1 555, Gr\xFC\xDF\r", {number_for(1)}));
    notify("/tmp/jobMung-0-2");
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Call #1 555, Gr\x81\xE1\n");
}

TEST_F(SendJobs, AnApiJobReportsWhetherAllSomeOrNoneWereSent)
{
    start_ready();
    // Limits numbers to ten digits. The command goes to the same port as the notifications, ahead
    // of the first job.
    ASSERT_TRUE(unit_test::send_modemd_command("cmd set_international_num_dial 10"));
    struct Case {
        std::string path;
        std::vector<std::string> recipients;
        std::string result;
        std::vector<std::string> at_network;
    };
    // The result gives the message id from the file name and a code: 0 when all recipients were
    // sent to, 1 when some were, 4 when none was. In the first job "+1 (234) 567-89012" has twelve
    // digits and is refused while the other two go out, hence "17 1".
    const Case cases[] = {
        // Ten digits with or without a plus sign go out stripped; twelve are refused.
        {"/tmp/jobApiA-17-0-2",
         {"(123) 456-7890", "+1234567890", "+1 (234) 567-89012"},
         "SMSGapi 17 1",
         {"1234567890", "+1234567890"}},
        {"/tmp/jobApiB-18-0-2", {"+1234567891", "+1234567892"}, "SMSGapi 18 0", {"+1234567891", "+1234567892"}},
        {"/tmp/jobApiC-19-0-2", {"12345678901"}, "SMSGapi 19 4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = sent().size();
        write_job(c.path, job_bytes(0, "api text", c.recipients));
        notify(c.path, true);
        ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
        ASSERT_TRUE(wait_for_dispatchd(c.result)) << modemd_output();
        EXPECT_EQ(numbers_of(sent(), before), c.at_network);
        EXPECT_TRUE(wait_gone(c.path));
    }
    const auto refused = log_lines_with("fail", "International messaging is disabled, message cannot be sent.");
    // One refusal comes from the first job and one from the third. The log shows the numbers
    // already stripped of spaces and brackets.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("faillog: [FAILED TO] : +123456789012 : [MSG] : "), std::string::npos) << refused[0];
    EXPECT_NE(refused[1].find("faillog: [FAILED TO] : 12345678901 : [MSG] : "), std::string::npos) << refused[1];

    // A job whose file has gone: P_JB and the result 4.
    notify("/tmp/jobGone-20-0-2", true);
    ASSERT_TRUE(wait_for_dispatchd("P_JB"));
    ASSERT_TRUE(wait_for_dispatchd("SMSGapi 20 4"));
    EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
}

TEST_F(SendJobs, APriorityThreeJobGoesFirstAfterTenRecipientsAndTheJobResumes)
{
    start_ready();
    const auto low = numbers(25);
    const auto high = numbers(2, 901);
    write_job("/tmp/jobLow-0-2", job_bytes(0, "low", low));
    // The flag is set before the job is announced, so it is in force from the first recipient on.
    set_hp_job_waiting(true);
    notify("/tmp/jobLow-0-2");
    // Here "P_JB" does not mean that the job has ended but that it was set aside and another may
    // come; its file must therefore still exist.
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
    // Set aside after the tenth, nothing more sent from it.
    EXPECT_EQ(numbers_of(sent()), std::vector<std::string>(low.begin(), low.begin() + 10));
    EXPECT_TRUE(quillon::file_exists("/tmp/jobLow-0-2"));

    write_job("/tmp/jobHigh-0-3", job_bytes(0, "high", high));
    // Cleared before the high job is announced, so that the low job, once resumed, is not set
    // aside a second time.
    set_hp_job_waiting(false);
    notify("/tmp/jobHigh-0-3");
    // The high job's end puts the low one back without a P_JB; its end sends one.
    ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
    // Ten low recipients, the two high ones, then the other fifteen low ones: the resumed job
    // neither repeats nor skips anybody.
    std::vector<std::string> expected(low.begin(), low.begin() + 10);
    expected.insert(expected.end(), high.begin(), high.end());
    expected.insert(expected.end(), low.begin() + 10, low.end());
    EXPECT_EQ(numbers_of(sent()), expected);
    EXPECT_TRUE(dispatchd_messages_after_wait().empty());
    EXPECT_TRUE(wait_gone("/tmp/jobLow-0-2"));
    EXPECT_TRUE(wait_gone("/tmp/jobHigh-0-3"));
    EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
}

TEST_F(SendJobs, APriorityThreeJobIsNotSetAside)
{
    start_ready();
    const auto recipients = numbers(12);
    // The flag alone would stop a job of priority 2 after ten recipients; twelve are used here so
    // that such a stop would show.
    set_hp_job_waiting(true);
    write_job("/tmp/jobUrgent-0-3", job_bytes(0, "urgent", recipients));
    notify("/tmp/jobUrgent-0-3");
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
    EXPECT_EQ(numbers_of(sent()), recipients);

    // A trigger broadcast rebuilt from the job database: its path starts at
    // the 23rd character of a 120-byte datagram, and its name carries message
    // id, modem index and its own priority, which counts.
    const std::size_t before = sent().size();
    write_job("/tmp/jobBcast-7-0-3", job_bytes(0, "broadcast", recipients));
    // "ISABROADCASTTRIGGER 0 " is 22 characters long, which puts the path at the 23rd; changing
    // this prefix would move it.
    std::string datagram = "ISABROADCASTTRIGGER 0 /tmp/jobBcast-7-0-3";
    datagram.resize(120, '\0');
    ASSERT_TRUE(unit_test::send_modemd_command(datagram));
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
    EXPECT_EQ(numbers_of(sent(), before), recipients);
    EXPECT_TRUE(wait_gone("/tmp/jobBcast-7-0-3"));
    EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
}

TEST_F(SendJobs, AJobGoesOnAtItsSavedPositionAfterARestart)
{
    start_ready();
    const std::string text = "resume me";
    const auto recipients = numbers(12);
    write_job("/tmp/jobRestart-0-2", job_bytes(0, text, recipients));
    notify("/tmp/jobRestart-0-2");
    // Stops in the middle of the job: at least four of the twelve recipients have their message by
    // then.
    ASSERT_TRUE(wait_for_sent(4)) << modemd_output();
    // SIGKILL cannot be caught, so the process has no chance to save or tidy anything and the
    // restart depends on what was already in the files.
    modemd_.stop(SIGKILL);
    const auto before = numbers_of(sent());

    // The position is saved once the network's answer has been read: the
    // recipient in progress may have had its message already.
    const long position = std::stol(file(send_test::position_file));
    // The position is an offset in the job file: 12 bytes of header, the text, then 50 bytes for
    // each finished recipient. With the nine bytes of "resume me", four finished recipients give
    // 12 + 9 + 200 = 221.
    const long done = (position - 12 - static_cast<long>(text.size())) / 50;
    // A remainder would mean that the position points into the middle of a recipient record.
    ASSERT_EQ((position - 12 - static_cast<long>(text.size())) % 50, 0);
    ASSERT_GE(static_cast<std::size_t>(done) + 1, before.size());
    ASSERT_LE(static_cast<std::size_t>(done), before.size());

    // The simulator keeps running across the restart, so its list of messages covers both runs.
    start_modemd();
    // The first readiness report's P_JB, then the job's own at its end.
    ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
    ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
    // The job starts again at the saved recipient. If the kill came between the network's answer
    // and the saving, this one gets the message twice, but nobody is left out.
    EXPECT_EQ(numbers_of(sent(), before.size()),
              std::vector<std::string>(recipients.begin() + done, recipients.end()));
    EXPECT_TRUE(wait_gone("/tmp/jobRestart-0-2"));
    EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
}

TEST_F(SendJobs, ARestartDuringAPriorityThreeJobGivesTheSavedPositionToThatJob)
{
    start_ready();
    const auto low = numbers(15);
    const auto high = numbers(12, 901);
    write_job("/tmp/jobLow-0-2", job_bytes(0, "low", low));
    set_hp_job_waiting(true);
    notify("/tmp/jobLow-0-2");
    ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
    write_job("/tmp/jobHigh-0-3", job_bytes(0, "high", high));
    set_hp_job_waiting(false);
    notify("/tmp/jobHigh-0-3");
    // Ten messages belong to the low job before it was set aside, so thirteen mean that the high
    // job has sent at least three.
    ASSERT_TRUE(wait_for_sent(13)) << modemd_output();
    modemd_.stop(SIGKILL);
    const std::size_t before = sent().size();
    // The position now belongs to the high job: 12 bytes of header and four for the text "high"
    // come before its records.
    const long done = (std::stol(file(send_test::position_file)) - 12 - 4) / 50;
    // The messages so far are the ten low ones and those of the high job, which may be one ahead
    // of the saved position.
    ASSERT_GE(done + 10 + 1, static_cast<long>(before));

    start_modemd();
    // The first readiness report's P_JB, then one at the end of each job: the
    // high job goes on where it was; the low job, whose place was in memory
    // only, starts again from its first recipient.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
    // The high job resumes and ends before the low one begins. All fifteen low recipients are
    // expected, so the first ten get their message a second time.
    std::vector<std::string> expected(high.begin() + done, high.end());
    expected.insert(expected.end(), low.begin(), low.end());
    EXPECT_EQ(numbers_of(sent(), before), expected);
}

TEST_F(SendJobs, AModemThatStopsBeingReadyHoldsTheMessageUntilItIsReadyAgain)
{
    start_ready();
    // 400 letters make three parts of 154, 154 and 92, so the readiness can be lost in the middle
    // of one recipient's message.
    const std::string text = letters(400);
    const auto recipients = numbers(2);
    // The network's answer to the second recipient's first part brings the
    // SIM's loss with it.
    ASSERT_TRUE(sim_.fail(1, modemsim::escape_for_control("+WIND: 0\r\n\r\n+CMS ERROR: 512"),
                          "AT+CMGS=" + recipients[1]));
    write_job("/tmp/jobHeld-0-2", job_bytes(0, text, recipients));
    notify("/tmp/jobHeld-0-2");
    // Waits for the flag in shared memory, which shows that the report inside the network's answer
    // was noticed although a send was in progress.
    ASSERT_TRUE(unit_test::wait_until([&] { return *ready_ == '0'; })) << modemd_output();
    // Gives a retry time to show itself: while the modem is not ready, nothing may go out beyond
    // the first recipient's three parts, and the job must not be reported as ended.
    quillon::pause_seconds(5);
    EXPECT_EQ(numbers_of(sent()), std::vector<std::string>(3, recipients[0]));
    EXPECT_TRUE(dispatchd_messages_after_wait().empty());

    ASSERT_TRUE(sim_.wind(4));
    ASSERT_TRUE(wait_for_dispatchd("P_JB", 30)) << modemd_output();
    const std::vector<std::string> parts = {"(1of3)" + text.substr(0, 154), "(2of3)" + text.substr(154, 154),
                                            "(3of3)" + text.substr(308)};
    // The held message goes out in full from its first part, each part once. The error that came
    // with the loss of readiness must not be logged as a failed message either, as the next check
    // shows.
    EXPECT_EQ(texts_to(sent(), recipients[1]), parts);
    EXPECT_TRUE(log_lines_with("fail", "FAILED").empty());
}

TEST_F(SendJobs, BrokenJobFilesEndTheJobAndSendOnlyWhatTheyHold)
{
    start_ready();
    const std::string good = job_bytes(0, "hi", numbers(2));
    // A text length of -5 with a complete recipient record behind it, so the length is the one
    // thing wrong.
    unit_test::BigEndianWriter negative;
    negative.i32(1).i32(0).i32(-5).text(number_for(1), 50);
    // Announces 1000 bytes of text where 52 bytes follow, the two of "hi" and one record.
    unit_test::BigEndianWriter too_long;
    too_long.i32(1).i32(0).i32(1000).bytes("hi").text(number_for(1), 50);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> at_network;
        std::string result;
    };
    // Recipients are read to the end of the file, whatever the count says: a count of 9 with two
    // records sends two messages, and a count of 1 with three records sends three. A record that
    // is cut, here to the eight characters "+1555000", is not sent to and does not change the
    // result 0. Where header, text or encoding is unusable nothing is sent and the result is 4.
    const Case cases[] = {
        {"empty", "", {}, "4"},
        {"half a header", good.substr(0, 8), {}, "4"},
        {"negative length", negative.data(), {}, "4"},
        {"length past the end", too_long.data(), {}, "4"},
        {"unknown encoding", job_bytes(7, "hi", numbers(1)), {}, "4"},
        {"count too high", job_bytes(0, "hi", numbers(2), 9), numbers(2), "0"},
        {"count too low", job_bytes(0, "hi", numbers(3), 1), numbers(3), "0"},
        {"cut in a record", good + std::string(number_for(3)).substr(0, 8), numbers(2), "0"},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = sent().size();
        const std::string path = "/tmp/jobBroken-" + std::to_string(++id) + "-0-2";
        write_job(path, c.bytes);
        notify(path, true);
        ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
        ASSERT_TRUE(wait_for_dispatchd("SMSGapi " + std::to_string(id) + " " + c.result)) << modemd_output();
        EXPECT_EQ(numbers_of(sent(), before), c.at_network);
        // A broken job file is removed like a finished one, and its line among the unfinished jobs
        // goes too, so a restart does not meet it again.
        EXPECT_TRUE(wait_gone(path));
        EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
    }
    // None of the files may have ended the modem process, which the results alone would not show
    // for the last one.
    EXPECT_TRUE(modemd_.running());
}

TEST_F(SendJobs, ANotificationNamingAFileOutsideTheJobDirectoryLeavesItAlone)
{
    start_ready();
    const std::string bytes = job_bytes(0, "not a job", numbers(1));
    // The second path begins with "/tmp/" but leads out of it through "..", so a check of the
    // prefix alone would let it pass.
    for (const std::string path : {"/var/config/precious-0-2", "/tmp/../var/config/precious-0-2"}) {
        SCOPED_TRACE(path);
        write_job("/var/config/precious-0-2", bytes);
        notify(path, true);
        ASSERT_TRUE(wait_for_dispatchd("P_JB")) << modemd_output();
        // Such a job ends like one that cannot be read: "P_JB" so that dispatchd goes on, then the
        // result 4, here with message id 0.
        ASSERT_TRUE(wait_for_dispatchd("SMSGapi 0 4")) << modemd_output();
        // Job files are deleted when their job ends, so the unchanged content shows that the file
        // was left out of this tidying as well.
        EXPECT_EQ(file("/var/config/precious-0-2"), bytes);
        EXPECT_TRUE(wait_no_unfinished_jobs()) << file(send_test::unfinished_jobs);
    }
    EXPECT_TRUE(sent().empty());
}

} // namespace
