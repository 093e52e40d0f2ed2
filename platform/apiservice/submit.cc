// The submitted job file and the request to msgcore.
#include "platform/apiservice/submit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/link/dispatched_jobs.h"
#include "common-quillon/link/frontend_client.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/root_path.h"
#include "common-quillon/link/submitted_job.h"
#include "common-quillon/debug_log.h"
#include "platform/apiservice/status_records.h"

namespace apiservice {

namespace link = smsgw::link;

namespace {

// msgcore answers a send request once it has queued or expanded the job.
// The bound is real time, not scaled: it is how long a client is kept
// waiting for its answer, not a pause of the unit.
constexpr int kMsgcoreWaitMs = 10000;

constexpr const char* kJobFileDir = "/tmp/";
constexpr const char* kJobFilePrefix = "api";

// A fresh temporary name under /tmp (no "-" in it) with the routing
// suffix, the file created and written; its appliance path, or empty.
std::string write_job_file(const std::string& text, uint32_t id, int modem, int priority) {
  auto temp = smsgw::write_unique_file(std::string(kJobFileDir) + kJobFilePrefix + "XXXXXX", text);
  if (!temp) return {};
  std::string final_path = link::build_api_job_path(*temp, id, modem, priority);
  if (::rename(smsgw::root_path(*temp).c_str(), smsgw::root_path(final_path).c_str()) != 0) {
    (void)smsgw::remove_file(*temp);
    return {};
  }
  return final_path;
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

Handed hand_to_msgcore(const SendRequest& request, uint32_t id,
                       const std::function<bool()>& about_to_ask) {
  std::string path = write_job_file(submitted_job_text(request), id, request.modem, request.priority);
  if (path.empty()) return Handed::refused;
  std::string kind = request.trigger.empty() ? "api " : request.trigger + " ";
  // The request is made ready first (its socket open), so that little
  // happens between marking the record and the request going.
  auto framed = link::build_request("send-sms " + kind + path);
  smsgw::UniqueFd fd = link::frontend_client_socket();
  if (!framed || !fd || !about_to_ask()) {
    (void)smsgw::remove_file(path);
    return Handed::refused;
  }
  switch (link::ask_msgcore(fd.get(), *framed, kMsgcoreWaitMs).asked) {
    case link::Asked::answered:
      return Handed::taken;
    case link::Asked::unanswered:
      // msgcore has the request and has not come to it: the file is its to
      // take, and it keeps the record. Removing the file could take a job
      // from under msgcore that it has already converted and announced.
      smsgw::diagnostic("apiservice: msgcore did not answer in time; %s is left to it\n",
                        path.c_str());
      return Handed::taken;
    case link::Asked::not_heard:
      break;
  }
  // msgcore never had the request.
  (void)smsgw::remove_file(path);
  return Handed::refused;
}

void remove_unhanded_job_files() {
  DIR* dir = ::opendir(smsgw::root_path(kJobFileDir).c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    if (std::string_view(e->d_name).starts_with(kJobFilePrefix)) names.emplace_back(e->d_name);
  ::closedir(dir);
  for (const auto& name : names) {
    std::string path = std::string(kJobFileDir) + name;
    bool named = name.find('-') != std::string::npos;
    if (named) {
      // Its record never said 3, so msgcore was never asked to take it; a
      // file that is no submitted job (msgcore's converted one) stays all
      // the same.
      auto record = read_status(link::parse_job_routing(path).api_id);
      if (!record || record->status != kStatusNotHanded) continue;
      auto text = smsgw::read_file(path);
      if (!text || !link::parse_submitted_job(*text)) continue;
    }
    if (smsgw::remove_file(path))
      smsgw::diagnostic("apiservice: job file %s never handed to msgcore removed\n", path.c_str());
  }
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
