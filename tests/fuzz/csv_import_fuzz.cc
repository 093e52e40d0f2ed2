// Fuzz target: the CSV import: the column layout file, then every line of
// an upload read and checked against it. The input's first four lines are
// the layout file, the rest the upload.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "msgcore/csv.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t layout_end = 0;
  for (int line = 0; line < 4; ++line) {
    layout_end = bytes.find('\n', layout_end);
    if (layout_end == std::string_view::npos) return 0;
    ++layout_end;
  }
  auto layout = msgcore::parse_csv_layout(bytes.substr(0, layout_end));
  if (!layout) return 0;
  bytes.remove_prefix(layout_end);
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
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
