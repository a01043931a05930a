// The inbox: one SQLite table of every received SMS of all modems, the
// per-modem count file of the statistics page, the page-wise listing of the
// inbox page, and the backup of the inbox to flash.
//
// This unit owns the open inbox database and the last count, the single
// integer that every count query overwrites and the replies report.
#pragma once

#include <string>

#include "sqlite_db.h"

namespace vaultd {

// Restores the flash archive when one is waiting, opens (or creates) the
// inbox, upgrades a six-column table and imports the older flat-file inbox.
// False when the database cannot be opened; "Can't open database: ..." has
// then been printed and the caller ends with status 1.
bool inbox_open();
void inbox_close();

// The open inbox, for the polling queries on the same table.
quillon::Database& inbox_database();

// What became of a received SMS: stored, held already or never storable
// (all final), or not stored now (a database that cannot be written, for
// example a full disk): the sender must hand it over again later.
enum class StoreResult { stored, duplicate, refused, failed };

// Stores one received SMS of the zero-based modem `modem`: trims a large
// file, drops empty, over-long and duplicate texts, queues the message for
// non-polling delivery while that is on, and refreshes the count file.
StoreResult add_to_table(int modem, const std::string& number, const std::string& date, const std::string& time,
                  const std::string& text, int enc_type);

// Counts modem m's rows into the last count and writes rows s to s+9, newest
// first, into a new display result file. Returns the file's path; when there
// is no such row the file is not created.
std::string display_modem_inbox(int m, long long s);

// Deletes every row of modem m, refreshes its count slot and compacts.
void clear_modem_inbox(int m);

// The last count = rows of modem m, or of the whole table for kAllModems.
inline constexpr int kAllModems = 1000;
void count_modem_messages(int m);
int last_count();

// Counts modem m and writes the count into its slot of the count file.
void update_inbox_count_file(int m);

// Sizes at which storing a message trims the oldest rows.
inline constexpr long long kInboxTrimSize = 614400;
inline constexpr long long kInboxSecondTrimSize = 307200;

} // namespace vaultd
