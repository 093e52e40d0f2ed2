// forwarder: pushes the received messages that inboxd hands over to the
// customer's HTTP or TCP server. Started by msgcore without arguments when
// forwarding is switched on; ended with SIGTERM when it is switched off.
#include <cstdio>

#include "common-quillon/appliance_files.h"
#include "common-quillon/daemon_arguments.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/link/forward_file.h"
#include "forwarder/forwarder.h"
#include "forwarder/settings.h"
#include "forwarder/signals.h"

namespace {

const char* kUsage =
    "usage: forwarder\n"
    "Pushes received messages to the server of /var/config/http_server_conf_1,\n"
    "by HTTP or TCP as /var/config/http_server_conf says. Takes settings on\n"
    "/var/run/UNIXSOCKETHTTP, asks inboxd for data on /var/run/TEMP_UNIXSOCKETHTTP\n"
    "and reads /var/run/inbox_sms_post_1. Logs to the system log as \"recvapi\".\n"
    "Paths lie below $SMSGW_ROOT when it is set. Ends on SIGTERM (exit status 1).\n";

// A missing file gives the defaults.
std::string file_text(const char* appliance_path) {
  auto text = smsgw::read_file(appliance_path);
  return text ? text.value() : std::string();
}

// The end that SIGTERM brings: the forward file goes, exit status 1.
int end_as_on_sigterm() {
  (void)smsgw::remove_file(smsgw::link::kForwardFilePath);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  forwarder::install_stop_handler();

  forwarder::Settings settings;
  forwarder::GeneralConfig general =
      forwarder::read_general_config(file_text(forwarder::kGeneralConfig));
  settings.post_interval = general.post_interval;
  settings.protocol = general.protocol;
  if (general.status && *general.status != "enable") return end_as_on_sigterm();
  settings.enabled = general.status.has_value();
  settings.server = forwarder::read_server_config(file_text(forwarder::kServerConfig));

  forwarder::Forwarder forwarder(std::move(settings));
  std::string error;
  if (!forwarder.bind_socket(&error)) {
    std::fputs(error.c_str(), stderr);
    return end_as_on_sigterm();
  }

  smsgw::log_open("recvapi", LOG_USER);
  forwarder.start();
  return forwarder.run();
}
