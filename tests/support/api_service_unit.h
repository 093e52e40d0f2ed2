// The unit that the API service's scenarios talk to: modems 0 to 7
// disabled, the SMS user "ops" with password "secret", both send ports
// enabled (HTTP on 81, lines on 2040), the test holding the LD FIFO in the
// job dispatcher's place and listening on the outbox store's socket, then
// msgcore and the API service in front of it.
//
//   Scenario s;
//   ApiServiceUnit unit;
//   ASSERT_TRUE(boot_api_service_unit(s, unit));
//   std::string reply = api_http_get("/status?user=ops&password=secret&id=1");
//   auto job_line = s.read_line(unit.ld.get());
#pragma once

#include <string>

#include "common-quillon/unique_fd.h"
#include "tests/support/harness.h"

namespace smsgw::test {

inline constexpr const char* kApiHost = "127.0.0.1";
inline constexpr uint16_t kApiHttpPort = 81;
inline constexpr uint16_t kApiLinePort = 2040;

struct ApiServiceUnit {
  // What /var/config/api.conf holds at the start.
  std::string api_conf = "tcp-status=enable\ntcp-port=2040\napi-status=enable\napi-port=81\n";
  UniqueFd ld;  // the read end of the LD FIFO: msgcore's announcements of jobs
  Process* msgcore = nullptr;
  Process* api = nullptr;
};

// Writes the unit's files, starts msgcore and then the API service; true
// once msgcore answers the front end and the HTTP port accepts. A step that
// does not come up is reported as a test failure and gives false.
bool boot_api_service_unit(Scenario& s, ApiServiceUnit& unit);

// True when msgcore answers a front-end request within the timeout.
bool msgcore_answers(Scenario& s, Millis timeout = Millis(2000));

// A GET request for the path as a client sends it (the connection closed
// after the answer), and one exchange of it with the HTTP port.
std::string http_get_request(const std::string& path);
std::string api_http_get(const std::string& path);

}  // namespace smsgw::test
