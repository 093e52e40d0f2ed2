// The driver's job queue and the two small files that let a restarted
// driver carry on: /var/run/unfinished_jobs (one job name a line, in arrival
// order) and /var/run/ftell_pos_of_jobs_file (the resume position of the job
// being worked on). Each driver of a unit keeps its own pair: modem 0 uses
// these names, modem i (1..7) the same names with "." and i appended, as for
// /var/run/reregister_now.<i>; so no driver ever loads another one's jobs.
//
// Both files are rewritten whole into a temporary file beside them and put
// in place with rename(), so a driver killed at any moment leaves either the
// old or the new content, never a torn one. The position file holds the
// decimal position on its first line and, on a second line, the name of the
// job it belongs to; a restarted driver applies the position only to a
// first job of that name, so a position left over from a finished job never
// skips numbers of the next one.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemd {

inline constexpr const char* kUnfinishedJobsPath = "/var/run/unfinished_jobs";
inline constexpr const char* kResumePositionPath = "/var/run/ftell_pos_of_jobs_file";
// The two files of the driver of modem index.
std::string unfinished_jobs_path(int index);
std::string resume_position_path(int index);
inline constexpr const char* kSignalPseudoJob = "/var/config/signal_strength";
inline constexpr size_t kJobNameMax = 51;

struct JobNode {
  std::string name;             // at most 51 characters
  int32_t resume_position = 0;  // where the next number record starts; 0 = start
  int16_t numbers_done = 0;
};

class JobQueue {
 public:
  bool empty() const { return nodes_.empty(); }
  size_t size() const { return nodes_.size(); }
  JobNode& head() { return nodes_.front(); }
  // Appends a node named name (cut to 51 characters).
  void push(std::string_view name);
  void push_node(JobNode node) { nodes_.push_back(std::move(node)); }
  // Takes the head out.
  JobNode pop();
  // True when a node of that name (cut as push() cuts it) is queued.
  bool contains(std::string_view name) const;
  const std::deque<JobNode>& nodes() const { return nodes_; }
  JobNode& at(size_t i) { return nodes_[i]; }

 private:
  std::deque<JobNode> nodes_;
};

// The list file's lines after appending name, and after removing every
// line that is name or "api " + name (pure).
std::string jobs_list_with(std::string_view list, std::string_view name);
std::string jobs_list_without(std::string_view list, std::string_view name);

// The job names of a list file: non-empty lines of up to 99 characters.
std::vector<std::string> parse_jobs_list(std::string_view list);

// add_to_jobs_file / remove_from_jobs_file on the list file of modem index.
bool add_to_jobs_file(int index, std::string_view name);
bool remove_from_jobs_file(int index, std::string_view name);

// The position file's content, and what a restart takes from it: the
// position, applied to the first loaded job when the file names no job or
// names that job.
std::string build_resume_position(long position, std::string_view job_name);
struct ResumePosition {
  long position = 0;
  std::string job_name;  // empty when the file names none
};
ResumePosition parse_resume_position(std::string_view content);

bool write_resume_position(int index, long position, std::string_view job_name);

// process_unfinished_jobs: appends a node for every job of the list file of
// modem index, the first one carrying the saved position when it applies.
void process_unfinished_jobs(int index, JobQueue& queue);

// Writes content to the appliance path through a temporary file and
// rename(); false on failure (the old file is left as it was).
bool replace_file(const std::string& appliance_path, std::string_view content);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& appliance_path);

}  // namespace modemd
