// Fuzz target: the mailer's template file: its blocks, the placeholders
// filled from the arguments, and the subject and body composed from them.
// The input is the template file; the event and the arguments are fixed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/template_blocks.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = mailer::template_lines(bytes);
  for (const std::string& line : lines) FUZZ_CHECK(line.size() <= 255);
  const std::vector<std::string> args = {"first\r\nBcc: x@y", "%s", "third"};
  for (std::string_view event : {"Log_File_Full", "Invalid_Web_Login", ""}) {
    auto tmpl = mailer::find_template_block(lines, event);
    if (!tmpl) continue;
    size_t next = 0;
    if (auto subject = mailer::compose_subject(*tmpl, args, next)) {
      FUZZ_CHECK(subject->size() <= 99);
      FUZZ_CHECK(subject->find('\n') == std::string::npos &&
                 subject->find('\r') == std::string::npos);
    }
    std::string body = mailer::compose_body("Mon Dec 21 04:00:00 2026\n", *tmpl, args, next);
    FUZZ_CHECK(body.size() <= 999);
    FUZZ_CHECK(next <= args.size());
  }
  return 0;
}
