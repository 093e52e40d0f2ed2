// mail_script EVENT [VALUE...]: the appliance's notification script. Runs
// /bin/mailer with the same arguments when /var/config/email_notify holds
// "EVENT=1", and otherwise ends quietly. The mailer is started directly,
// without a shell, so that values typed by users stay plain arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cm/cli_common_api.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: mail_script EVENT [VALUE...]\n"
      "Runs /bin/mailer EVENT VALUE... when /var/config/email_notify holds EVENT=1.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !*argv[1]) {
    usage(stderr);
    return 1;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    usage(stdout);
    return 0;
  }
  std::string wanted;
  if (!cli_read_key_value("/var/config/email_notify", argv[1], wanted) || wanted != "1")
    return 0;

  std::string mailer = smsgw::root_path("/bin/mailer");
  std::vector<char*> args;
  args.push_back(const_cast<char*>("mailer"));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(mailer.c_str(), args.data());
  smsgw::diagnostic("mail_script: cannot run %s: %s\n", mailer.c_str(), std::strerror(errno));
  return 1;
}
