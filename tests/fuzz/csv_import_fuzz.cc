// Fuzz target: the CSV import: the column layout file, then every line of
// an upload read and checked against it. The first line of the input is
// the layout.
#include <cstdint>
#include <string_view>

#include "msgcore/csv.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t end = bytes.find('\n');
  auto layout = msgcore::parse_csv_layout(bytes.substr(0, end));
  if (!layout || end == std::string_view::npos) return 0;
  bytes.remove_prefix(end + 1);
  while (!bytes.empty()) {
    end = bytes.find('\n');
    std::string_view line = bytes.substr(0, std::min(end, msgcore::kCsvLineLimit));
    msgcore::CsvFields fields = msgcore::read_csv_line(line, *layout);
    FUZZ_CHECK(fields.first_name.size() <= 49 && fields.last_name.size() <= 49 &&
               fields.phone.size() <= 49 && fields.description.size() <= 199);
    (void)msgcore::check_csv_line(fields);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return 0;
}
