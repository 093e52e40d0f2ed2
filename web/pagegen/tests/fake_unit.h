// A unit for the page tests: a fresh root directory with the given files,
// the web root's templates copied in, and servers that answer from tables
// and record what they were asked.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/pagegen/servers.h"

namespace pagegen::test {

class FakeServers : public Servers {
 public:
  std::map<std::string, std::string> msgcore_replies;  // request -> reply
  std::map<std::string, std::string> confsh_replies;
  std::optional<std::string> inbox_reply, outbox_reply;
  std::vector<std::string> asked;  // every request, in order ("msgcore: ...")
  std::vector<int> refreshed;      // pids signalled

  std::string msgcore(std::string_view request) override;
  std::string confsh(std::string_view request) override;
  std::optional<std::string> store_display(Store store, std::string_view request) override;
  void refresh_driver(pid_t pid, int seconds) override;
  std::string send_request(std::string_view request, int session_id) override;
};

class FakeUnit {
 public:
  // A root with model-no, the session file of `user` and the templates.
  explicit FakeUnit(const std::string& model = "MX-4GSM", const std::string& user = "admin");
  ~FakeUnit();
  void write(const std::string& appliance_path, const std::string& bytes);
  std::string read(const std::string& appliance_path) const;
  bool exists(const std::string& appliance_path) const;
  // The page of template /var/xscale/<name> with the parameters.
  std::string page(const std::string& name, const std::vector<std::string>& params = {});
  FakeServers servers;
  std::filesystem::path root;
};

// An entry listing of the SMS server, as it writes /var/run/RESPONSE_FILE.
std::string entry_listing(const std::vector<std::vector<std::string>>& entries, int total);
// A store listing file of rows of values.
std::string store_listing(const std::vector<std::vector<std::string>>& rows);

// The tokens of a page, whitespace between them dropped and runs inside
// text folded to one blank: tags as written, texts trimmed.
std::vector<std::string> tokens(const std::string& html);

}  // namespace pagegen::test
