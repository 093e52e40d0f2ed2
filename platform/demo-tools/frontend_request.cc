// frontend_request: sends one front-end request to msgcore on UDP 20205, as
// the web side does, and prints the reply. With --send it first writes a
// submitted job file under /tmp, as the send form does, and asks for it to
// be sent.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/root_path.h"
#include "common-quillon/link/submitted_job.h"

namespace {

const char* kUsage =
    "usage: frontend_request REQUEST\n"
    "       frontend_request --send USER MESSAGE NUMBER...\n"
    "Sends REQUEST (for example \"get-sms total-entries phone_book^|^\") to the\n"
    "SMS server on 127.0.0.1:20205 and prints its reply. --send writes a\n"
    "submitted job file for the numbers, as the web send form does, and sends\n"
    "\"send-sms <path>\". The paths are below $SMSGW_ROOT.\n";

// One request over the two-datagram framing; the reply, or nothing after
// the wait.
bool request(const std::string& text, std::string& reply) {
  auto framed = smsgw::link::build_request(text);
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (!framed || !fd ||
      !smsgw::udp_send_pair_to(fd.get(), smsgw::link::kFrontendPort, framed->header, framed->text))
    return false;
  if (!smsgw::wait_readable(fd.get(), smsgw::seconds(10))) return false;
  auto d = smsgw::receive_datagram(fd.get(), smsgw::link::kReplyReceiveSize);
  if (!d) return false;
  reply = smsgw::link::parse_reply(d->bytes);
  return true;
}

// Writes the submitted job file of a web send to any modem at priority 2
// and returns its appliance path.
std::string write_submitted_job(const std::string& user, const std::string& message,
                                char** numbers, int count) {
  smsgw::link::SubmittedJob job;
  job.user = user;
  job.message = message;
  for (int i = 0; i < count; ++i) job.numbers += std::string(numbers[i]) + "^|^";
  static unsigned serial = 0;
  std::string path = "/tmp/demo-send-" + std::to_string(::getpid()) + "-" +
                     std::to_string(serial++) + "-0-0-2";
  std::ofstream out(smsgw::root_path(path), std::ios::binary);
  out << smsgw::link::build_submitted_job(job);
  return out ? path : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string text = argv[1];
  if (text == "--send") {
    if (argc < 5) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    std::string path = write_submitted_job(argv[2], argv[3], argv + 4, argc - 4);
    if (path.empty()) {
      smsgw::diagnostic("frontend_request: cannot write the job file under %s/tmp\n",
                   smsgw::root_dir().c_str());
      return 1;
    }
    text = "send-sms " + path;
  }
  std::string reply;
  if (!request(text, reply)) {
    std::fputs("frontend_request: no reply from the SMS server on 127.0.0.1:20205\n", stderr);
    return 1;
  }
  std::printf("%s\n", reply.c_str());
  return 0;
}
