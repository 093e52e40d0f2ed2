// The small settings files the driver reads: the international-dialing
// limit and the statistics file it keeps itself.
#pragma once

#include <string>
#include <string_view>

namespace modemd {

inline constexpr const char* kInternationalDialingPath = "/var/config/international_dialing";

// max-digits from the international-dialing file's content: 0 when a line
// holding "int-dialing=disable" comes before any "max-digits" line, or when
// there is none; otherwise the number of "max-digits=%d". Lines are read
// up to 29 characters.
int parse_international_dialing(std::string_view content);

// The same from the file; 0 when it is missing.
int read_international_dialing();

struct Stats {
  std::string sigVal = "0";
  int smsCount = 0;
  int send_rate = 0;
  int recv_rate = 0;
  std::string sim_status = "Disabled - No SIM";
};

// "/var/run/sms_stats_modem<index>".
std::string stats_path(int modem_index);

// The five lines "sigVal=", "smsCount=", "send_rate=", "recv_rate=",
// "sim_status=".
std::string build_stats(const Stats& stats);

// Reads back what the file holds into stats; missing values stay.
void load_stats(int modem_index, Stats& stats);

}  // namespace modemd
