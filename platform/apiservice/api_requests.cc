// Reading the integrators' requests and writing the answers.
#include "platform/apiservice/api_requests.h"

#include <charconv>

#include "common-quillon/link/api_status_file.h"

namespace apiservice {
namespace {

// Turns request text into typed requests and results into reply lines, without I/O or shared
// state. parse_line_request and parse_query make a name and a Fields map; the other parse
// functions check that map and stop at the first refusal. In a Checked result the error counts
// only when the value is empty, since ApiError starts out as 602 even on success. Credentials are
// checked here for their form, not against stored passwords.
const std::string* field(const Fields& f, const char* name) {
  auto it = f.find(name);
  return it == f.end() ? nullptr : &it->second;
}

// from_chars takes no leading blank or "+", and the end test refuses text after the number. On
// "12x" out already holds 12 when false is returned, so a caller must not use it after a failure.
template <class Int>
bool read_int(std::string_view text, Int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// An optional number field: the default when absent, nothing when it does
// not read or is outside lo..hi.
std::optional<int> int_field(const Fields& f, const char* name, int fallback, int lo, int hi) {
  const std::string* v = field(f, name);
  if (!v) return fallback;
  int value = 0;
  if (!read_int(*v, value) || value < lo || value > hi) return std::nullopt;
  return value;
}

bool valid_number(std::string_view n) {
  if (n.empty() || n.size() > kMaxNumberLength) return false;
  for (size_t i = 0; i < n.size(); ++i)
    if (!(n[i] >= '0' && n[i] <= '9') && !(i == 0 && n[i] == '+')) return false;
  return n != "+";
}

// No field may carry a character that the appliance's own formats use as a
// separator, nor a line end in a name or password.
bool has_separator(std::string_view text) {
  return text.find("^|^") != std::string_view::npos || text.find(")|(") != std::string_view::npos;
}

// A missing field or an empty user is 602, while an empty password is left for the login check to
// judge. A user name with "^", "|" or a line end is 601, because the user list is split at "^|^"
// and at line ends.
std::optional<ApiError> credentials(const Fields& f, std::string& user, std::string& password) {
  const std::string* u = field(f, "user");
  const std::string* p = field(f, "password");
  if (!u || !p || u->empty()) return ApiError{602};
  if (u->find_first_of("^|\r\n") != std::string::npos) return ApiError{601};
  user = *u;
  password = *p;
  return std::nullopt;
}

}  // namespace

std::string ApiError::text() const { return status_text(code); }

std::string status_text(int code) {
  const char* text = smsgw::link::api_status_text(code);
  return *text ? text : "Unknown";
}

// The order of the checks decides which code a request with several faults gets. The value is set
// only at the end, so no half-filled request gets out.
Checked<SendRequest> parse_send(const Fields& f) {
  Checked<SendRequest> out;
  SendRequest r;
  if (auto e = credentials(f, r.user, r.password)) return out.error = *e, out;
  const std::string* to = field(f, "to");
  const std::string* text = field(f, "text");
  if (!text) return out.error = ApiError{602}, out;
  if (!to || to->empty()) return out.error = ApiError{607}, out;
  std::string_view list = *to;
  // Cuts one number per round. "1, 2" gives "1" and "2"; "1,,2" fails with 606 on the empty middle
  // part, but "1,2," passes because nothing is left after the last comma and the loop ends.
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view n = list.substr(0, comma);
    while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    if (!valid_number(n)) return out.error = ApiError{606}, out;
    r.numbers.emplace_back(n);
    if (r.numbers.size() > kMaxRecipients) return out.error = ApiError{605}, out;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  if (r.numbers.empty()) return out.error = ApiError{607}, out;
  if (text->size() > kMaxTextLength) return out.error = ApiError{604}, out;
  if (has_separator(*text)) return out.error = ApiError{602}, out;
  r.text = *text;
  auto enc = int_field(f, "enc", 0, 0, 2);
  if (!enc) return out.error = ApiError{615}, out;
  auto priority = int_field(f, "priority", 2, 1, 3);
  if (!priority) return out.error = ApiError{602}, out;
  auto modem = int_field(f, "modem", 0, 0, 8);
  if (!modem) return out.error = ApiError{613}, out;
  r.encoding = *enc;
  r.priority = *priority;
  r.modem = *modem;
  out.value = std::move(r);
  return out;
}

// Puts the dummy number "0" over any "to" in a copy of the fields, so that parse_send applies the
// same credential, text and option checks as for a send. An unknown or missing type drops the
// value parse_send had already set.
Checked<SendRequest> parse_trigger(const Fields& f) {
  Fields with_to = f;
  with_to["to"] = "0";  // no recipients: the trigger names its own
  auto out = parse_send(with_to);
  if (!out.value) return out;
  out.value->numbers.clear();
  const std::string* type = field(f, "type");
  if (type && *type == "broadcast") out.value->trigger = "api2";
  else if (type && *type == "action") out.value->trigger = "api3";
  else out.value.reset(), out.error = ApiError{602};
  return out;
}

Checked<StatusQuery> parse_status(const Fields& f) {
  Checked<StatusQuery> out;
  StatusQuery q;
  if (auto e = credentials(f, q.user, q.password)) return out.error = *e, out;
  const std::string* id = field(f, "id");
  if (!id || !read_int(*id, q.id)) return out.error = ApiError{602}, out;
  out.value = q;
  return out;
}

Checked<RecvQuery> parse_recv(const Fields& f, bool count_only) {
  Checked<RecvQuery> out;
  RecvQuery q;
  q.count_only = count_only;
  if (auto e = credentials(f, q.user, q.password)) return out.error = *e, out;
  // An absent filter leaves its optional empty, but one given as empty text is refused. "Nil" is
  // refused because build_recv_request writes that word for an absent filter.
  auto take = [&](const char* name, std::optional<std::string>& into) {
    const std::string* v = field(f, name);
    if (!v) return true;
    // inboxd splits its requests at "^" and "|": a filter cannot hold them.
    if (v->empty() || v->find_first_of("^|") != std::string::npos || *v == "Nil") return false;
    into = *v;
    return true;
  };
  if (!take("from", q.from) || !take("fromdate", q.fromdate) || !take("todate", q.todate) ||
      !take("fromtime", q.fromtime) || !take("totime", q.totime) || !take("text", q.text))
    return out.error = ApiError{602}, out;
  // A count ignores "limit" altogether, even one that is not a number.
  if (!count_only) {
    if (const std::string* limit = field(f, "limit")) {
      long value = 0;
      if (!read_int(*limit, value) || value < 1) return out.error = ApiError{602}, out;
      q.limit = value;
    }
  }
  out.value = std::move(q);
  return out;
}

std::string send_reply(uint32_t id) { return "OK " + std::to_string(id) + "\r\n"; }

std::string status_reply(uint32_t id, int status) {
  return "OK " + std::to_string(id) + " " + std::to_string(status) + " " + status_text(status) +
         "\r\n";
}

std::string error_reply(const ApiError& error) {
  return "Err: " + std::to_string(error.code) + " " + error.text() + "\r\n";
}

int http_status_of(const ApiError& error) {
  switch (error.code) {
    case 601: return 401;
    case 5: return 404;
    case 608: return 503;
    case 612: return 500;
    default: return 400;
  }
}

// A "%" counts as an escape only with two hex digits after it: "%41" gives 4 * 16 + 1 = 65, "A",
// while "%4" or "%zz" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at "&" and "=" before decoding, so an encoded "%26" inside a value cannot start a new
// field. A pair without "=" becomes a field with an empty value.
Fields parse_query(std::string_view query) {
  Fields fields;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    fields.emplace(std::move(key), std::move(value));
  }
  return fields;
}

// In "/api/send?user=a" the "?" is at 9, so the name is the 8 characters after the slash,
// "api/send", and is cut to "send"; the query is "user=a". Without a "?" the query stays empty.
std::optional<LineRequest> parse_line_request(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty() || line.front() != '/') return std::nullopt;
  size_t q = line.find('?');
  LineRequest r;
  r.name = std::string(line.substr(1, q == std::string_view::npos ? std::string_view::npos : q - 1));
  if (r.name.rfind("api/", 0) == 0) r.name.erase(0, 4);
  if (q != std::string_view::npos) r.query = std::string(line.substr(q + 1));
  return r;
}

}  // namespace apiservice
