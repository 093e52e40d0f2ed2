// The load table's choice of the next unit and its updates after answers
// and failures.
#include "spreadd/load_table.h"

#include <algorithm>

namespace spreadd {
namespace {

// Whole minutes from then to now, as a 16-bit age (never negative).
int16_t minutes_since(time_t then, time_t now) {
  long long minutes = (static_cast<long long>(now) - then) / 60;
  return static_cast<int16_t>(std::clamp<long long>(minutes, 0, INT16_MAX));
}

}  // namespace

int lb_check_due_slaves(LoadTable& table, int last, time_t now) {
  bool all_unusable = true;
  for (int i = 0; i <= std::min(last, kSlaveCount - 1); ++i) {
    SlaveEntry& e = table.entries[i];
    if (!e.enabled) continue;
    if (e.error == -1) {
      if (minutes_since(e.time, now) >= e.age) return i;  // back-off over
      continue;
    }
    if (e.time == 0) return i;  // has not answered since it was configured
    e.age = minutes_since(e.time, now);
    if (e.age > 4) return i;  // its load is five minutes old or more
    if (e.load < kUnusableLoad) all_unusable = false;
  }
  return all_unusable ? kMasterEntry : -1;
}

int lb_get_next_slave(LoadTable& table, int count, bool include_master, time_t now) {
  auto& entries = table.entries;
  entries[kMasterEntry].enabled = include_master;
  auto answer = [&](int index) { return include_master && index == kMasterEntry ? 5 : index; };

  int best = -1;
  for (int i = 0; i < count; ++i)
    if (entries[i].enabled) {
      best = i;
      break;
    }
  int due = lb_check_due_slaves(table, kSlaveCount - 1, now);
  if (due != -1) {
    table.last_index = due;
    return answer(due);
  }
  if (best < 0) return count;

  for (int i = best + 1; i < count; ++i)
    if (entries[i].enabled && entries[i].load < entries[best].load) best = i;
  int best_load = entries[best].load;

  if (best == table.last_index || best_load == table.last_load) {
    // Rotate among the entries of the same load, after the last choice.
    for (int k = 1; k < count; ++k) {
      int j = ((table.last_index + k) % count + count) % count;
      if (entries[j].enabled && entries[j].load == best_load) {
        best = j;
        table.last_index = j;
        break;
      }
    }
  } else {
    table.last_load = best_load;
    table.last_index = best;
  }
  return answer(best);
}

void lb_mark_alive(LoadTable& table, int index, int load, time_t now) {
  SlaveEntry& e = table.entries[index];
  e.load = static_cast<int16_t>(std::clamp(load, 0, static_cast<int>(INT16_MAX)));
  e.time = now;
  e.age = 0;
  e.retries = 0;
  e.error = 0;
}

void lb_mark_refused(LoadTable& table, int index, time_t now) {
  SlaveEntry& e = table.entries[index];
  e.load = kUnusableLoad;
  e.time = now;
}

int16_t backoff_minutes(int retries) {
  if (retries <= 0) return 0;
  if (retries > 5) return 30;
  return static_cast<int16_t>(std::min(1 << (retries - 1), 30));
}

void lb_mark_unreachable(LoadTable& table, int index, time_t now) {
  SlaveEntry& e = table.entries[index];
  if (e.retries < INT16_MAX) ++e.retries;
  e.age = backoff_minutes(e.retries);
  e.time = now;
  e.error = -1;
  e.load = kUnusableLoad;
}

void lb_count_job(LoadTable& table, int index) {
  SlaveEntry& e = table.entries[index];
  // Counting on past the largest value wraps, and a wrapped count restarts.
  e.jobs = e.jobs < 0 || e.jobs == INT32_MAX ? 0 : e.jobs + 1;
}

void lb_set_status(SlaveEntry& entry, bool enabled) {
  entry.enabled = enabled;
  entry.load = enabled ? 0 : kUnusableLoad;
}

bool any_slave_enabled(const LoadTable& table) {
  return std::any_of(table.entries.begin(), table.entries.begin() + kSlaveCount,
                     [](const SlaveEntry& e) { return e.enabled; });
}

}  // namespace spreadd
