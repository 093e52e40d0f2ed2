// CSV line reading, checks and the export format.
#include "msgcore/csv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "msgcore/files.h"
#include "common-quillon/root_path.h"

namespace msgcore {
namespace {

// Runs the CSV reader, the line check and the export on literal text and, in the last test, an
// import on files below a temporary root. A layout gives each field the 1-based column it is read
// from, so one reader serves different column orders, and a separate check decides whether the
// parsed line may enter the book. The import test moves the process-wide root through SMSGW_ROOT
// and has to restore it at its end.
TEST(Csv, ReadsConfiguredColumnsWithQuotes) {
  CsvLayout layout{2, 1, 3, 4};
  CsvFields f = read_csv_line("Smith,John,555,friend", layout);
  EXPECT_EQ(f.first_name, "John");
  EXPECT_EQ(f.last_name, "Smith");
  EXPECT_EQ(f.phone, "555");
  EXPECT_EQ(f.description, "friend");
  f = read_csv_line("John,Smith,555,\"a, b\",ignored", CsvLayout{1, 2, 3, 4});
  EXPECT_EQ(f.description, "a, b");
  // Overlong fields are cut, not refused: 60 characters of first name leave 49, and 300 of
  // description leave 199.
  f = read_csv_line(std::string(60, 'n') + ",,1," + std::string(300, 'd'), CsvLayout{1, 2, 3, 4});
  EXPECT_EQ(f.first_name.size(), 49u);
  EXPECT_EQ(f.description.size(), 199u);
}

TEST(Csv, LineChecksAndLayoutParsing) {
  EXPECT_EQ(check_csv_line({"A", "", "1", ""}), CsvLineCheck::ok);
  EXPECT_EQ(check_csv_line({"", "", "1", ""}), CsvLineCheck::empty_field);
  // First name and phone must be filled; the first case shows that last name and description may
  // stay empty.
  EXPECT_EQ(check_csv_line({"A", "", "", ""}), CsvLineCheck::empty_field);
  EXPECT_EQ(check_csv_line({" A", "", "1", ""}), CsvLineCheck::leading_space);
  EXPECT_EQ(check_csv_line({"A^|^B", "", "1", ""}), CsvLineCheck::separator);
  EXPECT_EQ(check_csv_line({"A", "B", "1", "x^|^y"}), CsvLineCheck::separator);
  auto layout = parse_csv_layout("2\n1\n3\n4\n");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->first_name, 2);
  EXPECT_FALSE(parse_csv_layout("1\n2\n3\n"));
  EXPECT_FALSE(parse_csv_layout("1\nx\n3\n4\n"));
}

TEST(Csv, ExportSplitsNameAtFirstBlankAndFlattensDescriptions) {
  AddressBook book;
  book.add("Cher", "1", "singer");
  book.add("John Smith Jr", "2", "a\r\nb");
  // A name without a blank leaves Lastname empty. CR and LF become one blank each, so the
  // description comes out with two blanks between a and b.
  EXPECT_EQ(render_csv_export(book),
            "Firstname,Lastname,Description,Phone-Number\r\n"
            "Cher,,singer,1\r\n"
            "John,Smith Jr,a  b,2\r\n");
}

// A field holding the stored book's separator would corrupt the saved line:
// the import is refused as a whole, with the marker, and adds nothing.
TEST(Csv, ImportRefusesTheBookSeparatorWithTheMarker) {
  char pattern[] = "/tmp/msgcore-csv-XXXXXX";
  std::string root = ::mkdtemp(pattern);
  for (const char* d : {"/var/run", "/var/tmp"}) std::filesystem::create_directories(root + d);
  ::setenv("SMSGW_ROOT", root.c_str(), 1);
  smsgw::reload_root_for_tests();
  ASSERT_TRUE(write_file_atomically(kCsvLayoutPath, "1\n2\n3\n4\n"));
  ASSERT_TRUE(write_file_atomically(kCsvUploadPath, "Al,B,1,ok\nEve,C,2,a^|^7^|^b\n"));
  AddressBook book;
  EXPECT_FALSE(import_csv(book).imported);
  EXPECT_EQ(book.size(), 0);
  EXPECT_TRUE(file_exists(kCsvEmptyErrorPath));
  // A refused upload is emptied but stays in place; "?" would mean that the file is gone.
  EXPECT_EQ(read_whole_file(kCsvUploadPath).value_or("?"), "");
  std::filesystem::remove_all(root);
  ::unsetenv("SMSGW_ROOT");
  smsgw::reload_root_for_tests();
}

}  // namespace
}  // namespace msgcore
