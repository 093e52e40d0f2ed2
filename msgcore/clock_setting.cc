// Setting the clock from the loop-back message a modem driver sends to its
// own SIM: once per run, from the date and time the network gave the last
// received SMS. The date program gets its one argument passed directly,
// never through a shell, and only once all six fields are two digits.
#include <sys/time.h>

#include <cstdio>
#include <string>

#include "common-quillon/debug_log.h"
#include "common-quillon/process_runner.h"
#include "msgcore/triggers.h"

namespace msgcore {

namespace {

inline constexpr const char* kDateProgram = "/bin/date";

bool two_digits(std::string_view text) {
  return text.size() == 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' &&
         text[1] <= '9';
}

}  // namespace

std::optional<std::string> clock_setting_argument(std::string_view date, std::string_view time) {
  // date "yy/mm/dd", time "hh:mm:ss" and a zone after "+" or "-".
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return std::nullopt;
  if (time.size() < 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
  if (time.size() > 8 && time[8] != '+' && time[8] != '-') return std::nullopt;
  std::string_view yy = date.substr(0, 2), mo = date.substr(3, 2), dd = date.substr(6, 2),
                   hh = time.substr(0, 2), mi = time.substr(3, 2), ss = time.substr(6, 2);
  for (std::string_view f : {yy, mo, dd, hh, mi, ss})
    if (!two_digits(f)) return std::nullopt;
  int year = 2000 + (yy[0] - '0') * 10 + (yy[1] - '0');
  return std::string(mo) + std::string(dd) + std::string(hh) + std::string(mi) +
         std::to_string(year) + "." + std::string(ss);
}

void Triggers::set_clock() {
  if (clock_set_ || s_.clock_set_from_sms) {
    smsgw::diagnostic("debug: msgcore: set_clock: the clock has been set already\n");
    return;
  }
  auto argument = clock_setting_argument(s_.sms_date, s_.sms_time);
  if (!argument) {
    smsgw::diagnostic("debug: msgcore: set_clock: no usable date and time: [%s] [%s]\n",
                 s_.sms_date.c_str(), s_.sms_time.c_str());
    return;
  }
  int status = smsgw::run_program({kDateProgram, *argument});
  if (status != 0) {
    smsgw::diagnostic("debug: msgcore: set_clock: date %s ended with %d\n", argument->c_str(),
                 status);
    return;
  }
  clock_set_ = true;
  s_.clock_set_from_sms = true;
  // The time client is not needed any more.
  itimerval off{};
  (void)::setitimer(ITIMER_REAL, &off, nullptr);
  g_time_sync_flag = 0;
}

}  // namespace msgcore
