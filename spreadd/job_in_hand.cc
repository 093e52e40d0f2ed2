// The record of the job in hand (pure).
#include "spreadd/job_in_hand.h"

#include <charconv>

#include "common-quillon/record_lines.h"
#include "spreadd/hand_back.h"

namespace spreadd {

namespace link = smsgw::link;

using smsgw::take_line;

std::string build_job_in_hand(const JobInHand& job) {
  std::string text;
  if (!job.hand_back.empty()) {
    text = "back\n" + job.hand_back + "\n";
    // With the outcome already reported, the request line is the whole record, and the parser then
    // finds nothing after it.
    if (job.answer.empty()) return text;
  }
  text += std::string(job.sent ? "sent" : "taken") + "\n" + job.answer + "\n";
  if (!job.sent) return text;
  // The parser takes these lines back in this same order, so both must change together.
  text += std::to_string(job.message_id) + "\n" + std::to_string(job.outcome.code) + "\n" +
          link::build_lb_outcome_details(job.outcome) + "\n";
  return text + link::build_slave_id_info(job.slave_ids);
}

std::optional<JobInHand> parse_job_in_hand(std::string_view text) {
  if (text.starts_with("back\n")) {
    text.remove_prefix(5);
    auto request = take_line(text);
    if (!request || !hand_back_path(*request)) return std::nullopt;
    JobInHand job;
    if (!text.empty()) {
      auto inner = parse_job_in_hand(text);
      // Only a sent record may follow the request, and a second "back" inside it is refused, so
      // nesting stops at one level.
      if (!inner || !inner->sent || !inner->hand_back.empty()) return std::nullopt;
      job = std::move(*inner);
    }
    job.hand_back = std::string(*request);
    return job;
  }
  auto stage = take_line(text);
  auto answer = take_line(text);
  if (!stage || !answer || (*stage != "sent" && *stage != "taken")) return std::nullopt;
  // Checked here because take_over_job_in_hand uses its own parse of this answer without testing
  // it.
  auto named = link::parse_lb_job_reply(*answer);
  if (!named || named->no_jobs) return std::nullopt;
  JobInHand job;
  job.answer = std::string(*answer);
  // A taken record ends after its answer; text beyond that makes it unreadable.
  if (*stage == "taken") return text.empty() ? std::optional<JobInHand>(job) : std::nullopt;
  job.sent = true;
  auto id = take_line(text);
  auto code = take_line(text);
  auto details = take_line(text);
  if (!id || !code || !details || id->empty()) return std::nullopt;
  auto [end, error] = std::from_chars(id->data(), id->data() + id->size(), job.message_id);
  // from_chars stops quietly at the first non-digit, so "12x" is caught by the end check, while a
  // number too big for 32 bits sets the error.
  if (error != std::errc() || end != id->data() + id->size()) return std::nullopt;
  auto outcome = link::parse_lb_outcome(*code, *details);
  if (!outcome) return std::nullopt;
  job.outcome = *outcome;
  // The slave ids are the whole remainder, not one line.
  auto ids = link::parse_slave_id_info(text);
  if (!ids) return std::nullopt;
  job.slave_ids = *ids;
  return job;
}

}  // namespace spreadd
