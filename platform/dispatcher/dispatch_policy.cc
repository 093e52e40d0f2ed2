// Modem states, held jobs and the requests for work.
#include "platform/dispatcher/dispatch_policy.h"

#include <algorithm>
#include <type_traits>

#include "common-quillon/link/job_file.h"

namespace dispatcher {

using smsgw::link::LdBroadcastJob;
using smsgw::link::LdBusy;
using smsgw::link::LdFree;
using smsgw::link::LdJob;
using smsgw::link::LdJobDone;
using smsgw::link::LdMessage;
using smsgw::link::LdNoJobs;

// Keeps the state of each modem and a queue of held jobs, and turns each message or tick into
// actions for the caller. A message first updates that state; then held jobs go to idle modems,
// and msgcore is asked for work if a modem is still idle. A job moves from held_ to handed_ when
// it is sent, leaves handed_ when reported done, and returns to held_ if its modem says free
// before that. The two file functions turn handed_ into text and back for a restart.
std::string build_handed_file(const std::vector<std::string>& handed) {
  std::string out;
  for (size_t i = 0; i < handed.size(); ++i)
    if (!handed[i].empty()) out += std::to_string(i) + " " + handed[i] + "\n";
  return out;
}

std::vector<std::pair<int, std::string>> parse_handed_file(std::string_view text) {
  std::vector<std::pair<int, std::string>> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t blank = line.find(' ');
    // Accepts a one- or two-digit index, a blank and a non-empty name, so " 7 y", "12" and "4 "
    // are skipped. Whether the modem exists is checked later, in restore_handed.
    if (blank == 0 || blank == std::string_view::npos || blank > 2 || blank + 1 == line.size())
      continue;
    int index = 0;
    bool digits = true;
    for (char c : line.substr(0, blank)) {
      digits = digits && c >= '0' && c <= '9';
      index = index * 10 + (c - '0');
    }
    if (digits) out.emplace_back(index, std::string(line.substr(blank + 1)));
  }
  return out;
}

DispatchPolicy::DispatchPolicy(int modem_count, PolicyTimes times)
    : modem_count_(modem_count),
      times_(times),
      modems_(modem_count, ModemState::offline),
      handed_(modem_count) {}

// The job goes to held_, not handed_, because its modem starts offline here and must report free
// first; the front place puts it ahead of newly announced jobs.
void DispatchPolicy::restore_handed(int modem_index, std::string name) {
  if (!valid_index(modem_index) || name.empty()) return;
  held_.push_front(HeldJob{modem_index, std::move(name)});
}

std::vector<Action> DispatchPolicy::on_message(const LdMessage& message) {
  std::vector<Action> out;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, LdFree>) {
          // This return leaves only the visitor; the hand-out and the request for work after it
          // still run.
          if (!valid_index(m.modem)) return;
          std::string& unfinished = handed_[m.modem];
          if (!unfinished.empty()) {
            out.push_back(Note{"modem " + std::to_string(m.modem) +
                               " started anew, handed again: " + unfinished});
            held_.push_front(HeldJob{m.modem, std::move(unfinished)});
            // A moved-from string has no guaranteed value, and an empty entry is what marks a
            // modem as having no unfinished job.
            unfinished.clear();
          }
          modem_became(m.modem, ModemState::idle, out);
        } else if constexpr (std::is_same_v<T, LdJobDone>) {
          if (!valid_index(m.modem)) return;
          handed_[m.modem].clear();
          modem_became(m.modem, ModemState::idle, out);
        } else if constexpr (std::is_same_v<T, LdBusy>) {
          if (valid_index(m.modem)) modems_[m.modem] = ModemState::unusable;
        } else if constexpr (std::is_same_v<T, LdJob>) {
          // Set before the name is parsed, so even a dropped job counts as msgcore's answer and
          // more work can be requested at once.
          msgcore_ = Msgcore::holding_after_job;
          ticks_in_state_ = 0;
          std::string name = smsgw::link::build_job_name(m.api, m.path);
          auto parsed = smsgw::link::parse_job_name(name);
          if (!parsed) {
            out.push_back(Note{"job dropped: " + parsed.error()});
            return;
          }
          // The name counts modems from 1, with 0 for any: "/tmp/a-3-2" gives index 2,
          // "/tmp/a-0-2" gives -1.
          take_job(parsed->routing.modem - 1, name, out);
        } else if constexpr (std::is_same_v<T, LdBroadcastJob>) {
          msgcore_ = Msgcore::holding_after_job;
          ticks_in_state_ = 0;
          take_job(m.modem - 1, m.path, out);
        } else if constexpr (std::is_same_v<T, LdNoJobs>) {
          msgcore_ = Msgcore::holding_after_no_jobs;
          ticks_in_state_ = 0;
        }
      },
      message);
  // Handing out comes first so that a modem just given a job is no longer idle when the request's
  // map is built.
  hand_out_held(out);
  maybe_request_work(out, false);
  return out;
}

std::vector<Action> DispatchPolicy::on_tick() {
  std::vector<Action> out;
  ++ticks_in_state_;
  hand_out_held(out);
  maybe_request_work(out, true);
  return out;
}

// Going back to unknown lets the next tick or message ask again without waiting out the answer
// time.
void DispatchPolicy::request_sent(bool ok) {
  if (!ok) msgcore_ = Msgcore::unknown;
}

int DispatchPolicy::jobs_in_hand() const {
  // A job stays in hand until its modem reports it done, also while the
  // modem is disabled ("busy"): its next driver is handed the job again.
  auto handed = std::count_if(handed_.begin(), handed_.end(),
                              [](const std::string& name) { return !name.empty(); });
  return static_cast<int>(handed) + static_cast<int>(held_.size());
}

void DispatchPolicy::take_job(int target, std::string name, std::vector<Action>& out) {
  if (target >= modem_count_ || target < -1) {
    out.push_back(Note{"job for a modem this unit does not have, dropped: " + name});
    return;
  }
  // msgcore announces a job again when it was killed while handing it on.
  bool known = std::find(handed_.begin(), handed_.end(), name) != handed_.end() ||
               std::any_of(held_.begin(), held_.end(),
                           [&](const HeldJob& held) { return held.name == name; });
  if (known) {
    out.push_back(Note{"job announced again, already in hand: " + name});
    return;
  }
  held_.push_back(HeldJob{target, std::move(name)});
}

// Goes through the queue from the front; a job whose modem is not idle stays in place without
// blocking those behind it.
void DispatchPolicy::hand_out_held(std::vector<Action>& out) {
  for (auto it = held_.begin(); it != held_.end();) {
    int modem = idle_modem_for(it->target);
    if (modem < 0) {
      ++it;
      continue;
    }
    modems_[modem] = ModemState::working;
    // Copied before the next line moves the name away.
    handed_[modem] = it->name;
    out.push_back(SendToModem{modem, std::move(it->name)});
    it = held_.erase(it);
  }
}

int DispatchPolicy::idle_modem_for(int target) const {
  if (target >= 0) return modems_[target] == ModemState::idle ? target : -1;
  for (int i = 0; i < modem_count_; ++i)
    if (modems_[i] == ModemState::idle) return i;
  return -1;
}

void DispatchPolicy::modem_became(int modem_index, ModemState state, std::vector<Action>&) {
  modems_[modem_index] = state;
}

void DispatchPolicy::maybe_request_work(std::vector<Action>& out, bool from_tick) {
  RequestWork request{std::vector<bool>(modem_count_, false), false};
  for (int i = 0; i < modem_count_; ++i) {
    if (modems_[i] != ModemState::idle) continue;
    request.modem_can_take[i] = true;
    request.any_can_take = true;
  }
  if (!request.any_can_take) return;
  bool ask = false;
  switch (msgcore_) {
    case Msgcore::unknown:
    case Msgcore::holding_after_job:
      ask = true;
      break;
    case Msgcore::holding_after_no_jobs:
      // Only a tick ends this wait, so a modem becoming free does not shorten it. With the default
      // of 2, the first tick after the message stays silent and the second asks.
      ask = from_tick && ticks_in_state_ >= times_.ticks_after_no_jobs;
      break;
    case Msgcore::asked:
      ask = from_tick && ticks_in_state_ >= times_.ticks_for_an_answer;
      break;
  }
  if (!ask) return;
  msgcore_ = Msgcore::asked;
  ticks_in_state_ = 0;
  out.push_back(std::move(request));
}

}  // namespace dispatcher
