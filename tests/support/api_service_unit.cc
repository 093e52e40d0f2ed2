// Booting the API service's unit.
#include "tests/support/api_service_unit.h"

#include <gtest/gtest.h>

#include <vector>

#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/password_hash.h"
#include "tests/support/units.h"

namespace smsgw::test {

namespace {

// Brings up msgcore and the API service for a scenario and talks to the service over HTTP. The
// boot goes in a fixed order: settings files, the job FIFO and the outbox socket held by the test,
// msgcore, then the API service. Each program is polled until it answers before the next step, and
// a failed step is recorded as a test failure and ends the boot.
bool write_unit_files(Scenario& s, const std::string& api_conf) {
  bool written = s.write_file("/var/run/model-no", "MX-4GSM\n");
  // The write stands before "&& written", so every modem's file is attempted even after a failure,
  // and one failure keeps the result false.
  for (int i = 0; i < 8; ++i)
    written = s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                           "status=disable\n") && written;
  auto hash = smsgw::hash_password("secret");
  return written && hash &&
         s.write_file("/var/config/user-sms", "ops^|^" + *hash + "^|^1\n") &&
         s.write_file("/var/config/api.conf", api_conf);
}

}  // namespace

bool msgcore_answers(Scenario& s, Millis timeout) {
  return s.udp_request(link::kFrontendPort,
                       std::vector<std::string>{link::build_length_header(26),
                                                "get-sms total-entries groups^|^"},
                       timeout)
      .has_value();
}

bool boot_api_service_unit(Scenario& s, ApiServiceUnit& unit) {
  if (!write_unit_files(s, unit.api_conf)) {
    ADD_FAILURE() << "the unit's model, modem, user and API settings could not be written";
    return false;
  }
  // The read end is held before msgcore starts, because opening a FIFO for writing without a
  // reader blocks or fails. If the FIFO cannot be made, the descriptor stays unset and the check
  // below reports both cases.
  if (s.make_fifo(link::kLdFifoPath)) unit.ld = s.open_fifo_reader(link::kLdFifoPath);
  if (!unit.ld) {
    ADD_FAILURE() << "the LD FIFO could not be made and held";
    return false;
  }
  (void)s.unix_listen("/var/run/SQL_SMS");
  unit.msgcore = &s.start("msgcore");
  // Each try waits at most 200 ms, so a request sent before msgcore listens is soon repeated.
  if (!s.wait_until([&] { return msgcore_answers(s, Millis(200)); })) {
    ADD_FAILURE() << "msgcore never answered the front end\n" << unit.msgcore->stderr_text();
    return false;
  }
  unit.api = &s.start("apiservice");
  if (!s.wait_until([&] { return tcp_accepts(kApiHost, kApiHttpPort); })) {
    ADD_FAILURE() << "the API service's HTTP port never accepted\n" << unit.api->stderr_text();
    return false;
  }
  return true;
}

std::string http_get_request(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n";
}

std::string api_http_get(const std::string& path) {
  // A failed exchange gives this marker text, so it cannot be mistaken for an empty reply.
  return tcp_exchange(kApiHost, kApiHttpPort, http_get_request(path)).value_or("<no connection>");
}

}  // namespace smsgw::test
