// Address book import from and export to CSV files of the web interface.
//
// Import: /var/run/AddressBook.csv (lines of at most 1998 characters) with
// the column layout /var/run/csv_frmt.dat: four lines, the 1-based columns
// of first name, last name, phone number and description. A field that
// begins with a double quote runs to the closing quote and may hold commas.
// A line without first name or phone number aborts the import
// (/var/tmp/csv_empty_err, or /var/tmp/csv_lsp_err when one of them begins
// with a blank); so does a line with the field separator "^|^" of the
// stored book in one of its fields (/var/tmp/csv_empty_err): it would tear
// the saved line apart. Lines whose phone number has no digit are skipped.
//
// Export: /var/run/MX_Address_Book.csv, "\r\n" line ends, header
// "Firstname,Lastname,Description,Phone-Number", then one unquoted line per
// entry in index order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msgcore/address_book.h"

namespace msgcore {

inline constexpr const char* kCsvUploadPath = "/var/run/AddressBook.csv";
inline constexpr const char* kCsvLayoutPath = "/var/run/csv_frmt.dat";
inline constexpr const char* kCsvEmptyErrorPath = "/var/tmp/csv_empty_err";
inline constexpr const char* kCsvLeadingSpaceErrorPath = "/var/tmp/csv_lsp_err";
inline constexpr const char* kCsvExportPath = "/var/run/MX_Address_Book.csv";
inline constexpr const char* kCsvExportLocationPath = "/var/run/csv_export_file_location_file";
inline constexpr const char* kHttpTimeoutPath = "/var/config/httptimeout";
inline constexpr const char* kTmpHttpTimeoutPath = "/var/config/tmp_httptimeout";
inline constexpr const char* kCreateAddressBookTar = "/sbin/create_address_book_tar";
inline constexpr size_t kCsvLineLimit = 1998;

struct CsvLayout {
  int first_name = 0, last_name = 0, phone = 0, description = 0;  // 1-based
};
std::optional<CsvLayout> parse_csv_layout(std::string_view bytes);

struct CsvFields {
  std::string first_name, last_name, phone, description;
};
// The four configured columns of one line (without its line end), each cut
// to its buffer: 49 characters, the description 199.
CsvFields read_csv_line(std::string_view line, const CsvLayout& layout);

enum class CsvLineCheck { ok, empty_field, leading_space, separator };
CsvLineCheck check_csv_line(const CsvFields& fields);

// Counts of an import, for logs and tests.
struct CsvImportResult {
  bool imported = false;  // false: no layout, or aborted by a bad line
  int added = 0;
};
// Imports the upload into the book (files as above).
CsvImportResult import_csv(AddressBook& book);

std::string render_csv_export(const AddressBook& book);
// Writes the export and its companion files and runs the packing tool.
// False when the export file cannot be written.
bool export_csv(const AddressBook& book);

}  // namespace msgcore
