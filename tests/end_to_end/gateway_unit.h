// A whole gateway in the unit for end-to-end tests: the modem simulator on
// /dev/ttyS0, dispatchd started as on a unit (it starts the real modemd),
// and either vaultd or the test itself on the inbox hand-off socket. The
// simulator has its own number, which is also the SIM number of the modem's
// settings, so the time-settings message of start-up comes back as an SMS.
// The unit's services (outbox store, configuration service) come from the
// sandbox (--services).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin_client.h"
#include "datagrams.h"
#include "modemsim_client.h"
#include "programs.h"
#include "unit_files.h"

namespace end_to_end {

inline constexpr const char* kOwnNumber = "+15550009999";
inline constexpr const char* kDevice = "/dev/ttyS0";
inline constexpr const char* kControl = "/var/run/modemsim.ctl";
inline constexpr const char* kDispatchdOutput = "/var/log/dispatchd.stderr";
inline constexpr const char* kVaultdOutput = "/var/log/vaultd.stderr";
inline constexpr const char* kModemSocket = "/var/run/UNIXSOCKET";
inline constexpr const char* kInboxHandOff = "/var/run/INBOXSQL_SMS";
inline constexpr const char* kDateCalls = "/var/run/unit-date-calls";
inline constexpr const char* kLoopBackText = "TIMESETTINGS_LOOP_BACK_MSG";
// Real seconds for the modem to come up: a reset and the initialisation
// take half a minute of system time, and a sanitizer build is slow.
inline constexpr double kModemUpSeconds = 90;
// Real seconds for the SMS of one job to reach the network.
inline constexpr double kJobSeconds = 60;

// One hand-off from dispatchd to the inbox: the control header's type and
// value, and for type 1 the record datagram that follows it.
struct HandOff {
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    std::string record;
};

// The file's content, or "<missing>".
std::string file(const std::string& path);

// The lines of a file without their line feeds.
std::vector<std::string> lines_of(const std::string& path);

// The date stand-in's argument for the clock set from a message of
// `date` ("yy/MM/dd") and `time` ("hh:mm:ss"): "MMDDhhmmYYYY.ss".
std::string clock_setting(const std::string& date, const std::string& time);

// An SMS for the simulator to deliver or store: sender, time stamp
// ("yy/MM/dd,hh:mm:ss+zz") and text.
modemsim::SmsToModem incoming(const std::string& from, const std::string& date, const std::string& text);

// The "^|^"-terminated fields of a record (the text after the last one is dropped).
std::vector<std::string> fields_of(const std::string& record);

class GatewayUnit : public unit_test::UnitFixture {
protected:
    void TearDown() override;

    // Starts the simulator, vaultd (or the test's listener on the hand-off
    // socket) and dispatchd, and waits until the modem is up and its
    // time-settings message has come back and set the clock.
    void start_unit(bool with_vaultd);

    // An administration command on port 20205 and its reply ("<no reply>").
    std::string admin(const std::string& command);

    // Writes the request file at `path` and sends "send-sms" (or "send-sms
    // api") with the path; dispatchd's reply ("<no reply>").
    std::string send_request(const std::string& path, const std::string& text, bool api = false);

    // Every message the network received after the first `from`.
    std::vector<modemsim::NetworkMessage> network_since(std::size_t from) const;
    std::size_t network_count() const;
    // Waits until the network has received `count` messages in all.
    bool wait_for_network(std::size_t count, double timeout = kJobSeconds) const;

    // The next hand-off the test received in vaultd's place.
    std::optional<HandOff> next_hand_off(double timeout = 20);

    // The end of dispatchd's (and modemd's) error stream, for failure messages.
    std::string diagnostics() const;

    // Where dispatchd's (and so modemd's) error stream goes.
    std::string dispatchd_output_ = kDispatchdOutput;

    modemsim::Simulator simulator_;
    modemsim::Client sim_{kControl};
    unit_test::Program dispatchd_;
    unit_test::Program vaultd_;
    std::unique_ptr<unit_test::UnixListener> inbox_;
    unit_test::AdminClient admin_client_;
};

} // namespace end_to_end
