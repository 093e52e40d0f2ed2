// Hostile requests to the API service in front of msgcore: every field of a
// send, a status and a receive request holding metacharacters, NUL and line
// bytes, numbers out of range and paths; request lines that lie about their
// length, never end or climb with "..". After each table the service still
// takes a real send and answers its status, msgcore still answers, nothing
// ran and no file outside their places changed.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/api_service_unit.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/units.h"

namespace {

using namespace std::string_literals;
using namespace smsgw::test;
using namespace smsgw::test::hostile;

// Feeds tables of malformed and hostile requests to the API service through a HostileRun, which is
// given the processes to watch and the probes before a test starts. Each test builds a list of
// strings and hands it to run.table twice, once for port 81 and once for port 2040, so both
// entrances see the same input.
constexpr const char* kHost = kApiHost;

// Encodes every byte isalnum rejects, so that a '&', a space or a NUL in a value stays inside its
// field: "a b&" becomes "a%20b%26". Reading bytes as unsigned char keeps isalnum defined above
// 0x7F and makes 0xFF print as "%FF".
std::string url_encoded(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

class HostileApiService : public ::testing::Test {
 protected:
  Scenario s;
  ApiServiceUnit unit;
  // Initialized from s, so it must stay declared after it.
  HostileRun run{s, {"/var/run/", "/var/Jobs/", "/var/tmp/", "/var/config/sms_stats_file",
                     "/var/config/api_stat.st", "/tmp/file", "/tmp/api"}};

  void SetUp() override {
    ASSERT_TRUE(boot_api_service_unit(s, unit));
    run.watch(*unit.msgcore);
    run.watch(*unit.api);
    run.probe("msgcore", [&] { return msgcore_answers(s); });
    run.probe("a real send and its status", [&] {
      std::string reply = api_http_get("/send?user=ops&password=secret&to=5550&text=real");
      size_t ok = reply.find("\r\n\r\nOK ");
      if (ok == std::string::npos) return false;
      // The id starts 7 bytes past the match, the length of the blank line plus "OK ", and ends at
      // the next line end: "OK 12\r\n" gives "12". Without a line end the count is huge and substr
      // stops at the end of the reply.
      std::string id = reply.substr(ok + 7, reply.find("\r\n", ok + 7) - ok - 7);
      return api_http_get("/status?user=ops&password=secret&id=" + id).find("\r\n\r\nOK ") !=
             std::string::npos;
    });
  }
};

TEST_F(HostileApiService, FieldsOfEveryRequest) {
  // Each template has one capital V, the place of the hostile value, while the other fields stay
  // ordinary. A V anywhere else in a template would be replaced too.
  const char* const templates[] = {
      "/send?user=V&password=secret&to=5551&text=hi",
      "/send?user=ops&password=V&to=5551&text=hi",
      "/send?user=ops&password=secret&to=V&text=hi",
      "/send?user=ops&password=secret&to=5551&text=V",
      "/send?user=ops&password=secret&to=5551&text=hi&priority=V",
      "/send?user=ops&password=secret&to=5551&text=hi&modem=V",
      "/send?user=ops&password=secret&to=5551&text=hi&enc=V",
      "/send?user=ops&password=secret&to=5551&text=hi&cat=V",
      "/status?user=ops&password=secret&id=V",
      "/recv?user=ops&password=secret&from=V",
      "/V?user=ops&password=secret",
  };
  std::vector<std::string> values = field_values();
  for (std::string& p : climbing_paths("/tmp/")) values.push_back(p);
  std::vector<std::string> requests;
  for (const char* t : templates)
    for (const std::string& v : values) {
      std::string r;
      // Walks the template and not the result, so a V inside a value is left alone.
      for (char c : std::string(t)) r += c == 'V' ? url_encoded(v) : std::string(1, c);
      requests.push_back(r);
    }
  run.table("HTTP fields", requests, [&](const std::string& path) {
    (void)tcp_exchange(kHost, 81, http_get_request(path), Millis(3000));
  });
  run.table("line fields", requests, [&](const std::string& path) {
    (void)tcp_exchange(kHost, 2040, path + "\r\n", Millis(3000));
  });
}

TEST_F(HostileApiService, RequestShapes) {
  // Sent exactly as written. Entries with a NUL need the s suffix, because a plain literal would
  // be cut at its first NUL.
  std::vector<std::string> raw = {
      "", "\r\n", "\0\0\0\r\n\r\n"s, "GET\r\n\r\n",
      "GET " + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n",
      "GET /send?user=ops\0&password=secret&to=1&text=x HTTP/1.1\r\n\r\n"s,
      "GET /../../etc/passwd HTTP/1.1\r\n\r\n", "GET /send?user=ops&password=secret&to=1&text=x",
      "POST /send HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nuser=ops",
      "POST /send HTTP/1.1\r\nContent-Length: -5\r\n\r\nuser=ops&password=secret&to=1&text=x",
      "POST /send HTTP/1.1\r\nContent-Length: 3\r\n\r\nuser=ops&password=secret&to=1&text=x",
      "POST /send HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "GET /send?%=%&&&==&%zz=%zz HTTP/1.1\r\n\r\n",
  };
  run.table("HTTP request shapes", raw, [&](const std::string& r) {
    (void)tcp_exchange(kHost, 81, r, Millis(3000));
  });
  // No line end is added here, so the entries without one reach the line port as unfinished lines.
  run.table("line request shapes", raw, [&](const std::string& r) {
    (void)tcp_exchange(kHost, 2040, r, Millis(3000));
  });
}

}  // namespace
