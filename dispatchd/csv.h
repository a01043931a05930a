// CSV import into the address book and the CSV export request.
//
// An upload is checked whole before anything is imported: a line without a
// first name or number, or with one that begins with a space, leaves an
// error marker for the upload page and imports nothing. The requests
// themselves ("CSVFILE", "CSVEXPORT") are declared in book_commands.h.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "unit_paths.h"

namespace dispatchd {

inline constexpr const char* kCsvEmptyErrorMarker = "/var/tmp/csv_empty_err";
inline constexpr const char* kCsvSpaceErrorMarker = "/var/tmp/csv_lsp_err";
using quillon::kCsvExportFile;
inline constexpr const char* kCsvExportLocationFile = "/var/run/csv_export_file_location_file";
using quillon::kHttpTimeoutFile;
using quillon::kSavedHttpTimeoutFile;
inline constexpr const char* kAddressBookTarProgram = "/sbin/create_address_book_tar";

inline constexpr std::size_t kCsvMaxLine = 1998;

// The fields of one line, in the order of the column map.
enum CsvField { kCsvFirstName, kCsvLastName, kCsvNumber, kCsvDescription };
using CsvColumns = std::array<int, 4>;   // 1-based column of each field, -1 for none
using CsvFields = std::array<std::string, 4>;

// The column map file: four decimal lines; false when it cannot be read.
// Missing lines count as -1.
bool csv_read_column_map(const std::string& path, CsvColumns& columns);

// Splits one line (without its line feed) into the mapped fields: commas
// outside double quotes end a column, a quoted column loses its quotes and a
// doubled quote inside it stands for one. Fields are cut to their limits.
CsvFields csv_split_line(std::string_view line, const CsvColumns& columns);

} // namespace dispatchd
