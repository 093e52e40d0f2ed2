// The log pages: one activity log between <PRE> and </PRE>.
#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// The log file a log name names; "" for an unknown name or modem.
std::string log_path(std::string_view name, std::string_view modem_arg) {
  struct Modem {
    std::string_view name, suffix;
  };
  for (Modem m : {Modem{"smssent", "_sent.log"}, Modem{"smsinbox", "_recv.log"}, Modem{"livelog", "_live.log"},
                  Modem{"smsfailure", "_fail.log"}}) {
    if (name != m.name) continue;
    // An omitted modem number counts as modem 1. Pages number modems from 1 but the files from 0,
    // so "smssent" with "3" gives /var/log/modem2_sent.log. Text without a leading number becomes
    // 0 and fails the range check below.
    int k = modem_arg.empty() ? 1 : to_int(modem_arg);
    if (k < 1 || k > 8) return "";
    return "/var/log/modem" + std::to_string(k - 1) + std::string(m.suffix);
  }
  // Matched by prefix, so any name that begins this way gets the same file; the names below must
  // match whole.
  if (name.starts_with("spreaddlog")) return "/var/log/spreadd_live.log";
  if (name == "httprecvfailurelog") return "/var/log/recv_api_fail.log";
  if (name == "httprecvlog") return "/var/log/recv_api_live.log";
  if (name == "systemlog") return "/var/log/system.log";
  if (name == "httpsentlog") return "/var/run/http-sent-logs";
  if (name == "httpsendfailurelog") return "/var/run/http-send-failure-log";
  if (name == "httpsentlivelog") return "/var/log/send_http_api_live.log";
  if (name == "tcpsentlivelog") return "/var/log/send_tcp_api_live.log";
  return "";
}

}  // namespace

void logs(Page& p, const Args& a) {
  std::string path = log_path(arg(a, 0), arg(a, 1));
  if (path.empty()) return;
  // These two files are rebuilt on request, so the call has to come before the read. The flag
  // tells which one: true for httpsentlog, false for httpsendfailurelog.
  if (arg(a, 0) == "httpsentlog" || arg(a, 0) == "httpsendfailurelog") rebuild_api_log(arg(a, 0) == "httpsentlog");
  auto bytes = read_file(path);
  if (!bytes) return;
  p << "<PRE id=\"log\">";
  // The cut to 255 bytes comes before the escaping; the other way round it could split an entity
  // such as &amp;.
  for (std::string_view line : split_lines(*bytes)) p << html(line.substr(0, 255)) << "\n";
  p << "</PRE>\n";
}

}  // namespace pagegen
