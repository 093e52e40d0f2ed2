// The API send logs, rebuilt from the binary API status records whenever
// their page is shown: one line per message of the chosen kind (sent, or
// failed), with the slaves that took it.
#include <cstdio>
#include <ctime>

#include "common-quillon/link/api_status_file.h"
#include "web/pagegen/api_log_lines.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

namespace link = smsgw::link;

// Turns the binary API status records into the text of the sent log or the failure log.
// rebuild_api_log gathers the inputs, build_api_log walks the fixed-size records and picks those
// of the wanted kind, and api_log_line formats each, with slave_list adding the slaves where the
// record points to a list. Without a status file the old log stays as it is; without a slave file
// only the slave lists are missing.
constexpr size_t kLargeStatusFile = 511999;
constexpr long kRecentRecords = 50;

}  // namespace

bool api_status_failed(int code) { return code == 4 || code >= 601; }

std::string asctime_text(const link::RecordTime& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // The double modulo keeps the index inside the table even for a negative value: a wday of -1
  // becomes 6, "Sat". The year counts from 1900, so 124 prints as 2024.
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[((t.wday % 7) + 7) % 7],
                kMonths[((t.mon % 12) + 12) % 12], t.mday, t.hour, t.min, t.sec, 1900 + t.year);
  return buf;
}

std::string slave_list(const link::ApiStatusRecord& r, std::string_view slave_file) {
  auto header = link::parse_slave_message_id_header(slave_file.substr(0, link::kSlaveMessageIdHeaderSize));
  // An index below the first one in the file has no entry, and the unsigned subtraction that
  // follows would wrap around.
  if (!header || r.slave_ids_index < header->first_index) return "";
  uint64_t first = link::kSlaveMessageIdHeaderSize +
                   uint64_t{r.slave_ids_index - header->first_index} * link::kSlaveMessageIdRecordSize;
  std::string out;
  link::Ipv4Bytes last{};
  for (int k = 0; k < r.slave_ids_count; ++k) {
    uint64_t at = first + uint64_t(k) * link::kSlaveMessageIdRecordSize;
    // One entry beyond the end of the file drops the whole list, not just the rest of it.
    if (at + link::kSlaveMessageIdRecordSize > slave_file.size()) return "";
    auto rec = link::parse_slave_message_id_record(slave_file.substr(at, link::kSlaveMessageIdRecordSize));
    if (!rec) return "";
    // Neighbouring entries of one slave share a bracket: ids 5 and 6 from slave A, then 7 from B,
    // give " A[5,6] B[7]". A slave that comes up again later opens a new bracket.
    if (k == 0)
      out += " " + link::format_ipv4(rec->slave_address) + "[";
    else if (rec->slave_address != last)
      out += "] " + link::format_ipv4(rec->slave_address) + "[";
    else
      out += ",";
    out += std::to_string(rec->slave_message_id);
    last = rec->slave_address;
  }
  return out.empty() ? out : out + "]";
}

std::string api_log_line(const link::ApiStatusRecord& r, std::string_view slave_file) {
  char head[160];
  std::snprintf(head, sizeof head, "[%s] : [MSG ID] : %5d [STATUS] : %s", asctime_text(r.time).c_str(),
                static_cast<int>(r.id), smsgw::link::api_status_text(r.status));
  std::string line = head;
  // Without a list, the one slave held in the record itself is shown. With one, the slave number
  // is printed even when slave_list comes back empty.
  if (r.status == 6 && r.slave_ids_count == 0) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "%d [%s(%d)]", r.slave_number, link::format_ipv4(r.slave_address).c_str(),
                  static_cast<int>(r.slave_message_id));
    line += tail;
  } else if (r.status == 6) {
    line += std::to_string(r.slave_number) + slave_list(r, slave_file);
  } else if (r.status == 8) {
    line += slave_list(r, slave_file);
  }
  return line + "\n";
}

std::string build_api_log(std::string_view status_file, std::string_view slave_file, bool sent, long last_done) {
  std::string out;
  if (status_file.size() < link::kApiStatusHeaderSize) return out;
  size_t at = link::kApiStatusHeaderSize;
  long stop_after = -1;
  // The shortcut is for the sent log only; the failure log is always built from the whole file.
  if (sent && status_file.size() > kLargeStatusFile && last_done > 0) {
    auto first = link::parse_api_status_record(status_file.substr(at, link::kApiStatusRecordSize));
    if (first) {
      // Counts on ids rising by one per record. With a first id of 1000 and last_done 6000, 4950
      // records are skipped and ids 5950 to 6000 are read, 51 in all. A skip past the end of the
      // file leaves the log empty.
      long skip = last_done - static_cast<long>(first->id) - kRecentRecords;
      if (skip > 0) at += static_cast<size_t>(skip) * link::kApiStatusRecordSize;
      stop_after = last_done;
    }
  }
  for (; at + link::kApiStatusRecordSize <= status_file.size(); at += link::kApiStatusRecordSize) {
    auto r = link::parse_api_status_record(status_file.substr(at, link::kApiStatusRecordSize));
    if (!r) break;
    // True for a good record when sent is set and for a failed one when it is not.
    if (api_status_failed(r->status) != sent) out += api_log_line(*r, slave_file);
    // Tested after the line is added, so the last-done record is still in the log, and tested for
    // records of the other kind too, so that the walk ends there as well.
    if (stop_after >= 0 && static_cast<long>(r->id) >= stop_after) break;
  }
  return out;
}

void rebuild_api_log(bool sent) {
  auto status = read_file(link::kApiStatusPath);
  if (!status) return;
  std::string slaves = read_file(link::kSlaveMessageIdPath).value_or("");
  long last_done = to_int(config_value("/var/config/api.conf", "last-done"));
  write_file(sent ? "/var/run/http-sent-logs" : "/var/run/http-send-failure-log",
             build_api_log(*status, slaves, sent, last_done));
}

}  // namespace pagegen
