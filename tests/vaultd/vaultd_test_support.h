// Helpers shared by the inbox service's tests and benchmark: a clean unit,
// starting the daemon, its polling answers, reading the databases back, and
// building the records and headers the peers send.
#pragma once

#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

#include "programs.h"

namespace vaultd_test {

using Rows = std::vector<std::vector<std::string>>;

// A polling answer: (status, payload) pairs in the order they came.
using Payloads = std::vector<std::pair<int, std::string>>;

// Starts /bin/vaultd with its output appended to `output` and waits until its
// polling socket "/var/run/SQL_RECVAPI" is bound. False when it could not be
// started or did not bind in time.
bool start_vaultd(unit_test::Program& vaultd, const std::string& output);

// Sends `request` (with its NUL) to the polling socket and collects the
// answer from "/var/run/SQL_RECVAPI_TEMP" up to its last payload; what came
// before a missing or malformed datagram when the answer breaks off.
Payloads recvapi_poll(const std::string& request);

// Removes everything the inbox service keeps or hands over, so each test
// starts from a new unit's files.
void reset_inbox_files();

// Runs a query on a database file with a connection of its own; NULL
// values read as "NULL".
Rows query(const std::string& database, const std::string& sql);
void execute(const std::string& database, const std::string& sql);

// Stores one message as a received SMS of the zero-based modem.
void store(int modem, const std::string& number, const std::string& date, const std::string& time,
           const std::string& text, int enc_type = 0);

// Rows of the inbox table in insertion order, all seven columns.
Rows inbox_rows();

// An "SMSG" record as modemd builds it; modem 0 carries no modem byte.
std::string smsg_record(int modem, const std::string& number, const std::string& date, const std::string& time,
                        const std::string& text, const std::string& encoding = "0");

// The big-endian 8-byte header of two signed integers.
std::string header(int first, int second);

// Writes a key=value settings file.
void write_settings(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);

// The current local date as the modem writes it ("yy/mm/dd").
std::string today();

// Lines of the flash stand-in's call record.
std::vector<std::string> flash_calls();

// Reads a big-endian length-prefixed file into its records.
std::vector<std::string> length_prefixed_records(const std::string& data);

} // namespace vaultd_test
