// The log lines of a push.
#include "forwarder/push_report.h"

namespace forwarder {
namespace {

// Words the log lines for each outcome of a push. report_lines is the entry point: it words the
// missing host name and the written request itself, passes failures up to and including the write
// to connection_failure, and leaves what concerns the answer to reply_report. Each result pairs a
// live line with a failure line, and an empty optional means there is no line of that kind. The
// functions keep no state and mask nothing, so the context must arrive with the password already
// masked.
const std::string kProductText = kProduct;

std::string server_kind(bool http) { return http ? "HTTP" : "TCP"; }

// "livelog: <product> to <kind> Server<colon>\n<text>\n<kind> Server to <product>\nFAILED:<why>"
std::string live_failure(const ReportContext& c, bool colon, std::string_view text,
                         std::string_view why) {
  std::string kind = server_kind(c.http);
  return "livelog: " + kProductText + " to " + kind + " Server" + (colon ? ":" : "") + "\n" +
         std::string(text) + "\n" + kind + " Server to " + kProductText + "\nFAILED:" +
         std::string(why);
}

ReportLines connection_failure(Happening h, const ReportContext& c) {
  switch (h) {
    case Happening::kUnknownHost:
      // The colon after "Server" appears only for HTTP here; the other connection failures pass
      // false and leave it out for both protocols.
      return {live_failure(c, c.http, c.body, "Unknown HOST,Couldn't able to resolve"),
              "faillog: FAILED: Unknown HOST,Couldn't able to resolve"};
    case Happening::kNoSocket:
      return {live_failure(c, false, c.body, "Cannot open a socket"),
              "faillog: FAILED: Cannot open socket"};
    case Happening::kBindFailed:
      return {std::nullopt, "faillog: FAILED: Cannot bind port " + c.port + " TCP"};
    case Happening::kConnectFailed:
      return {live_failure(c, false, c.body, "Unable to Connect to Server"),
              "faillog: FAILED:  Unable to Connect to Server"};
    // report_lines sends only kWriteFailed here. The live line shows the request, not the body as
    // in the cases above, because this failure comes while that request is being sent.
    default:
      return {live_failure(c, false, c.request, "Couldn't Able to Send to Server.\n"),
              c.http ? "faillog: FAILED:   Couldn't Able to Send to Server.\n"
                     : "faillog: FAILED: Couldn't Able to Send to Server.\n"};
  }
}

ReportLines reply_report(Happening h, const ReportContext& c) {
  switch (h) {
    case Happening::kNoResponse: {
      // The HTTP wording names both ends and has no final newline; the TCP wording is the reverse.
      std::string line = c.http ? "livelog: HTTP Server to " + kProductText +
                                      "\nFAILED:No response from server , Timed out."
                                : "livelog: FAILED:No response from server , Timed out.\n";
      std::string failure = c.http ? "faillog: HTTP Server to " + kProductText +
                                         "\nFAILED:No response from server , Timed out."
                                   : "faillog: FAILED:No response from server , Timed out.\n";
      return {line, failure};
    }
    case Happening::kNonHttp:
      return {std::nullopt, "FAILED DUE TO:" + c.detail};
    case Happening::kBadStatus:
      return {std::nullopt, "FAILED DUE TO:" + c.detail + "\r\n"};
    case Happening::kReplyReceived:
      return {"livelog: TCP Server to " + kProductText + "\n " + c.detail, std::nullopt};
    // Serves kReplyNotOk, the one value left over. A new Happening that report_lines does not list
    // would also land here and be worded as a TCP reply.
    default: {
      // Only the live line loses its newline for a single record; the failure line keeps it.
      std::string end = c.single ? "" : "\n";
      return {"livelog: FAILED:  TCP Server Responded with " + c.detail + end,
              "faillog: FAILED:  TCP Server Responded with " + c.detail + "\n"};
    }
  }
}

}  // namespace

ReportLines report_lines(Happening h, const ReportContext& c) {
  switch (h) {
    case Happening::kHostnameMissing: {
      std::string failure = "faillog: FAILED: HOSTNAME Not Configured for modem 1\n";
      if (c.single) return {std::nullopt, failure};
      return {"livelog: " + kProductText + " to Server\n" + c.body +
                  "\nFAILED:HOSTNAME  Not Configured.",
              failure};
    }
    case Happening::kWritten:
      // The empty braces give an empty optional, not an empty string, so a written request has no
      // failure line.
      if (c.http) return {"livelog: " + kProductText + " to HTTP Server:\n" + c.request, {}};
      return {"livelog: " + kProductText + " to TCP Server\n" + c.request + "\n", {}};
    case Happening::kUnknownHost:
    case Happening::kNoSocket:
    case Happening::kBindFailed:
    case Happening::kConnectFailed:
    case Happening::kWriteFailed:
      return connection_failure(h, c);
    default:
      return reply_report(h, c);
  }
}

std::string failure_record_line(long post_interval, const std::string& failure_context,
                                const PushRecord& last) {
  // Interval mode passes on the batch's context, with CR LF between its parts and already cut to
  // 511 characters; immediate mode builds the line from one record, with plain LF and no cut of
  // its own.
  if (post_interval != 0) return "faillog: " + failure_context;
  return "faillog: FROM:" + last.sender + "\nDATE:" + last.date + "\nTIME:" + last.time +
         "\nSMS:" + last.text;
}

}  // namespace forwarder
