// log_line: writes one line to the system log as the programs of the
// appliance do, through the same sink and activity-log writers, so that
// the logger's filing can be shown and checked from a shell.
//
//   log_line IDENTITY sentlog|recvlog|faillog NUMBER TEXT   activity line
//   log_line IDENTITY livelog SEND|RECV TEXT                live dialogue line
//   log_line IDENTITY TAG TEXT                              "TAG: TEXT"
//
// The facility is the one the programs use for the identity: USER for
// "recvapi", LOCAL0 for every other.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common-quillon/activity_log.h"
#include "common-quillon/syslog_sink.h"

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: log_line IDENTITY sentlog|recvlog|faillog NUMBER TEXT\n"
      "       log_line IDENTITY livelog SEND|RECV TEXT\n"
      "       log_line IDENTITY TAG TEXT\n"
      "Writes one line to the system log ($SMSGW_ROOT/dev/log when SMSGW_ROOT is set).\n",
      out);
}

// The action that each writer of an activity line puts in it.
const char* action_of(const std::string& tag) {
  if (tag == "sentlog") return "SENT TO";
  if (tag == "recvlog") return "RECV FROM";
  if (tag == "faillog") return "FAILED TO";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc < 4) {
    usage(stderr);
    return 2;
  }
  std::string identity = argv[1];
  std::string tag = argv[2];
  bool two_fields = action_of(tag) || tag == "livelog";
  if (two_fields ? argc != 5 : argc != 4) {
    usage(stderr);
    return 2;
  }
  smsgw::log_open(identity, identity == "recvapi" ? LOG_USER : LOG_LOCAL0);
  if (const char* action = action_of(tag)) {
    std::string text = argv[4];
    activity_log(argv[3], action, tag.c_str(), text.data());
  } else if (tag == "livelog") {
    live_log(argv[4], argv[3]);
  } else {
    smsgw::log_write(LOG_INFO, tag + ": " + argv[3]);
  }
  smsgw::log_close();
  return 0;
}
