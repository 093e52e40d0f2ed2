// Reading the international-dialing limit; writing and reading back the
// statistics file.
#include "modemd/settings.h"

#include <cstdio>
#include <cstdlib>

#include "modemd/job_queue.h"
#include "common-quillon/parsing.h"

namespace modemd {

// The first piece that holds either setting decides, and 0 is also the answer when none does. The
// search matches anywhere in a piece but sscanf starts at its beginning: "max-digits=12" gives 12,
// "#max-digits=12" gives 0.
int parse_international_dialing(std::string_view content) {
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    size_t stop = end == std::string_view::npos ? content.size() : end + 1;
    // fgets with a 30-byte buffer: a longer line goes on as the next one.
    if (stop - pos > 29) stop = pos + 29;
    // A 40-character line is seen as pieces of 29 and 11, so a setting that straddles the cut is
    // not recognised.
    std::string line(content.substr(pos, stop - pos));
    pos = stop;
    if (line.find("max-digits") != std::string::npos) {
      int n = 0;
      if (std::sscanf(line.c_str(), "max-digits=%d", &n) == 1) return n;
      return 0;
    }
    if (line.find("int-dialing=disable") != std::string::npos) return 0;
  }
  return 0;
}

int read_international_dialing() {
  std::optional<std::string> content = read_whole_file(kInternationalDialingPath);
  return content ? parse_international_dialing(*content) : 0;
}

std::string stats_path(int modem_index) {
  return "/var/run/sms_stats_modem" + std::to_string(modem_index);
}

// The keys must stay the same as those load_stats() asks for, or a value written here is not found
// again.
std::string build_stats(const Stats& s) {
  std::string out;
  out += "sigVal=" + s.sigVal + "\n";
  out += "smsCount=" + std::to_string(s.smsCount) + "\n";
  out += "send_rate=" + std::to_string(s.send_rate) + "\n";
  out += "recv_rate=" + std::to_string(s.recv_rate) + "\n";
  out += "sim_status=" + s.sim_status + "\n";
  return out;
}

// Each field is replaced only when its key is read successfully; otherwise it keeps what the
// caller put in s, so defaults belong there before the call.
void load_stats(int modem_index, Stats& s) {
  std::string path = stats_path(modem_index);
  char value[100] = {};
  if (get_config_value(path.c_str(), "sigVal", value, 100) == 0) s.sigVal = value;
  // atoi turns text without a leading number into 0 rather than keeping the old count.
  if (get_config_value(path.c_str(), "smsCount", value, 100) == 0) s.smsCount = std::atoi(value);
  if (get_config_value(path.c_str(), "send_rate", value, 100) == 0) s.send_rate = std::atoi(value);
  if (get_config_value(path.c_str(), "recv_rate", value, 100) == 0) s.recv_rate = std::atoi(value);
  if (get_config_value(path.c_str(), "sim_status", value, 30) == 0) s.sim_status = value;
}

}  // namespace modemd
