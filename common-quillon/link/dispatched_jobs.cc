// The dispatcher's count of jobs in hand.
#include "common-quillon/link/dispatched_jobs.h"

#include "common-quillon/link/text_fields.h"

namespace smsgw::link {

std::string build_dispatched_jobs(int jobs) { return std::to_string(jobs) + "\n"; }

Parsed<int> parse_dispatched_jobs(std::string_view text) {
  // A count cut short before its newline is refused, so a partly read "12" from "123\n" cannot
  // pass for 12.
  if (text.empty() || text.back() != '\n') return Parsed<int>::fail("dispatched jobs: no whole line");
  int jobs = 0;
  // Only the final newline is dropped before the number is read; "-3\n" can never come back as a
  // count.
  if (!whole_number(text.substr(0, text.size() - 1), jobs) || jobs < 0)
    return Parsed<int>::fail("dispatched jobs: not a count: " + std::string(text.substr(0, 20)));
  return Parsed<int>::ok(jobs);
}

}  // namespace smsgw::link
