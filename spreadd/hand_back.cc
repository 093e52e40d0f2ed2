// Handing untaken numbers back to msgcore.
#include "spreadd/hand_back.h"

#include <stdio.h>

#include <cstring>

#include "common-quillon/appliance_files.h"
#include "common-quillon/link/frontend_client.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/submitted_job.h"
#include "common-quillon/root_path.h"

namespace spreadd {

namespace link = smsgw::link;

namespace {

constexpr int kMsgcoreWaitMs = 10000;
constexpr const char* kHandBackTemplate = "/tmp/lbXXXXXX";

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
  auto framed = link::build_request(request);
  smsgw::UniqueFd fd = link::frontend_client_socket();
  if (!framed || !fd) return HandBackResult::msgcore_away;  // not sent: again later
  switch (link::ask_msgcore(fd.get(), *framed, kMsgcoreWaitMs).asked) {
    case link::Asked::answered:
      return HandBackResult::taken;
    case link::Asked::not_heard:
      return HandBackResult::msgcore_away;
    case link::Asked::unanswered:
      break;
  }
  // msgcore has the request and has not come to it: it takes the file when
  // it does. Removing the file now could take it from under msgcore, and
  // asking again would hand msgcore a file it has already converted.
  return HandBackResult::left_to_msgcore;
}

}  // namespace spreadd
