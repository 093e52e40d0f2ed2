// inboxd: the inbox store daemon. Start-up as the unit needs it (counts
// file, database and its upgrade, old flat files, sockets, forwarding),
// then one request at a time until select() fails.
#include <string>

#include "inboxd/inbox_server.h"
#include "inboxd/inbox_store.h"
#include "common-quillon/daemon_arguments.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/parsing.h"

namespace {

const char* kUsage =
    "usage: inboxd\n"
    "Keeps received messages in /var/Inbox/Inbox.db and serves them on\n"
    "/var/run/INBOXSQL_SMS (msgcore), /var/run/INBOXSQL_HTML_CM (pages and\n"
    "configuration), /var/run/SQL_RECVAPI (receive API) and, while forwarding\n"
    "is on, /var/run/TEMP_UNIXSOCKETHTTP (forwarder). Paths lie below\n"
    "$SMSGW_ROOT when it is set.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  inboxd::ensure_counts_file();
  inboxd::InboxStore store(inboxd::default_store_settings(get_modem_count()));
  std::string error;
  if (!store.open(&error)) {
    smsgw::diagnostic("Can't open database: %s\n", error.c_str());
    return 1;
  }
  inboxd::InboxServer server(store);
  store.import_flat_files();
  // The counts file lives under /var/run, which a reboot empties; it shows
  // what the database holds from the start on, not zeros until the next
  // message.
  server.write_counts();
  if (!server.bind_sockets(&error)) {
    smsgw::diagnostic("inboxd: %s\n", error.c_str());
    return 1;
  }
  server.apply_forward_config();
  server.watch_spool();
  server.run();
  return 1;
}
