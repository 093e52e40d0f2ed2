// The web side's parsers of outside input: a posted form body (decoding,
// its fields, the target check), the redirect document built from what it
// holds, a page request's query, the login notices and the session table.
//
// Input: the form body, then optionally a NUL and a page query.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/webserver/gate_rules.h"
#include "tests/fuzz/fuzz_check.h"
#include "web/form_decoding.h"
#include "web/form_handler.h"
#include "web/login_notices.h"
#include "web/redirect_page.h"
#include "web/session_table.h"

namespace {

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An escaped script string holds no quote, no "<" or ">", no line end, no
// byte above 0x7f, and every backslash starts \xHH or \n.
void check_escaped(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    FUZZ_CHECK(c != '\'' && c != '"' && c != '<' && c != '>' && c >= 0x20 && c < 0x7f);
    if (c == '\\') FUZZ_CHECK(i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'n'));
  }
}

void check_form(std::string_view body) {
  web::DecodedForm form = web::decode_form(body);
  if (!form.error.empty()) return;
  FUZZ_CHECK(form.pairs.size() <= web::kMaxFormPairs);
  std::string error;
  web::FormFields f = web::read_form_fields(form.pairs, error);
  if (!error.empty()) return;
  FUZZ_CHECK(f.target.size() <= web::kTargetMax && f.user_name.size() <= web::kShortFieldMax &&
             f.password.size() <= web::kShortFieldMax);
  for (const web::FormPair& p : form.pairs) {
    FUZZ_CHECK(p.name.find('\0') == std::string::npos && p.value.find('\0') == std::string::npos);
    check_escaped(web::js_string_escape(p.value));
  }
  // Whatever the values, each document has its scripts' quotes only.
  std::string text = form.pairs.empty() ? "" : form.pairs.back().value;
  std::string target = web::valid_target(f.target) ? f.target : "index.html";
  std::string page = web::redirect_page(target, text, f.ip_address, f.http_port, f.userid);
  size_t scripts = count(page, "<script>");
  FUZZ_CHECK(scripts >= 1 && scripts <= 2 && count(page, "</script>") == scripts);
  FUZZ_CHECK(count(page, "'") == 2 * scripts);
}

void check_query(std::string_view query) {
  auto request = webserver::parse_page_request("/home.html", query);
  if (!request) return;
  FUZZ_CHECK(request->parameters.size() <= webserver::kMaxPageParameters);
  for (const std::string& p : request->parameters)
    for (char c : p) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

void check_records(std::string_view bytes) {
  std::vector<web::SessInfo> table = web::parse_session_table(bytes);
  FUZZ_CHECK(table.size() == bytes.size() / web::kSessRecordSize);
  FUZZ_CHECK(web::parse_session_table(web::build_session_table(table)) == table);
  if (bytes.size() >= web::kFifoNoticeSize) {
    auto notice = web::parse_fifo_notice(bytes.substr(0, web::kFifoNoticeSize));
    if (notice) {
      auto again = web::parse_fifo_notice(web::build_fifo_notice(notice->id, notice->type));
      FUZZ_CHECK(again && again->id == notice->id && again->type == notice->type);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  check_form(input.substr(0, nul));
  if (nul != std::string_view::npos) check_query(input.substr(nul + 1));
  check_records(input);
  return 0;
}
