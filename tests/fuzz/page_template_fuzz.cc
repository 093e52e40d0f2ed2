// Fuzz target: pagegen's template engine over any template bytes, the list
// files it reads (record files, group listings, store listings), and the
// escaping every generated value passes through.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "web/pagegen/escape.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/sms_text.h"
#include "web/pagegen/template_engine.h"

namespace {

// Tags as "[tag]": what the engine hands out can be checked.
class Recorder : public pagegen::TagRunner {
 public:
  size_t tags = 0;
  void get_tag(std::string_view text, std::string& out) override { record(text, out); }
  void function_tag(std::string_view text, std::string& out) override { record(text, out); }

 private:
  void record(std::string_view text, std::string& out) {
    FUZZ_CHECK(text.size() <= pagegen::kTagLimit);
    FUZZ_CHECK(text.find('~') == std::string_view::npos);
    FUZZ_CHECK(text.starts_with("get ") || text.starts_with("webscript "));
    ++tags;
    out += "[]";
  }
};

bool html_safe(std::string_view s) { return s.find_first_of("<>\"'") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Recorder r;
  std::string out;
  pagegen::process_template(bytes, "MX-4GSM", " 1 ", r, out);
  // Without tags or model sections, a template is copied as it is.
  if (bytes.find('~') == std::string_view::npos && bytes.find("STARTTAG") == std::string_view::npos)
    FUZZ_CHECK(out == bytes && r.tags == 0);
  FUZZ_CHECK(out.size() <= bytes.size() + 2 * r.tags);

  pagegen::RecordList list = pagegen::parse_record_file(bytes);
  for (const auto& record : list.records)
    for (std::string_view f : record)
      FUZZ_CHECK(f.data() >= bytes.data() && f.data() + f.size() <= bytes.data() + bytes.size());
  FUZZ_CHECK(list.total >= -1);
  for (std::string_view name : pagegen::parse_group_listing(bytes).names) FUZZ_CHECK(name.size() <= 51);
  for (const auto& row : pagegen::parse_store_listing(bytes)) FUZZ_CHECK(!row.empty());

  FUZZ_CHECK(html_safe(pagegen::html(bytes)));
  std::string js = pagegen::js(bytes);
  FUZZ_CHECK(js.find_first_of("<>\"'\n\r/&") == std::string::npos);
  for (int code = 0; code <= 6; ++code) FUZZ_CHECK(html_safe(pagegen::display_stored_text(bytes, code)));
  FUZZ_CHECK(html_safe(pagegen::display_store_text(bytes, 2)));
  return 0;
}
