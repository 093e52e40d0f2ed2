// The fake unit of the page tests.
#include "web/pagegen/tests/fake_unit.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"
#include "web/pagegen/generate.h"

namespace pagegen::test {

namespace fs = std::filesystem;

// The request is recorded before the lookup, so one that no test prepared still shows up in asked.
// The lookup needs the exact bytes of the request; anything else is answered "ERROR".
std::string FakeServers::msgcore(std::string_view request) {
  asked.push_back("msgcore: " + std::string(request));
  auto it = msgcore_replies.find(std::string(request));
  return it == msgcore_replies.end() ? "ERROR" : it->second;
}

// Unlike msgcore, an unprepared request is answered with an empty string.
std::string FakeServers::confsh(std::string_view request) {
  asked.push_back("confsh: " + std::string(request));
  auto it = confsh_replies.find(std::string(request));
  return it == confsh_replies.end() ? "" : it->second;
}

// The reply depends on the store alone, not on the request. An unset optional is handed on as it
// is, which the inbox page shows as busy.
std::optional<std::string> FakeServers::store_display(Store store, std::string_view request) {
  asked.push_back(std::string(store == Store::inbox ? "inbox: " : "outbox: ") + std::string(request));
  return store == Store::inbox ? inbox_reply : outbox_reply;
}

void FakeServers::refresh_driver(pid_t pid, int) { refreshed.push_back(pid); }

std::string FakeServers::send_request(std::string_view request, int id) {
  asked.push_back("send " + std::to_string(id) + ": " + std::string(request));
  return "";
}

// The root and the time scale are set through the environment of the whole process, so the unit
// built last is the one in effect. A test with two units must finish the pages of the first before
// it builds the second.
FakeUnit::FakeUnit(const std::string& model, const std::string& user) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/pagegen-test-XXXXXX";
  root = ::mkdtemp(dir);
  ::setenv("SMSGW_ROOT", root.c_str(), 1);
  ::setenv("SMSGW_TIME_SCALE", "0.001", 1);
  ::unsetenv("QUERY_STRING");
  // The reloads come after the setenv calls so that they can pick up the new values.
  smsgw::reload_root_for_tests();
  smsgw::reload_time_scale_for_tests();
  for (const char* d : {"var/run", "var/config", "var/tmp", "var/log", "var/AddressBook", "var/xscale"})
    fs::create_directories(root / d);
  // The target directory already exists, so the contents of the web root land directly in
  // var/xscale.
  fs::copy(fs::path(PAGEGEN_WEB_ROOT), root / "var/xscale", fs::copy_options::recursive);
  write("/var/run/model-no", model + "\n");
  write("/var/run/tmp_ses_file", "RADDR=127.0.0.1\nusername=" + user + "\n");
  write("/var/run/user_id", "id=3101\n");
  write("/var/config/date_format", "dd/mm/yyyy\n");
}

FakeUnit::~FakeUnit() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root, ec);
  ::unsetenv("SMSGW_ROOT");
  smsgw::reload_root_for_tests();
}

void FakeUnit::write(const std::string& path, const std::string& bytes) {
  // The leading slash is dropped because joining an absolute path would replace the root and reach
  // the machine's own files.
  fs::path p = root / path.substr(1);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string FakeUnit::read(const std::string& path) const {
  std::ifstream in(root / path.substr(1), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FakeUnit::exists(const std::string& path) const { return fs::exists(root / path.substr(1)); }

std::string FakeUnit::page(const std::string& name, const std::vector<std::string>& params) {
  return generate_page("/var/xscale/" + name, params, &servers);
}

// Each record follows its length in decimal, which counts the separators too: {"a"} becomes
// 7^|^a^|^. The trailer is framed the same way, for a total of 25 as 18^|^MAX_ELEMENTS=25.
std::string entry_listing(const std::vector<std::vector<std::string>>& entries, int total) {
  std::string out;
  for (const auto& e : entries) {
    std::string record = "^|^";
    for (const auto& f : e) record += f + "^|^";
    out += std::to_string(record.size()) + record;
  }
  std::string trailer = "^|^MAX_ELEMENTS=" + std::to_string(total);
  return out + std::to_string(trailer.size()) + trailer;
}

// A row follows its length as four bytes in the machine's own byte order, and separators stand
// only between values: {"1", "555"} gives the number 7 and then 1^|^555. There is no trailer.
std::string store_listing(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& r : rows) {
    std::string row;
    for (size_t i = 0; i < r.size(); ++i) row += (i ? "^|^" : "") + r[i];
    int32_t n = static_cast<int32_t>(row.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    out += row;
  }
  return out;
}

std::vector<std::string> tokens(const std::string& html) {
  std::vector<std::string> out;
  std::string text;
  // Ends the text gathered so far. Text of nothing but whitespace gives no token, so indentation
  // between tags doesn't matter.
  auto flush = [&] {
    std::string folded;
    for (char c : text) {
      bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
      if (space) {
        if (!folded.empty() && folded.back() != ' ') folded += ' ';
      } else {
        folded += c;
      }
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    if (!folded.empty()) out.push_back(folded);
    text.clear();
  };
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      flush();
      size_t end = html.find('>', i);
      // A tag that is never closed takes the rest of the page; i then lies past the end and the
      // loop stops.
      if (end == std::string::npos) end = html.size() - 1;
      out.push_back(html.substr(i, end - i + 1));
      i = end + 1;
    } else {
      text += html[i++];
    }
  }
  flush();
  return out;
}

}  // namespace pagegen::test
