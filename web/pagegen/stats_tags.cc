// Statistics: per-modem figures (after asking the driver to refresh them),
// trigger and job counters, the home page's counters and the load
// balancer's table.
#include <cstdint>
#include <cstring>

#include "common-quillon/link/pid_file.h"
#include "common-quillon/parsing.h"
#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// Looks at the first "State:" line of the process's status. An unreadable status counts as a
// zombie, since callers just want to know whether a signal and the wait after it are worthwhile; a
// status without that line counts as alive.
bool is_zombie(pid_t pid) {
  auto status = read_file("/proc/" + std::to_string(pid) + "/status", 8192);
  if (!status) return true;  // no such process: nobody to signal
  for (std::string_view line : split_lines(*status))
    if (line.starts_with("State:")) return line.find("(zombie)") != std::string_view::npos;
  return false;
}

// The file is parsed afresh on each call, and an unreadable one is treated like an empty text.
std::vector<smsgw::link::PidRecord> pid_records() {
  return smsgw::link::parse_pid_file(read_file(smsgw::link::kPidFilePath, 4096).value_or(""));
}

// Signals the first modem driver for fresh figures; false when it is a
// zombie (or gone) and was left alone.
bool refresh_first_driver(Page& p, int seconds) {
  // Takes the first record whatever its device is. The empty test has to come before records[0] is
  // touched, and pid 0 is refused because kill() on it would reach the caller's whole process
  // group.
  auto records = pid_records();
  if (records.empty() || records[0].pid == 0 || is_zombie(records[0].pid)) return false;
  p.servers->refresh_driver(records[0].pid, seconds);
  return true;
}

// The index counts from 0, so modem 1 has its figures in sms_stats_modem0. A failed lookup gives
// "", the same as an empty value, and the callers put in their own default.
std::string stats_value(int index, const char* key) {
  char value[128] = {0};
  std::string path = "/var/run/sms_stats_modem" + std::to_string(index);
  if (get_config_value(path.c_str(), key, value, sizeof value) != 0) return "";
  return skip_leading_space(value);
}

// The 32-bit host-order integers of a binary counter file.
std::vector<int32_t> counters(std::string_view path) {
  // The division drops an incomplete last integer: 10 bytes give 2 counters. A missing file gives
  // an empty vector, so callers check the size before indexing. The copy by memcpy avoids reading
  // the byte buffer through an int32_t pointer.
  std::string bytes = read_file(path, 4096).value_or("");
  std::vector<int32_t> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The value is escaped here but label and id are printed as they are, so these two must be ready
// markup.
void row(Page& p, std::string_view label, std::string_view value, std::string_view id) {
  p << "<tr><th scope=\"row\">" << label << "</th><td id=\"" << id << "\">" << html(value) << "</td></tr>\n";
}

// Returns a copy because the lines are views into bytes, which ends with this function. A missing
// file and an empty one both give "".
std::string lb_first_line() {
  auto bytes = read_file("/var/config/lb_conf");
  if (!bytes) return "";
  auto lines = split_lines(*bytes);
  return lines.empty() ? "" : std::string(lines.front());
}

// Finds both words anywhere in the line, so "master enable" passes; "master disable" fails, as
// "disable" does not contain "enable".
bool enabled_master(std::string_view line) {
  return line.find("master") != std::string_view::npos && line.find("enable") != std::string_view::npos;
}

// The inline chart of a modem's counters, next to the numbers: one bar per
// counter, scaled to the largest.
void stats_chart(Page& p, const std::vector<std::pair<std::string, long>>& bars) {
  // Starting at 1 keeps the division below valid when every counter is zero.
  long top = 1;
  for (const auto& b : bars) top = b.second > top ? b.second : top;
  const int width = 320, bar_h = 18, gap = 8, label_w = 110;
  // Each bar takes 26 units with its gap, plus one gap at the top: four bars give 4 * 26 + 8 =
  // 112.
  int height = static_cast<int>(bars.size()) * (bar_h + gap) + gap;
  p << "<figure class=\"chart\">\n<svg id=\"stats_chart\" role=\"img\" aria-labelledby=\"stats_chart_title\" viewBox=\"0 0 "
    << width << " " << height << "\" width=\"100%\" style=\"max-width:" << width << "px\">\n"
    << "<title id=\"stats_chart_title\">Counters of this modem</title>\n";
  int y = gap;
  for (const auto& [label, value] : bars) {
    // The longest bar is 320 - 110 - 50 = 160 units, which leaves 50 for the number at its right.
    // Multiplying before dividing keeps the fraction: 50 out of a top of 200 gives 50 * 160 / 200
    // = 40. A negative value gets no bar but is still printed.
    long w = value <= 0 ? 0 : value * (width - label_w - 50) / top;
    p << "<text x=\"0\" y=\"" << (y + 13) << "\" class=\"chart-label\">" << html(label) << "</text>\n"
      << "<rect x=\"" << label_w << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << bar_h << "\" class=\"chart-bar\"/>\n"
      << "<text x=\"" << (label_w + w + 4) << "\" y=\"" << (y + 13) << "\" class=\"chart-value\">" << value << "</text>\n";
    y += bar_h + gap;
  }
  p << "</svg>\n</figure>\n";
}

}  // namespace

// The title is printed even for a modem number the unit lacks; the rest is not. The driver is
// asked to refresh before any of its figures are read, and that order has to stay or the page
// shows the previous ones.
void get_sms_stats(Page& p, const Args& a) {
  int modem = to_int(arg(a, 0));
  p << "<h1 class=\"title\">Statistics &amp; Logs &gt;&gt; SMS Statistics</h1>\n";
  if (modem < 1 || modem > p.unit.modems) return;
  if (p.unit.modems > 1) {
    p << "<nav class=\"tabs\" aria-label=\"Modems\">\n";
    for (int m = 1; m <= p.unit.modems; ++m)
      p << "<a id=\"modem_tab" << m << "\" href=\"statsQuillon.html?" << sid(p) << "&amp;" << m << "\""
        << (m == modem ? " class=\"test\" aria-current=\"page\"" : "") << ">Modem" << m << "</a>\n";
    p << "</nav>\n";
  }
  // Here the driver is matched by device name, not by position as in refresh_first_driver. The
  // loop stops at the first live match so the page waits once; without a match the figures last
  // written are shown.
  std::string device = modem_device(modem - 1, p.unit.modems);
  for (const auto& r : pid_records()) {
    if (r.device == device && r.pid != 0 && !is_zombie(r.pid)) {
      p.servers->refresh_driver(r.pid, 1);
      break;
    }
  }
  int index = modem - 1;
  std::string sig = stats_value(index, "sigVal");
  // The number is taken before the remark is appended, and the empty test keeps a missing figure
  // from being called weak. A figure of "5" becomes "5 (weak signal)", while "12" stays as it is.
  int sig_number = to_int(sig);
  if (!sig.empty() && sig_number >= 0 && sig_number <= 7) sig += " (weak signal)";
  std::string sim = stats_value(index, "sim_status");
  if (sim.empty()) sim = "Disabled - SIM Inactive";
  auto inbox = counters("/var/run/inbox_count");
  // The file has one slot per modem; a file too short for this modem counts as 0.
  long inbox_count = index < static_cast<int>(inbox.size()) ? inbox[static_cast<size_t>(index)] : 0;
  std::string sent = stats_value(index, "smsCount");
  std::string send_rate = stats_value(index, "send_rate"), recv_rate = stats_value(index, "recv_rate");
  p << "<div class=\"stats\">\n<section class=\"panel\">\n<h2>SMS Statistics</h2>\n<table class=\"figures\" id=\"sms_statistics\">\n";
  row(p, "SIM Status", sim, "stat_sim");
  row(p, "Signal Strength", sig, "stat_signal");
  row(p, "Messages in Inbox", std::to_string(inbox_count), "stat_inbox");
  row(p, "Messages Sent", sent.empty() ? "0" : sent, "stat_sent");
  row(p, "Rate of Sent Messages", send_rate.empty() ? "0" : send_rate, "stat_send_rate");
  row(p, "Rate of Received Messages", recv_rate.empty() ? "0" : recv_rate, "stat_recv_rate");
  p << "</table>\n</section>\n";
  stats_chart(p, {{"Inbox", inbox_count}, {"Sent", to_int(sent)}, {"Send rate", to_int(send_rate)},
                  {"Receive rate", to_int(recv_rate)}});
  p << "</div>\n";
  std::string configured = p.servers->msgcore("get-sms total-entries trigger^|^sms^|^");
  // Covers both an error reply and the "ERROR" that msgcore gives when no reply came.
  if (configured.find("ERROR") != std::string::npos) configured = "0";
  auto trig = counters("/var/run/trig_stat");
  p << "<section class=\"panel\">\n<h2>Triggers Statistics</h2>\n<table class=\"figures\" id=\"trigger_statistics\">\n";
  row(p, "Broadcast Triggers Configured", configured, "stat_trig_configured");
  row(p, "Broadcast Triggers Received", std::to_string(trig.size() > 0 ? trig[0] : 0), "stat_trig_broadcast");
  row(p, "Action Triggers Received", std::to_string(trig.size() > 1 ? trig[1] : 0), "stat_trig_action");
  p << "</table>\n</section>\n";
  std::vector<long> jobs(6, 0);
  long outbox = 0;
  auto job_file = read_file("/var/run/job_stats_file");
  std::string lb = lb_first_line();
  // Without the job file or a first line in lb_conf, the job figures and the outbox count all stay
  // 0.
  if (job_file && !lb.empty()) {
    auto lines = split_lines(*job_file);
    for (size_t i = 0; i < lines.size() && i < jobs.size(); ++i) jobs[i] = to_int(lines[i]);
    if (!enabled_master(lb)) jobs[4] = 0;
    outbox = to_int(read_file("/var/run/outbox_count").value_or("0"));
  }
  p << "<section class=\"panel\">\n<h2>Job Statistics</h2>\n<table class=\"figures\" id=\"job_statistics\">\n";
  row(p, "Entries in Outbox", std::to_string(outbox), "stat_outbox");
  row(p, "Low Priority Jobs Queued", std::to_string(jobs[1]), "stat_jobs_low");
  row(p, "Normal Priority Jobs Queued", std::to_string(jobs[2]), "stat_jobs_normal");
  row(p, "High Priority Jobs Queued", std::to_string(jobs[3]), "stat_jobs_high");
  row(p, "Jobs Distributed", std::to_string(jobs[4]), "stat_jobs_distributed");
  row(p, "Jobs Dispatched", std::to_string(jobs[5]), "stat_jobs_dispatched");
  p << "</table>\n</section>\n";
}

// Positions in the script array carry the meaning: 0 to 2 are the counts asked of the server in
// the order of the list below, 3 the inbox total over the modems, 4 the outbox, and from 5 on the
// counters of sms_stats_file. Adding an entry early shifts all that follow.
void sms_stats(Page& p, const Args&) {
  int i = 0;
  for (const char* what : {"phone_book", "trigger^|^sms", "trigger^|^ctrl_data"}) {
    std::string reply = p.servers->msgcore(std::string("get-sms total-entries ") + what + "^|^");
    if (reply.find("ERROR") != std::string::npos) reply = "0";
    p << "sms_stat[" << i++ << "]=\"" << js(reply) << "\";\n";
  }
  // Entry counts of the inbox and outbox, as their stores count them.
  auto inbox = counters("/var/run/inbox_count");
  long in_total = 0;
  for (int32_t c : inbox) in_total += c;
  p << "sms_stat[" << i++ << "]=\"" << in_total << "\";\n";
  p << "sms_stat[" << i++ << "]=\"" << to_int(read_file("/var/run/outbox_count").value_or("0")) << "\";\n";
  auto values = counters("/var/config/sms_stats_file");
  for (size_t k = 0; k < values.size(); ++k, ++i) {
    long v = values[k];
    // Since i starts this loop at 5, index 10 is counter 5, and it is printed as its excess over
    // counter 4: values of 40 and then 100 give 60.
    if (i == 10 && k > 0) v = static_cast<long>(values[k]) - values[k - 1];
    p << "sms_stat[" << i << "]=\"" << v << "\";\n";
  }
}

namespace {

// Line `line` of /var/run/sigStrength, else the first driver's own figure.
void first_modem_figure(Page& p, size_t line, const char* key, const char* missing) {
  // Without a live first driver the tag prints nothing, not even the placeholder.
  if (!refresh_first_driver(p, 2)) return;
  if (auto bytes = read_file("/var/run/sigStrength")) {
    auto lines = split_lines(*bytes);
    // Once sigStrength can be read it decides: a line it lacks prints as empty and does not fall
    // back to the driver's figure.
    p << html(line < lines.size() ? lines[line] : std::string_view());
    return;
  }
  std::string v = stats_value(0, key);
  p << html(v.empty() ? missing : v);
}

}  // namespace

void signal_display(Page& p, const Args&) { first_modem_figure(p, 0, "sigVal", "SIG3"); }
void totSentMsg(Page& p, const Args&) { first_modem_figure(p, 1, "smsCount", "tot3"); }

void lb_ldjob_stats(Page& p, const Args&) {
  std::string first = lb_first_line();
  if (first.empty()) {
    p << "<p class=\"notice\" id=\"lb_stats\">Unable to Determine Master or Slave</p>\n";
    return;
  }
  // Stricter than enabled_master: the line must begin with "master", not merely contain it.
  if (!(first.starts_with("master") && first.find("enable") != std::string::npos)) {
    p << "<p class=\"notice\" id=\"lb_stats\">Statistics Not Available As Master is Disabled</p>\n";
    return;
  }
  p << "<table class=\"list\" id=\"lb_stats\">\n<thead><tr><th scope=\"col\">Slaves</th><th scope=\"col\">Load</th>"
       "<th scope=\"col\">Jobs Distributed</th></tr></thead>\n<tbody>\n";
  long n = 1;
  const std::string file_text = read_file("/var/tmp/ld_n_job_stats").value_or("");
  for (std::string_view line : split_lines(file_text)) {
    size_t a = line.find(' ');
    // The missing first space is passed on as it is, because npos + 1 wraps to 0 and would restart
    // the search at the beginning of the line.
    size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    // The first two spaces cut the line into three cells, and further spaces stay in the last one:
    // "slave1 20 135" gives slave1, 20 and 135. Shorter lines are skipped without advancing n, so
    // the row classes keep their sequence.
    if (b == std::string_view::npos) continue;
    p << "<tr class=\"" << row_class(n++) << "\"><td>" << html(line.substr(0, a)) << "</td><td>"
      << html(line.substr(a + 1, b - a - 1)) << "</td><td>" << html(line.substr(b + 1)) << "</td></tr>\n";
  }
  p << "</tbody>\n</table>\n";
}

}  // namespace pagegen
