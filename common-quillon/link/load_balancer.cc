// Load-balancer datagrams and the slave message-id list: their texts.
#include "common-quillon/link/load_balancer.h"

#include <charconv>

namespace smsgw::link {
namespace {

// Builds and parses the short texts exchanged with a load balancer, plus a line-based list of
// message ids per slave. Datagram parsers first cut the input at a zero byte, then split it into
// fields and convert numbers strictly, refusing trailing characters. Reading a report takes two
// steps: parse_lb_message keeps the code and details as text, and parse_lb_outcome checks them
// later, so a bad outcome does not cost the job request in the same datagram. All functions work
// on their arguments alone and share no state.
template <class Int>
bool read_whole_number(std::string_view text, Int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view up_to_zero(std::string_view bytes) {
  size_t end = bytes.find('\0');
  return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// Keeps empty pieces and returns at least one, even for empty text, so callers may read the first
// piece without a check. The views refer to the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The comparison includes equality so that "a:" still yields its final empty piece; after the
  // last piece start is size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Blank-separated fields; runs of blanks count as one.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view piece : split(text, ' '))
    if (!piece.empty()) out.push_back(piece);
  return out;
}

bool valid_slave_number(int n) { return n >= 1 && n <= 4; }

}  // namespace

std::string build_lb_outcome_details(const LbOutcome& o) {
  switch (o.code) {
    case lb_outcome::kNoSlave: return kLbErrorDetails;
    case lb_outcome::kOneSlaveOneRequest:
      return o.slave_address + ":" + std::to_string(o.slave_number) + ":" +
             std::to_string(o.slave_message_id);
    case lb_outcome::kOneSlaveSeveralRequests: return std::to_string(o.slave_number);
    // Covers the outcome with several slaves; the empty result makes build_lb_ok_report leave out
    // the field and its blank.
    default: return "";
  }
}

Parsed<LbOutcome> parse_lb_outcome(std::string_view code, std::string_view details) {
  auto fail = [&](const char* what) {
    return Parsed<LbOutcome>::fail(std::string(what) + ": \"" + std::string(code) + " " +
                                   std::string(details) + "\"");
  };
  LbOutcome o;
  // With the range settled here, the default case below is reached by code 2 alone, whose details
  // are not examined.
  if (!read_whole_number(code, o.code) || o.code < -1 || o.code > 2)
    return fail("unknown outcome code");
  switch (o.code) {
    case lb_outcome::kNoSlave:
      if (details != kLbErrorDetails) return fail("outcome -1 without ERROR");
      break;
    case lb_outcome::kOneSlaveOneRequest: {
      auto parts = split(details, ':');
      // The count is tested first because the other tests index into parts. "host:2:99" gives
      // address "host", slave 2 and id 99; "host:5:99" fails on the slave number.
      if (parts.size() != 3 || parts[0].empty() || !read_whole_number(parts[1], o.slave_number) ||
          !valid_slave_number(o.slave_number) || !read_whole_number(parts[2], o.slave_message_id))
        return fail("outcome 0 details are not address:N:id");
      o.slave_address.assign(parts[0]);
      break;
    }
    case lb_outcome::kOneSlaveSeveralRequests:
      if (!read_whole_number(details, o.slave_number) || !valid_slave_number(o.slave_number))
        return fail("outcome 1 details are not a slave number");
      break;
    default:
      break;
  }
  return Parsed<LbOutcome>::ok(std::move(o));
}

std::string build_lb_up() { return kLbUp; }
std::string build_lb_ok() { return kLbOk; }

// A reply for message 17 with code 2 becomes "LB_OK reply 17 2", with no blank at the end.
std::string build_lb_ok_report(bool request, uint32_t message_id, const LbOutcome& outcome) {
  std::string out = std::string(kLbOk) + (request ? " request " : " reply ") +
                    std::to_string(message_id) + " " + std::to_string(outcome.code);
  std::string details = build_lb_outcome_details(outcome);
  if (!details.empty()) out += " " + details;
  return out;
}

Parsed<LbMessage> parse_lb_message(std::string_view datagram) {
  std::string_view text = up_to_zero(datagram);
  // Checked before LB_OK, so a datagram holding both marks is ignored.
  if (text.find(kLbUp) != std::string_view::npos)
    return Parsed<LbMessage>::fail("LB_UP is not answered");
  if (text.find(kLbOk) == std::string_view::npos)
    return Parsed<LbMessage>::fail("not an LB_OK message: \"" + std::string(text) + "\"");
  auto fields = fields_of(text);
  LbMessage m;
  bool request = fields.size() >= 2 && fields[1].starts_with("request");
  // A bare "LB_OK" and "LB_OK request 17 2" both ask for a job, while "LB_OK reply 17 2" only
  // reports.
  m.asks_for_job = fields.size() == 1 || request;
  if (fields.size() >= 3) {
    LbReport report;
    report.request = request;
    // An unreadable id is reported ahead of a missing code. Either one leaves report unset, yet
    // the call still succeeds so that asks_for_job reaches the caller.
    if (!read_whole_number(fields[2], report.message_id))
      m.report_error = "message id is not a number: \"" + std::string(text) + "\"";
    else if (fields.size() < 4)
      m.report_error = "outcome code missing: \"" + std::string(text) + "\"";
    report.code = fields.size() > 3 ? std::string(fields[3]) : "";
    report.details = fields.size() > 4 ? std::string(fields[4]) : "";
    if (m.report_error.empty()) m.report = std::move(report);
  }
  return Parsed<LbMessage>::ok(std::move(m));
}

// The mark is joined on without a separator, so the reader can recognise it only at the very end.
std::string build_lb_job_reply(std::string_view path, bool api) {
  return std::string(path) + (api ? "api" : "");
}

Parsed<LbJobReply> parse_lb_job_reply(std::string_view datagram) {
  std::string_view text = up_to_zero(datagram);
  LbJobReply r;
  // A path's random temporary name may hold the letters "api" too; the
  // mark is only ever appended after the path.
  if (text.ends_with("api")) {
    r.api = true;
    text.remove_suffix(3);
  } else if (text.find(kLbNoJobs) != std::string_view::npos) {
    r.no_jobs = true;
    return Parsed<LbJobReply>::ok(std::move(r));
  }
  // Also catches a bare "api", which is empty once the mark is removed.
  if (!text.starts_with("/"))
    return Parsed<LbJobReply>::fail("not a job path: \"" + std::string(datagram.substr(0, 128)) +
                                    "\"");
  r.path.assign(text);
  if (!r.api) return Parsed<LbJobReply>::ok(std::move(r));
  // The leading slash checked above guarantees that rfind finds one.
  std::string_view name = text.substr(text.rfind('/') + 1);
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return Parsed<LbJobReply>::ok(std::move(r));
  // For "/tmp/x-17-0-3api" the pieces are "17", "0" and "3", giving message id 17 and priority 3;
  // the middle piece is skipped.
  auto pieces = split(name.substr(dash + 1), '-');
  // The reset matters because from_chars has already stored 12 for "12x" by the time the end check
  // fails.
  if (!read_whole_number(pieces[0], r.message_id)) r.message_id = 0;
  int priority = 0;
  // The priority is read into a local for the same reason: a bad or out-of-range piece leaves the
  // default 2 in place.
  if (pieces.size() > 2 && read_whole_number(pieces[2], priority) && priority >= 1 &&
      priority <= 3)
    r.priority = priority;
  return Parsed<LbJobReply>::ok(std::move(r));
}

// List only slaves that have ids: an entry without any produces a line with no ";", and
// parse_slave_id_info stops there, losing the slaves after it.
std::string build_slave_id_info(const std::vector<SlaveIds>& slaves) {
  std::string out;
  for (const SlaveIds& slave : slaves) {
    out += slave.address + ":" + std::to_string(slave.index);
    for (uint32_t id : slave.ids) out += ";" + std::to_string(id);
    out += "\n";
  }
  return out;
}

Parsed<std::vector<SlaveIds>> parse_slave_id_info(std::string_view text) {
  std::vector<SlaveIds> out;
  for (std::string_view line : split(text, '\n')) {
    size_t semicolon = line.find(';');
    // The empty piece behind the final newline ends the loop here too.
    if (semicolon == std::string_view::npos) break;
    auto fail = [&](const char* what) {
      return Parsed<std::vector<SlaveIds>>::fail(std::string(what) + ": \"" + std::string(line) +
                                                 "\"");
    };
    std::string_view head = line.substr(0, semicolon);
    size_t colon = head.find(':');
    SlaveIds slave;
    // An empty address, a missing colon, or an index that is negative or not a plain number fails
    // the whole list, including slaves already read.
    if (colon == 0 || colon == std::string_view::npos ||
        !read_whole_number(head.substr(colon + 1), slave.index) || slave.index < 0)
      return fail("slave id line without address:index");
    slave.address.assign(head.substr(0, colon));
    for (std::string_view id : split(line.substr(semicolon + 1), ';')) {
      uint32_t value = 0;
      // Empty pieces are skipped, so a doubled or trailing ";" is harmless and "host:0;" gives a
      // slave with no ids.
      if (id.empty()) continue;
      if (!read_whole_number(id, value)) return fail("slave message id is not a number");
      slave.ids.push_back(value);
    }
    out.push_back(std::move(slave));
  }
  return Parsed<std::vector<SlaveIds>>::ok(std::move(out));
}

}  // namespace smsgw::link
