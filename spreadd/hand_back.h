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
#include <optional>
#include <string>
#include <string_view>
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

// Writes the submitted job file under /tmp and returns the request that
// hands it to msgcore ("send-sms [api ]PATH"); nothing when the file cannot
// be written. The file stays until msgcore takes it, so that a balancer
// killed before msgcore has it leaves the request to its successor.
std::optional<std::string> write_hand_back(const HandBack& back);

// The path a hand-back request names; nothing when the text is no such
// request (not "send-sms [api ]" and a job file below /tmp/lb).
std::optional<std::string> hand_back_path(std::string_view request);

enum class HandBackResult {
  taken,            // msgcore answered, or had taken the file already
  msgcore_away,     // no one listened on msgcore's port: the file stays, to go again
  left_to_msgcore,  // not answered in time: the file stays for msgcore to take
  not_ours,         // the text is no hand-back request
};

// Sends the request to msgcore (UDP 127.0.0.1:20205), awaiting its answer
// for at most 10 seconds of real time. A file that is no longer there was
// taken by msgcore already: nothing is sent again. The file is never
// removed here: a request msgcore never heard leaves it to be handed back
// again, one it heard and has not answered leaves it to msgcore.
HandBackResult send_hand_back(const std::string& request);

}  // namespace spreadd
