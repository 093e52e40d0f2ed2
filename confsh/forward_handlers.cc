// Handlers of the push of received SMS to a customer's server. Every
// change is written to the forwarder's files and announced on its socket.
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "confsh/notifications.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/time_scale.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

constexpr const char* kConf = "/var/config/http_server_conf";
constexpr const char* kConf1 = "/var/config/http_server_conf_1";

// Lets a running forwarder finish what it is doing before the protocol
// changes: up to three runs of the process check, one second apart; the
// check's grep always finds its own command line, so this is three seconds.
void pause_before_protocol_change() {
  for (int i = 0; i < 3; ++i) {
    if (smsgw::run_program({"sh", "-c", "ps -ax | grep forwarder"}) != 0) break;
    smsgw::scaled_sleep(smsgw::seconds(1));
  }
}

std::string set_authentication(const Words& w) {
  if (word(w, 4) != "enable") {
    notify_forwarder("authentication", "0");
    return write_kv(kConf1, "authentication", "0") ? kSuccess : kError;
  }
  const std::string& user = word(w, 5);
  const std::string& password = word(w, 6);
  if (!is_plain_value(user) || !is_plain_value(password)) return kError;
  notify_forwarder("authentication", "1");
  bool ok = write_kv(kConf1, "authentication", "1");
  if (user != "NULL" && !user.empty()) {
    ok = write_kv(kConf1, "username", user) && ok;
    notify_forwarder("username", user);
  } else {
    ok = write_kv(kConf1, "username", "") && ok;
  }
  // The page never shows the stored password, so a form saved without
  // typing one again ("NULL") keeps it.
  if (password != "NULL" && !password.empty()) {
    ok = write_kv(kConf1, "password", password) && ok;
    notify_forwarder("password", password);
  }
  return ok ? kSuccess : kError;
}

}  // namespace

std::string http_recv_api_host(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 4) {
    if (w[2] != "status") return kSuccess;
    if (!is_plain_value(w[3])) return kError;
    if (!write_kv(kConf, "status", w[3])) return kError;
    notify_forwarder("status", w[3]);
    return kSuccess;
  }
  if (verb_is(w, "get") && w.size() == 3 && w[2] == "status") return checked_if_enabled(read_kv(kConf, "status"));
  return kError;
}

std::string http_recv_api_host_port(Context&, const Words& w) {
  const bool known = word(w, 2) == "hostname" || word(w, 2) == "port";
  if (verb_is(w, "set") && w.size() == 4) {
    if (!known) return kSuccess;
    bool valid = w[2] == "port" ? is_port(w[3]) : is_host_name(w[3]);
    if (!valid) return kError;
    if (!write_kv(kConf1, w[2], w[3])) return kError;
    notify_forwarder(w[2], w[3]);
    return kSuccess;
  }
  if (verb_is(w, "get") && w.size() == 3 && known) return read_kv(kConf1, w[2]).value_or("");
  return kError;
}

std::string http_recv_api_info(Context&, const Words& w) {
  const std::string& item = word(w, 3);
  if (verb_is(w, "set")) {
    if (item == "default-page") {
      if (w.size() < 5 || !is_plain_value(w[4])) return kError;
      notify_forwarder("default_page", w[4]);
      return write_kv(kConf1, "default-page", w[4] == "]NULL[" ? "" : w[4]) ? kSuccess : kError;
    }
    if (item == "protocol") {
      if (w.size() < 5 || !is_plain_value(w[4])) return kError;
      pause_before_protocol_change();
      notify_forwarder("protocol", w[4]);
      return write_kv(kConf, "protocol", w[4]) ? kSuccess : kError;
    }
    if (item == "authentication") return set_authentication(w);
    return kSuccess;
  }
  if (!verb_is(w, "get")) return kError;
  if (item == "default-page") return read_kv(kConf1, "default-page").value_or("");
  if (item == "authentication" && w.size() == 4)
    return atoi_word(read_kv(kConf1, "authentication").value_or("0")) != 0 ? kChecked : "";
  if (item == "timeout") return read_kv(kConf, "timeout").value_or("");
  if (item == "protocol") return atoi_word(read_kv(kConf, "protocol").value_or("0")) != 0 ? "HTTP" : "TCP";
  if (word(w, 5) == "username") return read_kv(kConf1, "username").value_or("");
  if (word(w, 5) == "password") return "";
  return kError;
}

}  // namespace confsh
