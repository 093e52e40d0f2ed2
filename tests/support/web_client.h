// The appliance's web server in a scenario, and a small HTTP client to talk
// to it as a browser does (one request per connection).
//
//   smsgw::test::Scenario s;
//   auto& boa = smsgw::test::start_web_server(s);      // boa + lighttpd, port 80
//   auto r = smsgw::test::http_get(80, "/home.html?3101");
//   auto p = smsgw::test::http_post(80, "/cgi-bin/formcgi", "userName=admin&...");
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/harness.h"

namespace smsgw::test {

// Writes /var/config/boa.conf with the port, starts boa (which runs
// lighttpd) bound to 127.0.0.1, and waits until the port accepts.
// Throws std::runtime_error when it does not come up.
Process& start_web_server(Scenario& s, int port = 80, Millis timeout = kWait);

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const;
};

// True once a TCP connection to 127.0.0.1:port succeeds.
bool wait_for_tcp_port(Scenario& s, int port, Millis timeout = kWait);

// One request over HTTP/1.0; nothing when no complete answer came.
std::optional<HttpResponse> http_request(int port, std::string_view raw_request,
                                         Millis timeout = kWait);
std::optional<HttpResponse> http_get(int port, std::string_view target, Millis timeout = kWait);
// A form post (application/x-www-form-urlencoded) with a correct length.
std::optional<HttpResponse> http_post(int port, std::string_view target, std::string_view body,
                                      Millis timeout = kWait);

}  // namespace smsgw::test
