// The gateway in the unit for end-to-end tests.
#include "gateway_unit.h"

#include <csignal>
#include <unistd.h>

#include "byteorder.h"
#include "files.h"
#include "inbox_handoff.h"
#include "process.h"
#include "waiting.h"

namespace end_to_end {

// Starts the gateway's programs in order, drives them over the admin port and the simulator's
// control channel, and takes them down again. start_unit runs first, since the other fixture
// methods rely on the processes and on the inbox_ listener it sets up. With vaultd running, inbox_
// stays empty and next_hand_off gives nothing; without it, the test receives the hand-offs itself.
// The free functions turn files, records and dates into values a test can compare, and report
// failure as text or an empty result.
std::string file(const std::string& path)
{
    std::string content;
    return quillon::read_file(path, content) ? content : "<missing>";
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    std::string content;
    if (!quillon::read_file(path, content))
        return lines;
    std::size_t start = 0;
    for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(content.substr(start, end - start));
    // A last line without a line feed still counts, so "a\n\nb" gives "a", "" and "b", while a
    // final line feed adds no empty line.
    if (start < content.size())
        lines.push_back(content.substr(start));
    return lines;
}

std::string clock_setting(const std::string& date, const std::string& time)
{
    // The length check keeps every substr below in range. The text returned instead can't equal a
    // real setting, so a comparison fails and shows the bad input.
    if (date.size() != 8 || time.size() != 8)
        return "<bad date " + date + " " + time + ">";
    const int year = 2000 + std::stoi(date.substr(0, 2));
    // For example, "24/05/01" and "10:00:07" give "050110002024.07".
    return date.substr(3, 2) + date.substr(6, 2) + time.substr(0, 2) + time.substr(3, 2) + std::to_string(year) +
           "." + time.substr(6, 2);
}

modemsim::SmsToModem incoming(const std::string& from, const std::string& date, const std::string& text)
{
    modemsim::SmsToModem sms;
    sms.from = from;
    sms.date = date;
    sms.text = text;
    return sms;
}

std::vector<std::string> fields_of(const std::string& record)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Steps over the three-character separator; two in a row give an empty field, so positions
    // stay fixed.
    for (std::size_t end; (end = record.find("^|^", start)) != std::string::npos; start = end + 3)
        fields.push_back(record.substr(start, end - start));
    return fields;
}

void GatewayUnit::TearDown()
{
    // No program may have ended on what the test made it do.
    if (dispatchd_.pid() > 0) {
        EXPECT_TRUE(dispatchd_.running()) << diagnostics();
    }
    if (vaultd_.pid() > 0) {
        EXPECT_TRUE(vaultd_.running()) << file(kVaultdOutput);
    }
    // Stopped before modemd is killed, because a running dispatchd starts a new modemd in place of
    // a dead one.
    dispatchd_.stop();
    // dispatchd leaves its children running when it ends, as on a unit.
    quillon::signal_processes_named("modemd", SIGKILL);
    quillon::signal_processes_named("courier", SIGKILL);
    vaultd_.stop();
    simulator_.stop();
    inbox_.reset();
}

void GatewayUnit::start_unit(bool with_vaultd)
{
    // Written before dispatchd starts; the SIM number matches the simulator's own number, so the
    // start-up message returns to this modem.
    ASSERT_TRUE(quillon::write_file("/var/config/mdm0_initstrings", std::string("status=enable\nsim_number=") +
                                                                        kOwnNumber + "\nsignal_strength_cmd=AT+CSQ\n"));
    ASSERT_TRUE(simulator_.start(MODEMSIM_PROGRAM, kDevice, kControl, {"--own-number", kOwnNumber}));
    if (with_vaultd) {
        ASSERT_TRUE(vaultd_.start({"/bin/vaultd"}, kVaultdOutput));
        // Its last socket: what dispatchd hands on before the inbox is bound is lost.
        ASSERT_TRUE(unit_test::wait_for_path("/var/run/SQL_RECVAPI")) << file(kVaultdOutput);
        ASSERT_TRUE(unit_test::wait_for_path(kInboxHandOff)) << file(kVaultdOutput);
    } else {
        // Bound before dispatchd starts, so that the first hand-off finds a listener.
        inbox_ = std::make_unique<unit_test::UnixListener>(kInboxHandOff);
        ASSERT_TRUE(inbox_->valid());
    }
    ASSERT_TRUE(dispatchd_.start({"/bin/dispatchd"}, dispatchd_output_));
    ASSERT_TRUE(unit_test::wait_for_admin_port()) << diagnostics();
    ASSERT_TRUE(unit_test::wait_until([] { return !lines_of(kDateCalls).empty(); }, kModemUpSeconds))
        << "the time-settings message did not set the clock\n"
        << diagnostics();
}

std::string GatewayUnit::admin(const std::string& command)
{
    const auto reply = admin_client_.request(command, 30);
    return reply ? *reply : "<no reply>";
}

std::string GatewayUnit::send_request(const std::string& path, const std::string& text, bool api)
{
    if (!quillon::write_file(path, text))
        return "<request file not written>";
    return admin(std::string(api ? "send-sms api " : "send-sms ") + path);
}

std::vector<modemsim::NetworkMessage> GatewayUnit::network_since(std::size_t from) const
{
    const auto all = sim_.sent();
    // Without this check a `from` beyond the end would form an invalid range.
    if (from >= all.size())
        return {};
    return {all.begin() + static_cast<long>(from), all.end()};
}

std::size_t GatewayUnit::network_count() const
{
    const std::string count = sim_.status_value("sent");
    return count.empty() ? 0 : std::stoul(count);
}

bool GatewayUnit::wait_for_network(std::size_t count, double timeout) const
{
    // More messages than asked for also end the wait, so exact tests compare network_since as
    // well.
    return unit_test::wait_until([&] { return network_count() >= count; }, timeout);
}

std::optional<HandOff> GatewayUnit::next_hand_off(double timeout)
{
    if (!inbox_)
        return std::nullopt;
    const auto header = inbox_->receive(timeout);
    // The header is two big-endian 32-bit numbers, type then value; any other size counts as no
    // hand-off.
    if (!header || header->size() != 8)
        return std::nullopt;
    HandOff hand_off;
    hand_off.type = quillon::get_be32(header->data());
    hand_off.value = quillon::get_be32(header->data() + 4);
    if (hand_off.type == 1) {
        // The record gets a fresh timeout, so a call can last up to twice `timeout`.
        const auto record = inbox_->receive(timeout);
        if (!record)
            return std::nullopt;
        hand_off.record = *record;
        // As the inbox service does: the receipt lets dispatchd forget it.
        inbox_->reply("/var/run/INBOXSQL_SMSTEMP", quillon::encode_inbox_receipt(quillon::inbox_record_key(*record)));
    }
    return hand_off;
}

std::string GatewayUnit::diagnostics() const
{
    std::string text = file(dispatchd_output_);
    if (text.size() > 6000)
        text = text.substr(text.size() - 6000);
    return text;
}

} // namespace end_to_end
