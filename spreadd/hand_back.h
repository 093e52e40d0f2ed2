// Numbers of a job that no slave took go back to the master's own modems:
// they are written into a submitted job file (common-quillon/link/
// submitted_job.h) under /tmp and handed to msgcore with "send-sms", as the
// web side sends, so msgcore queues or sends them like any other job.
//
// A send-API job that no slave took at all goes back as an API send under
// its own id ("send-sms api"), so its status follows the master's modems;
// the rest of a job that slaves took in part goes back as a plain send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spreadd {

// The user name the master's outbox shows for numbers handed back.
inline constexpr const char* kHandBackUser = "spreadd";

struct HandBack {
  int encoding = 0;
  std::string text;  // as the job file holds it (not grouped)
  std::vector<std::string> numbers;
  uint32_t api_id = 0;  // 0: a plain send
  int priority = 2;
};

// The submitted job file's text.
std::string hand_back_job_text(const HandBack& back);

// Writes the file and sends the request to msgcore (UDP 127.0.0.1:20205),
// awaiting its answer for at most 10 seconds of real time. False when the
// file cannot be written or msgcore did not take it (the file is removed
// then).
bool hand_back_to_master(const HandBack& back);

}  // namespace spreadd
