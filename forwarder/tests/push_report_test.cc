/*
 * Pins the wording that each outcome of a push leaves in the live log and the failure log. A
 * Happening and a ReportContext go into report_lines(), which gives back two optional texts, one
 * for each log. The table walks through the outcomes for HTTP and TCP, and the later tests cover
 * the single-record variants and the line that opens a failure entry. Comparison is exact, so odd
 * spacing, colons and line ends are part of the format.
 */
#include "forwarder/push_report.h"

#include <gtest/gtest.h>

namespace forwarder {
namespace {

// The fields hold recognisable markers, so an expected line shows which of them a format uses:
// BODY for failures before the write, REQUEST once a write was tried.
ReportContext context(bool http, bool single = false) {
  return {http, single, "BODY", "REQUEST", "8080", "DETAIL"};
}

TEST(ForwarderReport, EachHappeningHasTheLinesOfItsProtocol) {
  struct Case {
    Happening h;
    bool http;
    // An unset text means that this log gets no line at all, which differs from an empty line.
    std::optional<std::string> live;
    std::optional<std::string> failure;
  } cases[] = {
      {Happening::kHostnameMissing, true,
       "livelog: Tessaline iRelay to Server\nBODY\nFAILED:HOSTNAME  Not Configured.",
       "faillog: FAILED: HOSTNAME Not Configured for modem 1\n"},
      {Happening::kUnknownHost, true,
       "livelog: Tessaline iRelay to HTTP Server:\nBODY\nHTTP Server to Tessaline iRelay\n"
       "FAILED:Unknown HOST,Couldn't able to resolve",
       "faillog: FAILED: Unknown HOST,Couldn't able to resolve"},
      {Happening::kUnknownHost, false,
       "livelog: Tessaline iRelay to TCP Server\nBODY\nTCP Server to Tessaline iRelay\n"
       "FAILED:Unknown HOST,Couldn't able to resolve",
       "faillog: FAILED: Unknown HOST,Couldn't able to resolve"},
      {Happening::kNoSocket, false,
       "livelog: Tessaline iRelay to TCP Server\nBODY\nTCP Server to Tessaline iRelay\n"
       "FAILED:Cannot open a socket",
       "faillog: FAILED: Cannot open socket"},
      {Happening::kBindFailed, true, std::nullopt, "faillog: FAILED: Cannot bind port 8080 TCP"},
      {Happening::kConnectFailed, true,
       "livelog: Tessaline iRelay to HTTP Server\nBODY\nHTTP Server to Tessaline iRelay\n"
       "FAILED:Unable to Connect to Server",
       "faillog: FAILED:  Unable to Connect to Server"},
      {Happening::kWriteFailed, true,
       "livelog: Tessaline iRelay to HTTP Server\nREQUEST\nHTTP Server to Tessaline iRelay\n"
       "FAILED:Couldn't Able to Send to Server.\n",
       "faillog: FAILED:   Couldn't Able to Send to Server.\n"},
      {Happening::kWriteFailed, false,
       "livelog: Tessaline iRelay to TCP Server\nREQUEST\nTCP Server to Tessaline iRelay\n"
       "FAILED:Couldn't Able to Send to Server.\n",
       "faillog: FAILED: Couldn't Able to Send to Server.\n"},
      {Happening::kWritten, true, "livelog: Tessaline iRelay to HTTP Server:\nREQUEST", std::nullopt},
      {Happening::kWritten, false, "livelog: Tessaline iRelay to TCP Server\nREQUEST\n", std::nullopt},
      {Happening::kNoResponse, true,
       "livelog: HTTP Server to Tessaline iRelay\nFAILED:No response from server , Timed out.",
       "faillog: HTTP Server to Tessaline iRelay\nFAILED:No response from server , Timed out."},
      {Happening::kNoResponse, false, "livelog: FAILED:No response from server , Timed out.\n",
       "faillog: FAILED:No response from server , Timed out.\n"},
      {Happening::kNonHttp, true, std::nullopt, "FAILED DUE TO:DETAIL"},
      {Happening::kBadStatus, true, std::nullopt, "FAILED DUE TO:DETAIL\r\n"},
      {Happening::kReplyReceived, false, "livelog: TCP Server to Tessaline iRelay\n DETAIL",
       std::nullopt},
      {Happening::kReplyNotOk, false, "livelog: FAILED:  TCP Server Responded with DETAIL\n",
       "faillog: FAILED:  TCP Server Responded with DETAIL\n"},
  };
  // These cases use the batch layout, since context() leaves single at false.
  for (const Case& c : cases) {
    ReportLines lines = report_lines(c.h, context(c.http));
    // The enumerator is printed as its number, because a scoped enum has no stream output of its
    // own.
    EXPECT_EQ(lines.live, c.live) << static_cast<int>(c.h) << " http " << c.http;
    EXPECT_EQ(lines.failure, c.failure) << static_cast<int>(c.h) << " http " << c.http;
  }
}

TEST(ForwarderReport, ASingleRecordDiffersWhereItsFormatsDo) {
  ReportLines no_host = report_lines(Happening::kHostnameMissing, context(true, true));
  // For a single record the missing host name goes to the failure log only; the batch case above
  // has a live line too.
  EXPECT_FALSE(no_host.live);
  EXPECT_EQ(no_host.failure, "faillog: FAILED: HOSTNAME Not Configured for modem 1\n");
  ReportLines refused = report_lines(Happening::kReplyNotOk, context(false, true));
  // The single layout drops the line end of the live text, while the failure text keeps it.
  EXPECT_EQ(refused.live, "livelog: FAILED:  TCP Server Responded with DETAIL");
  EXPECT_EQ(refused.failure, "faillog: FAILED:  TCP Server Responded with DETAIL\n");
}

TEST(ForwarderReport, TheFailurePairOpensWithTheBatchOrTheLastRecord) {
  PushRecord last{"1:NA", "+1", "26/12/21", "10:00:01", "Hi"};
  // With 60 as first argument the given batch text is used and the last record is ignored; with 0
  // it is the other way round.
  EXPECT_EQ(failure_record_line(60, "FROM:+1\r\n", last), "faillog: FROM:+1\r\n");
  // Built from the last record, the line separates its items with a bare LF, has no line end after
  // the text and leaves out the modem.
  EXPECT_EQ(failure_record_line(0, "ignored", last),
            "faillog: FROM:+1\nDATE:26/12/21\nTIME:10:00:01\nSMS:Hi");
}

}  // namespace
}  // namespace forwarder
