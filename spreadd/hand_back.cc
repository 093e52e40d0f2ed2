// Handing untaken numbers back to msgcore.
#include "spreadd/hand_back.h"

#include <poll.h>
#include <stdio.h>

#include <cerrno>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/submitted_job.h"
#include "common-quillon/root_path.h"

namespace spreadd {

namespace link = smsgw::link;

namespace {

constexpr int kMsgcoreWaitMs = 10000;

bool ask_msgcore(const std::string& text) {
  auto framed = link::build_request(text);
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (!framed || !fd || !smsgw::udp_send_to(fd.get(), link::kFrontendPort, framed->header) ||
      !smsgw::udp_send_to(fd.get(), link::kFrontendPort, framed->text))
    return false;
  pollfd p{fd.get(), POLLIN, 0};
  int n;
  while ((n = ::poll(&p, 1, kMsgcoreWaitMs)) < 0 && errno == EINTR) {
  }
  return n > 0 && smsgw::receive_datagram(fd.get(), link::kReplyReceiveSize).has_value();
}

}  // namespace

std::string hand_back_job_text(const HandBack& back) {
  link::SubmittedJob job;
  job.user = kHandBackUser;
  job.encoding = back.encoding;
  job.message = back.text;
  for (const auto& n : back.numbers) job.numbers.append(n).append(link::kListItemEnd);
  return link::build_submitted_job(job);
}

bool hand_back_to_master(const HandBack& back) {
  auto temp = smsgw::write_unique_file("/tmp/lbXXXXXX", hand_back_job_text(back));
  if (!temp) return false;
  std::string path = link::build_api_job_path(*temp, back.api_id, 0, back.priority);
  if (::rename(smsgw::root_path(*temp).c_str(), smsgw::root_path(path).c_str()) != 0) {
    (void)smsgw::remove_file(*temp);
    return false;
  }
  std::string request = std::string("send-sms ") + (back.api_id ? "api " : "") + path;
  if (ask_msgcore(request)) return true;
  // Without an answer: a file still there was never taken.
  if (::unlink(smsgw::root_path(path).c_str()) == 0) return false;
  return errno == ENOENT;
}

}  // namespace spreadd
