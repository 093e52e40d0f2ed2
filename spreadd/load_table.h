// The load balancer's table of units: the four slaves and the master, with
// each slave's last reported load, how long ago it answered and its back-off
// after failures, and the choice of the unit that takes the next job.
//
// Everything here is pure: the current time is passed in, nothing is read or
// written outside the table.
//
// Selection: lb_get_next_slave() first asks lb_check_due_slaves() whether a
// slave must be asked now (it has never answered, its last answer is five
// minutes old or more, or its back-off has passed); otherwise it takes the
// least loaded enabled entry and rotates among entries of equal load, so that
// slaves at loads 3, 1, 1 are chosen slave2, slave3, slave2, ...
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace spreadd {

inline constexpr int kSlaveCount = 4;
inline constexpr int kMasterEntry = 4;  // entry 4 stands for the master
inline constexpr int kEntryCount = 5;
inline constexpr int kUnusableLoad = 1000;

// One unit of the table. Limits of the stored texts: name 50, address 16,
// user and password 63 characters.
struct SlaveEntry {
  std::string name;
  std::string address;
  int16_t load = 0;     // pending jobs last reported; 1000 = not usable now
  int16_t age = 0;      // minutes since the last good answer, or the back-off
  int16_t retries = 0;  // failed attempts in a row
  time_t time = 0;      // last good answer or last failure; 0 = never
  std::string user;
  std::string password;  // sent to the slave, never logged or written out
  int32_t port = 0;
  bool enabled = false;
  int32_t jobs = 0;   // requests this slave took
  int32_t error = 0;  // -1 while unreachable
};

struct LoadTable {
  std::array<SlaveEntry, kEntryCount> entries;
  // The memory of the last choice.
  int last_index = -1;
  int last_load = -1;
};

// The first step of a choice, over entries 0..last (at most 3): the index of
// a slave that is due now, 4 when every one of them is unusable, -1 when the
// choice is to be made by load. Refreshes the age of reachable slaves.
int lb_check_due_slaves(LoadTable& table, int last, time_t now);

// The index of the entry that takes the next job among entries 0..count-1
// (count 5 with the master taking part, 4 for slaves only), or count when
// none is to be used (with the master taking part: 5, the master keeps the
// job).
int lb_get_next_slave(LoadTable& table, int count, bool include_master, time_t now);

// A good answer with the slave's load: load, time stamp now, age, retries
// and error cleared.
void lb_mark_alive(LoadTable& table, int index, int load, time_t now);

// The slave refused the user and password: unusable until its answer is
// five minutes old, without back-off.
void lb_mark_refused(LoadTable& table, int index, time_t now);

// No connection, a failed exchange or an error answer: one more retry, a
// back-off of 2^(retries-1) minutes capped at 30, unusable until then.
void lb_mark_unreachable(LoadTable& table, int index, time_t now);

// A request the slave took: its job count, restarted at 0 if it ran negative.
void lb_count_job(LoadTable& table, int index);

// Back-off in minutes after the given number of failures in a row.
int16_t backoff_minutes(int retries);

// The entry of a slave line: enabled with load 0 for a status beginning
// "enable", else disabled with load 1000; the rest of the state cleared.
void lb_set_status(SlaveEntry& entry, bool enabled);

// True when at least one of the four slaves is enabled.
bool any_slave_enabled(const LoadTable& table);

}  // namespace spreadd
