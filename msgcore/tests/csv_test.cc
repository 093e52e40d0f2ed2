// CSV line reading, checks and the export format.
#include "csv.h"

#include <gtest/gtest.h>

namespace msgcore {
namespace {

TEST(Csv, ReadsConfiguredColumnsWithQuotes) {
  CsvLayout layout{2, 1, 3, 4};
  CsvFields f = read_csv_line("Smith,John,555,friend", layout);
  EXPECT_EQ(f.first_name, "John");
  EXPECT_EQ(f.last_name, "Smith");
  EXPECT_EQ(f.phone, "555");
  EXPECT_EQ(f.description, "friend");
  f = read_csv_line("John,Smith,555,\"a, b\",ignored", CsvLayout{1, 2, 3, 4});
  EXPECT_EQ(f.description, "a, b");
  f = read_csv_line(std::string(60, 'n') + ",,1," + std::string(300, 'd'), CsvLayout{1, 2, 3, 4});
  EXPECT_EQ(f.first_name.size(), 49u);
  EXPECT_EQ(f.description.size(), 199u);
}

TEST(Csv, LineChecksAndLayoutParsing) {
  EXPECT_EQ(check_csv_line({"A", "", "1", ""}), CsvLineCheck::ok);
  EXPECT_EQ(check_csv_line({"", "", "1", ""}), CsvLineCheck::empty_field);
  EXPECT_EQ(check_csv_line({"A", "", "", ""}), CsvLineCheck::empty_field);
  EXPECT_EQ(check_csv_line({" A", "", "1", ""}), CsvLineCheck::leading_space);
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
  EXPECT_EQ(render_csv_export(book),
            "Firstname,Lastname,Description,Phone-Number\r\n"
            "Cher,,singer,1\r\n"
            "John,Smith Jr,a  b,2\r\n");
}

}  // namespace
}  // namespace msgcore
