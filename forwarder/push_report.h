// What the forwarder writes to the system log about a push, as pure
// functions: for each thing that can happen to a batch, its live-log line
// and its failure line, and the record line that opens every failure pair.
// Every text that carries the request, the body or the message comes here
// with the password already masked.
//
//   | happening                | live log ("livelog: ...")    | failure line    |
//   |--------------------------|------------------------------|-----------------|
//   | host name not configured | body, HOSTNAME Not Configured | ...for modem 1  |
//   | name not resolved        | body, Unknown HOST           | Unknown HOST    |
//   | no socket                | body, Cannot open a socket   | Cannot open     |
//   | local bind failed        | -                            | Cannot bind port|
//   | connect failed           | body, Unable to Connect      | Unable to ...   |
//   | write failed             | request, Couldn't Able ...   | Couldn't Able...|
//   | written                  | request                      | -               |
//   | no response / no reply   | Timed out                    | Timed out       |
//   | HTTP: not HTTP           | -                            | FAILED DUE TO:  |
//   | HTTP: status not 200     | -                            | FAILED DUE TO:  |
//   | TCP: reply received      | the reply                    | -               |
//   | TCP: reply not "OK"      | Responded with               | Responded with  |
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "forwarder/push_format.h"

namespace forwarder {

enum class Happening {
  kHostnameMissing,
  kUnknownHost,
  kNoSocket,
  kBindFailed,
  kConnectFailed,
  kWriteFailed,
  kWritten,
  kNoResponse,
  kNonHttp,
  kBadStatus,
  kReplyReceived,
  kReplyNotOk,
};

// What the lines are filled with.
struct ReportContext {
  bool http = true;
  bool single = false;       // a single record pushed on its own
  std::string body;          // the batch body, password masked
  std::string request;       // the request or message, password masked
  std::string port;          // the server port as configured
  std::string detail;        // the non-HTTP text, status text or reply
};

struct ReportLines {
  std::optional<std::string> live;
  std::optional<std::string> failure;
};
ReportLines report_lines(Happening happening, const ReportContext& context);

// The first line of a failure pair: the failure context (interval mode) or
// the record read last (immediate mode).
std::string failure_record_line(long post_interval, const std::string& failure_context,
                                const PushRecord& last);

}  // namespace forwarder
