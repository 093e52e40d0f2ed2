// Handing untaken numbers back to msgcore.
#include "spreadd/hand_back.h"

#include <poll.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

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
constexpr const char* kHandBackTemplate = "/tmp/lbXXXXXX";

enum class Asked { answered, not_heard, unanswered };

// One request to msgcore and its answer. not_heard: it never reached msgcore
// (no one listening on its port, or not sent whole), so msgcore did nothing.
Asked ask_msgcore(const std::string& text) {
  auto framed = link::build_request(text);
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (!framed || !fd || !smsgw::keep_send_errors(fd.get())) return Asked::not_heard;
  for (const std::string* datagram : {&framed->header, &framed->text})
    if (!smsgw::udp_send_to(fd.get(), link::kFrontendPort, *datagram) ||
        smsgw::found_no_listener(fd.get()))
      return Asked::not_heard;
  pollfd p{fd.get(), POLLIN, 0};
  int n;
  while ((n = ::poll(&p, 1, kMsgcoreWaitMs)) < 0 && errno == EINTR) {
  }
  if (n > 0 && (p.revents & POLLIN) &&
      smsgw::receive_datagram(fd.get(), link::kReplyReceiveSize).has_value())
    return Asked::answered;
  return smsgw::found_no_listener(fd.get()) ? Asked::not_heard : Asked::unanswered;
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

std::optional<std::string> write_hand_back(const HandBack& back) {
  auto temp = smsgw::write_unique_file(std::string(kHandBackTemplate), hand_back_job_text(back));
  if (!temp) return std::nullopt;
  std::string path = link::build_api_job_path(*temp, back.api_id, 0, back.priority);
  if (::rename(smsgw::root_path(*temp).c_str(), smsgw::root_path(path).c_str()) != 0) {
    (void)smsgw::remove_file(*temp);
    return std::nullopt;
  }
  return std::string("send-sms ") + (back.api_id ? "api " : "") + path;
}

std::optional<std::string> hand_back_path(std::string_view request) {
  if (!request.starts_with("send-sms ")) return std::nullopt;
  request.remove_prefix(9);
  if (request.starts_with("api ")) request.remove_prefix(4);
  std::string_view prefix(kHandBackTemplate, std::strlen(kHandBackTemplate) - 6);
  if (!request.starts_with(prefix) || !link::is_job_file_path(request)) return std::nullopt;
  return std::string(request);
}

HandBackResult send_hand_back(const std::string& request) {
  auto path = hand_back_path(request);
  if (!path) return HandBackResult::not_ours;
  if (!smsgw::file_exists(*path)) return HandBackResult::taken;
  switch (ask_msgcore(request)) {
    case Asked::answered:
      return HandBackResult::taken;
    case Asked::not_heard:
      return HandBackResult::msgcore_away;
    case Asked::unanswered:
      break;
  }
  // msgcore has the request and has not come to it: it takes the file when
  // it does. Removing the file now could take it from under msgcore, and
  // asking again would hand msgcore a file it has already converted.
  return HandBackResult::left_to_msgcore;
}

}  // namespace spreadd
