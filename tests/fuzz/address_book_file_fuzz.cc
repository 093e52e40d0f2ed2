// Fuzz target: the Address_Book file, the group names file and group
// number lists, as msgcore loads them.
#include <cstdint>
#include <string_view>

#include "msgcore/address_book_file.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)msgcore::parse_book_file(bytes);
  (void)msgcore::parse_group_numbers(bytes);
  (void)msgcore::parse_group_names(bytes);
  return 0;
}
