// The submitted job file and the request to msgcore.
#include "platform/apiservice/submit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/dispatched_jobs.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/root_path.h"
#include "common-quillon/link/submitted_job.h"

namespace apiservice {

namespace link = smsgw::link;

namespace {

// msgcore answers a send request once it has queued or expanded the job.
// The bound is real time, not scaled: it is how long a client is kept
// waiting before its request is refused, not a pause of the unit.
constexpr int kMsgcoreWaitMs = 10000;

bool answer_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int n;
  while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

// A fresh temporary name under /tmp (no "-" in it) with the routing
// suffix, the file created and written; its appliance path, or empty.
std::string write_job_file(const std::string& text, uint32_t id, int modem, int priority) {
  auto temp = smsgw::write_unique_file("/tmp/apiXXXXXX", text);
  if (!temp) return {};
  std::string final_path = link::build_api_job_path(*temp, id, modem, priority);
  if (::rename(smsgw::root_path(*temp).c_str(), smsgw::root_path(final_path).c_str()) != 0) {
    (void)smsgw::remove_file(*temp);
    return {};
  }
  return final_path;
}

bool ask_msgcore(const std::string& text) {
  auto framed = link::build_request(text);
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (!framed || !fd) return false;
  if (!smsgw::udp_send_to(fd.get(), link::kFrontendPort, framed->header) ||
      !smsgw::udp_send_to(fd.get(), link::kFrontendPort, framed->text))
    return false;
  if (!answer_within(fd.get(), kMsgcoreWaitMs)) return false;
  return smsgw::receive_datagram(fd.get(), link::kReplyReceiveSize).has_value();
}

}  // namespace

std::string submitted_job_text(const SendRequest& request) {
  link::SubmittedJob job;
  job.user = request.user;
  job.encoding = request.encoding;
  job.message = request.text;
  for (const auto& n : request.numbers) job.numbers += n + "^|^";
  return link::build_submitted_job(job);
}

Handed hand_to_msgcore(const SendRequest& request, uint32_t id) {
  std::string path = write_job_file(submitted_job_text(request), id, request.modem, request.priority);
  if (path.empty()) return Handed::refused;
  std::string kind = request.trigger.empty() ? "api " : request.trigger + " ";
  if (ask_msgcore("send-sms " + kind + path)) return Handed::taken;
  // No answer: if the file is still where we left it, msgcore never took it.
  if (::unlink(smsgw::root_path(path).c_str()) == 0) return Handed::refused;
  return errno == ENOENT ? Handed::taken : Handed::refused;
}

int pending_jobs() {
  int waiting = 0;
  if (auto text = smsgw::read_file("/var/run/job_stats_file"))
    waiting = std::max(0, std::atoi(text->c_str()));
  int in_hand = 0;
  if (auto text = smsgw::read_file(link::kDispatchedJobsPath))
    if (auto jobs = link::parse_dispatched_jobs(*text)) in_hand = *jobs;
  return waiting + in_hand;
}

}  // namespace apiservice
