// What passes between msgcore and the load balancer: the datagrams on UDP
// 127.0.0.1 (msgcore listens on 20207 and reads at most 64 bytes; the load
// balancer listens on 20208 and reads at most 128), and the file
// /var/run/slavemsgidinfo_file through which the load balancer hands over the
// message ids that slave units returned.
//
// Load balancer to msgcore (texts without a terminating zero, fields
// separated by single blanks):
//
//   | Message                     | Meaning                      | Reply         |
//   |-----------------------------|------------------------------|---------------|
//   | "LB_UP"                     | the load balancer is up      | none          |
//   | "LB_OK"                     | asks for a job               | job / NOJOBS  |
//   | "LB_OK request ID CODE DET" | outcome of the last job, and | job / NOJOBS  |
//   |                             | asks for the next            |               |
//   | "LB_OK reply ID CODE DET"   | outcome of the last job only | none          |
//
// ID is the send-API message id of the job ("0" when it had none). Outcome
// CODE and its details DET (the field is left out when there are none):
//
//   | CODE | DET              | Meaning                                       |
//   |------|------------------|-----------------------------------------------|
//   | -1   | "ERROR"          | no slave unit took the job                    |
//   | 0    | address:N:id     | one slave (dotted address, number N 1..4)     |
//   |      |                  | took it with one request and returned id      |
//   | 1    | N                | slave N took it with several requests; ids in |
//   |      |                  | /var/run/slavemsgidinfo_file                  |
//   | 2    | (none)           | several slaves took parts; ids in the file    |
//
// msgcore reads a message by its blank-separated fields: a message holding
// "LB_UP", or not holding "LB_OK", is ignored; one field asks for a job; two
// fields ask for one when the second begins with "request"; from three
// fields on, the third is ID and the fourth CODE, the fifth DET.
//
// msgcore to the load balancer: a job path followed by "api" for a job of
// the send API (the path: a temporary name, "-", message id, "-", modem,
// "-", priority), or "NOJOBS".
//
// /var/run/slavemsgidinfo_file, one line per slave that returned ids:
//   address ":" slave index (from 0) then ";" id for every id, "\n"
// A line without ";" ends the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr uint16_t kMsgcoreLoadBalancerPort = 20207;
inline constexpr uint16_t kLoadBalancerPort = 20208;
inline constexpr size_t kMsgcoreLoadBalancerReadSize = 64;
inline constexpr size_t kLoadBalancerReadSize = 128;
inline constexpr const char* kLbUp = "LB_UP";
inline constexpr const char* kLbOk = "LB_OK";
inline constexpr const char* kLbNoJobs = "NOJOBS";
inline constexpr const char* kLbErrorDetails = "ERROR";
inline constexpr const char* kSlaveIdInfoPath = "/var/run/slavemsgidinfo_file";

namespace lb_outcome {
inline constexpr int kNoSlave = -1;
inline constexpr int kOneSlaveOneRequest = 0;
inline constexpr int kOneSlaveSeveralRequests = 1;
inline constexpr int kSeveralSlaves = 2;
}  // namespace lb_outcome

struct LbOutcome {
  int code = lb_outcome::kNoSlave;
  std::string slave_address;  // code 0: dotted address
  int slave_number = 0;       // codes 0 and 1: 1..4
  uint32_t slave_message_id = 0;  // code 0
};

// The details field of an outcome ("ERROR", "address:N:id", "N" or empty).
std::string build_lb_outcome_details(const LbOutcome& outcome);
// CODE and DET as they came. Refuses codes other than -1..2, -1 without
// "ERROR", a code 0 detail that is not address:N:id with N 1..4 and a
// decimal id, a code 1 detail that is not N.
Parsed<LbOutcome> parse_lb_outcome(std::string_view code, std::string_view details);

std::string build_lb_up();
std::string build_lb_ok();
// "LB_OK request|reply ID CODE[ DET]".
std::string build_lb_ok_report(bool request, uint32_t message_id, const LbOutcome& outcome);

struct LbReport {
  bool request = false;  // the second field begins with "request"
  uint32_t message_id = 0;
  std::string code, details;  // as they came; parse_lb_outcome reads them
};

struct LbMessage {
  bool asks_for_job = false;
  // From three fields on. An ID that is not decimal or a missing CODE make
  // report_error say so (the job request still counts).
  std::optional<LbReport> report;
  std::string report_error;
};

// msgcore's reading of a datagram (up to its first zero byte). Fails for
// the messages that are ignored ("LB_UP", or no "LB_OK", or no field).
Parsed<LbMessage> parse_lb_message(std::string_view datagram);

// msgcore's answer to a job request.
std::string build_lb_job_reply(std::string_view path, bool api);

struct LbJobReply {
  bool no_jobs = false;
  bool api = false;
  std::string path;
  uint32_t message_id = 0;
  int priority = 2;  // 1..3 from an API job's path, else 2
};

// The load balancer's reading of the answer (up to its first zero byte):
// "NOJOBS"; a path ending in "api" (its last name split at "-": message id,
// an unused field, priority); or a plain path (message id 0, priority 2).
// Fails for an empty answer and a path not beginning with "/".
Parsed<LbJobReply> parse_lb_job_reply(std::string_view datagram);

struct SlaveIds {
  std::string address;  // dotted
  int index = 0;        // from 0
  std::vector<uint32_t> ids;
};

// The whole file.
std::string build_slave_id_info(const std::vector<SlaveIds>& slaves);
// The lines up to the first without ";". Fails (nothing taken) for a line
// whose address, index or ids do not read.
Parsed<std::vector<SlaveIds>> parse_slave_id_info(std::string_view text);

}  // namespace smsgw::link
