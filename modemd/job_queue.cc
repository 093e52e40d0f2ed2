// The job queue and its crash-safe files.
#include "modemd/job_queue.h"

#include <cstdint>
#include <cstdlib>

#include "common-quillon/appliance_files.h"

namespace modemd {

namespace {
// Holds the waiting jobs in memory and keeps their names and a resume position in files for the
// next start. The queue's methods never touch the files, so a caller that wants a job to survive a
// restart must also call add_to_jobs_file. List changes read the whole file, build the new text
// with a pure function and replace the file. At start-up process_unfinished_jobs turns the list
// back into nodes and gives the saved position to the first of them.
std::string with_index(const char* path, int index) {
  return index == 0 ? std::string(path) : std::string(path) + "." + std::to_string(index);
}
}  // namespace

std::string unfinished_jobs_path(int index) { return with_index(kUnfinishedJobsPath, index); }
std::string resume_position_path(int index) { return with_index(kResumePositionPath, index); }

void JobQueue::push(std::string_view name) {
  JobNode node;
  node.name = std::string(name.substr(0, kJobNameMax));
  nodes_.push_back(std::move(node));
}

bool JobQueue::contains(std::string_view name) const {
  // Without the same cut as in push(), a longer name would never match its own queued node.
  name = name.substr(0, kJobNameMax);
  for (const JobNode& node : nodes_)
    if (node.name == name) return true;
  return false;
}

// The queue must not be empty: front() of an empty deque is undefined, so callers test empty()
// first.
JobNode JobQueue::pop() {
  JobNode node = std::move(nodes_.front());
  nodes_.pop_front();
  return node;
}

std::string jobs_list_with(std::string_view list, std::string_view name) {
  std::string out(list);
  // A list whose last line lacks its newline would otherwise run into the new name: "a" and "b"
  // would become "ab".
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  out.append(name).push_back('\n');
  return out;
}

std::string jobs_list_without(std::string_view list, std::string_view name) {
  std::string out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    std::string_view line = list.substr(pos, end == std::string_view::npos ? end : end - pos);
    // Whole lines are compared, so removing "/a" leaves "/ab" in place, and a name listed twice
    // loses both lines.
    bool is_name = line == name || (line.starts_with("api ") && line.substr(4) == name);
    if (!is_name) out.append(line).push_back('\n');
    // After a last line without a newline end is npos, and end + 1 would wrap to 0 and start the
    // list over without end.
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> parse_jobs_list(std::string_view list) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    std::string_view line = list.substr(pos, end == std::string_view::npos ? end : end - pos);
    // A longer line is shortened, not skipped; push() later cuts the name further, to kJobNameMax.
    line = line.substr(0, 99);
    if (!line.empty()) names.emplace_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return names;
}

std::optional<std::string> read_whole_file(const std::string& appliance_path) {
  if (auto bytes = smsgw::read_file(appliance_path)) return std::move(*bytes);
  return std::nullopt;
}

bool replace_file(const std::string& appliance_path, std::string_view content) {
  return smsgw::replace_file(appliance_path, content).has_value();
}

bool add_to_jobs_file(int index, std::string_view name) {
  const std::string path = unfinished_jobs_path(index);
  // A missing file counts as an empty list, so the first job creates it.
  std::string list = read_whole_file(path).value_or("");
  return replace_file(path, jobs_list_with(list, name));
}

bool remove_from_jobs_file(int index, std::string_view name) {
  const std::string path = unfinished_jobs_path(index);
  std::optional<std::string> list = read_whole_file(path);
  // Without a list there is nothing to remove, which counts as success.
  if (!list) return true;
  return replace_file(path, jobs_list_without(*list, name));
}

std::string build_resume_position(long position, std::string_view job_name) {
  std::string out = std::to_string(position) + "\n";
  if (!job_name.empty()) out.append(job_name).push_back('\n');
  return out;
}

ResumePosition parse_resume_position(std::string_view content) {
  ResumePosition out;
  std::string first(content.substr(0, content.find('\n')));
  // strtol() needs a terminated string, hence the copy in first. A line without a leading number
  // gives 0, which means the start of the job.
  out.position = std::strtol(first.c_str(), nullptr, 10);
  size_t nl = content.find('\n');
  if (nl != std::string_view::npos) {
    std::string_view second = content.substr(nl + 1);
    out.job_name = std::string(second.substr(0, second.find('\n')));
  }
  return out;
}

bool write_resume_position(int index, long position, std::string_view job_name) {
  return replace_file(resume_position_path(index), build_resume_position(position, job_name));
}

void process_unfinished_jobs(int index, JobQueue& queue) {
  std::optional<std::string> list = read_whole_file(unfinished_jobs_path(index));
  if (!list) return;
  // The queue may already hold nodes, so the old size is the index of the first one loaded here.
  size_t first = queue.size();
  for (const std::string& name : parse_jobs_list(*list)) queue.push(name);
  // With nothing loaded, at(first) below would reach past the end of the queue.
  if (queue.size() == first) return;
  std::optional<std::string> saved = read_whole_file(resume_position_path(index));
  if (!saved) return;
  ResumePosition resume = parse_resume_position(*saved);
  JobNode& node = queue.at(first);
  // The upper bound keeps the cast to int32_t from changing the value. With "120" and "/b" saved
  // and "/a" as the first job loaded, the node keeps position 0.
  if (resume.position > 0 && resume.position <= INT32_MAX &&
      (resume.job_name.empty() || resume.job_name == node.name))
    node.resume_position = static_cast<int32_t>(resume.position);
}

}  // namespace modemd
