// Hostile requests to the API service in front of msgcore: every field of a
// send, a status and a receive request holding metacharacters, NUL and line
// bytes, numbers out of range and paths; request lines that lie about their
// length, never end or climb with "..". After each table the service still
// takes a real send and answers its status, msgcore still answers, nothing
// ran and no file outside their places changed.
#include <gtest/gtest.h>

#include <cstdio>

#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/password_hash.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/units.h"

namespace {

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using smsgw::test::tcp_exchange;
using namespace smsgw::test::hostile;
namespace link = smsgw::link;

constexpr const char* kHost = "127.0.0.1";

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

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n";
}

class HostileApiService : public ::testing::Test {
 protected:
  Scenario s;
  smsgw::UniqueFd ld;
  HostileRun run{s, {"/var/run/", "/var/Jobs/", "/var/tmp/", "/var/config/sms_stats_file",
                     "/var/config/api_stat.st", "/tmp/file", "/tmp/api"}};

  void SetUp() override {
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               "status=disable\n"));
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    auto hash = smsgw::hash_password("secret");
    ASSERT_TRUE(hash);
    ASSERT_TRUE(s.write_file("/var/config/user-sms", "ops^|^" + *hash + "^|^1\n"));
    ASSERT_TRUE(s.write_file("/var/config/api.conf",
                             "tcp-status=enable\ntcp-port=2040\napi-status=enable\napi-port=81\n"));
    ASSERT_TRUE(s.make_fifo(link::kLdFifoPath));
    ld = s.open_fifo_reader(link::kLdFifoPath);
    ASSERT_TRUE(ld);
    (void)s.unix_listen("/var/run/SQL_SMS");
    run.watch(s.start("msgcore"));
    ASSERT_TRUE(s.wait_until([&] { return msgcore_answers(); }));
    run.watch(s.start("apiservice"));
    ASSERT_TRUE(s.wait_until([&] { return smsgw::test::tcp_accepts(kHost, 81); }));
    run.probe("msgcore", [&] { return msgcore_answers(); });
    run.probe("a real send and its status", [&] {
      std::string reply = http("/send?user=ops&password=secret&to=5550&text=real");
      size_t ok = reply.find("\r\n\r\nOK ");
      if (ok == std::string::npos) return false;
      std::string id = reply.substr(ok + 7, reply.find("\r\n", ok + 7) - ok - 7);
      return http("/status?user=ops&password=secret&id=" + id).find("\r\n\r\nOK ") !=
             std::string::npos;
    });
  }

  bool msgcore_answers() {
    return s.udp_request(link::kFrontendPort,
                         std::vector<std::string>{link::build_length_header(26),
                                                  "get-sms total-entries groups^|^"},
                         Millis(2000))
        .has_value();
  }

  std::string http(const std::string& path) {
    return tcp_exchange(kHost, 81, get(path)).value_or("<no connection>");
  }
};

TEST_F(HostileApiService, FieldsOfEveryRequest) {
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
      for (char c : std::string(t)) r += c == 'V' ? url_encoded(v) : std::string(1, c);
      requests.push_back(r);
    }
  run.table("HTTP fields", requests, [&](const std::string& path) {
    (void)tcp_exchange(kHost, 81, get(path), Millis(3000));
  });
  run.table("line fields", requests, [&](const std::string& path) {
    (void)tcp_exchange(kHost, 2040, path + "\r\n", Millis(3000));
  });
}

TEST_F(HostileApiService, RequestShapes) {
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
  run.table("line request shapes", raw, [&](const std::string& r) {
    (void)tcp_exchange(kHost, 2040, r, Millis(3000));
  });
}

}  // namespace
