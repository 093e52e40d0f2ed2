// CSV import and export of the address book.
#include "msgcore/csv.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "msgcore/files.h"
#include "common-quillon/process_runner.h"

namespace msgcore {

namespace {

// Moves address book entries between the book and CSV files. An import turns the layout file into
// column numbers, cuts the upload into lines, and reads and checks each non-empty line before the
// first entry is added, so a bad line leaves the book untouched. Such a line also leaves an error
// marker file and empties the upload. An export renders the book in its own order, writes the file
// and its companions, and then runs the packing program.
constexpr size_t kNameBuffer = 49;
constexpr size_t kDescriptionBuffer = 199;

// Returns lines without their "\n" or "\r\n". A line longer than kCsvLineLimit is cut there and
// its rest comes back as a further line, which is why the loop advances by the length taken and
// not to the newline.
std::vector<std::string> csv_lines(std::string_view bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
    size_t len = std::min(end - at, kCsvLineLimit);
    std::string line(bytes.substr(at, len));
    at += len;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
  }
  return out;
}

std::string blank_out(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '"') c = ' ';
  return text;
}

bool has_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// Each of the four lines must begin, after optional blanks, with a positive number; what follows
// the digits is ignored, so "3;" reads as 3. A missing line or a 0 refuses the whole layout.
std::optional<CsvLayout> parse_csv_layout(std::string_view bytes) {
  int values[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int& v : values) {
    if (at >= bytes.size()) return std::nullopt;
    size_t nl = bytes.find('\n', at);
    std::string_view line = bytes.substr(at, nl == std::string_view::npos ? bytes.npos : nl - at);
    at = nl == std::string_view::npos ? bytes.size() : nl + 1;
    int n = 0;
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
    // Stopping once n reaches 10000 keeps the multiplication far from int overflow: "123456" reads
    // as 12345.
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 10000; ++i)
      n = n * 10 + (line[i] - '0');
    if (n <= 0) return std::nullopt;
    v = n;
  }
  return CsvLayout{values[0], values[1], values[2], values[3]};
}

CsvFields read_csv_line(std::string_view line, const CsvLayout& layout) {
  CsvFields out;
  int last = std::max({layout.first_name, layout.last_name, layout.phone, layout.description});
  size_t at = 0;
  // at is the start of the next column, and line.size() + 1 means that none is left. After a
  // trailing comma at equals line.size(), which still yields one empty column.
  for (int column = 1; column <= last && at <= line.size(); ++column) {
    std::string value;
    if (at < line.size() && line[at] == '"') {
      size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) close = line.size();
      value = line.substr(at + 1, close - at - 1);
      // The search starts at the closing quote, so commas inside the quotes do not count and text
      // between quote and comma is dropped: "a,b"x,c gives a,b and then c.
      size_t comma = line.find(',', close);
      at = comma == std::string_view::npos ? line.size() + 1 : comma + 1;
    } else {
      size_t comma = line.find(',', at);
      value = line.substr(at, comma == std::string_view::npos ? line.npos : comma - at);
      at = comma == std::string_view::npos ? line.size() + 1 : comma + 1;
    }
    if (column == layout.first_name) out.first_name = value.substr(0, kNameBuffer);
    if (column == layout.last_name) out.last_name = value.substr(0, kNameBuffer);
    if (column == layout.phone) out.phone = value.substr(0, kNameBuffer);
    if (column == layout.description) out.description = value.substr(0, kDescriptionBuffer);
  }
  return out;
}

CsvLineCheck check_csv_line(const CsvFields& f) {
  // Must come first: the next check reads the first character of both fields.
  if (f.first_name.empty() || f.phone.empty()) return CsvLineCheck::empty_field;
  if (f.first_name[0] == ' ' || f.phone[0] == ' ') return CsvLineCheck::leading_space;
  for (const std::string* text : {&f.first_name, &f.last_name, &f.phone, &f.description})
    if (text->find("^|^") != std::string::npos) return CsvLineCheck::separator;
  return CsvLineCheck::ok;
}

CsvImportResult import_csv(AddressBook& book) {
  CsvImportResult result;
  auto layout_bytes = read_whole_file(kCsvLayoutPath);
  if (!layout_bytes) return result;
  auto layout = parse_csv_layout(*layout_bytes);
  if (!layout) return result;
  std::vector<CsvFields> rows;
  // An unreadable upload counts as empty text: no rows, and the import still ends with imported
  // set.
  for (const std::string& line : csv_lines(read_whole_file(kCsvUploadPath).value_or(""))) {
    if (line.empty()) continue;
    CsvFields fields = read_csv_line(line, *layout);
    CsvLineCheck check = check_csv_line(fields);
    if (check != CsvLineCheck::ok) {
      (void)write_file_atomically(check == CsvLineCheck::leading_space ? kCsvLeadingSpaceErrorPath
                                                                       : kCsvEmptyErrorPath,
                                  "");
      (void)write_file_atomically(kCsvUploadPath, "");
      return result;
    }
    rows.push_back(std::move(fields));
  }
  for (CsvFields& f : rows) {
    if (!has_digit(f.phone)) continue;
    std::string name = blank_out(f.first_name + " " + f.last_name).substr(0, kMaxNameLength);
    if (book.add(name, blank_out(f.phone), blank_out(f.description)).entry) ++result.added;
  }
  result.imported = true;
  return result;
}

std::string render_csv_export(const AddressBook& book) {
  std::string out = "Firstname,Lastname,Description,Phone-Number\r\n";
  for (const Entry* e : book.ordered()) {
    // The book keeps one name, so its first blank divides it again: "Ann Mary Lee" gives "Ann" and
    // "Mary Lee". Without a blank the whole name becomes the first name.
    size_t blank = e->name.find(' ');
    std::string_view first = e->name.substr(0, blank);
    std::string_view last = blank == std::string_view::npos ? "" : e->name.substr(blank + 1);
    std::string description(e->description);
    for (char& c : description)
      if (c == '\r' || c == '\n') c = ' ';
    out.append(first).append(",").append(last).append(",").append(description).append(",");
    out.append(e->number).append("\r\n");
  }
  return out;
}

bool export_csv(const AddressBook& book) {
  // The current timeout has to be copied aside before the next write replaces it with 3600.
  if (auto timeout = read_first_line(kHttpTimeoutPath))
    (void)write_file_atomically(kTmpHttpTimeoutPath, timeout->substr(0, 127));
  (void)write_file_atomically(kHttpTimeoutPath, "3600");
  (void)write_file_atomically(kCsvExportLocationPath, std::string(kCsvExportPath) + "\n");
  bool written = write_file_atomically(kCsvExportPath, render_csv_export(book));
  (void)smsgw::run_program({kCreateAddressBookTar});
  return written;
}

}  // namespace msgcore
