// Serving the send, status and receive requests.
#include "platform/apiservice/request_handler.h"

#include "common-quillon/appliance_files.h"
#include "common-quillon/link/slave_request.h"
#include "common-quillon/password_hash.h"
#include "common-quillon/syslog_sink.h"
#include "platform/apiservice/inbox_relay.h"
#include "platform/apiservice/sms_users.h"
#include "platform/apiservice/status_records.h"
#include "platform/apiservice/submit.h"

namespace apiservice {

namespace link = smsgw::link;

namespace {

// The stored password field of a user in user-sms, or nothing.
std::optional<std::string> stored_password(std::string_view user) {
  // The file is read anew for each call, so a changed or removed user counts from the next request
  // on.
  auto text = smsgw::read_file(kSmsUsersPath);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) break;  // the list ends at the first empty line
    size_t a = line.find("^|^");
    if (a == std::string_view::npos || line.substr(0, a) != user) continue;
    // For "anna^|^h1^|^x" the first separator is at 4, so the field starts at 7 and ends before
    // the next separator: "h1". Without a second separator the rest of the line is taken.
    std::string_view field = line.substr(a + 3);
    return std::string(field.substr(0, field.find("^|^")));
  }
  return std::nullopt;
}

// Runs over the whole common length instead of stopping at the first difference, so the time taken
// does not tell where the texts differ. Different lengths set diff from the start.
bool same_text(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

Reply error(int code) {
  ApiError e{code};
  return Reply{http_status_of(e), error_reply(e)};
}

}  // namespace

// Tries the cached password first and falls back to the slow hash check, so a wrong password is
// hashed as well. A cache entry whose stored value no longer equals the file's is passed over and
// replaced at the next successful check.
bool RequestHandler::authenticated(const std::string& user, const std::string& password,
                                   std::string_view peer) {
  auto stored = stored_password(user);
  bool ok = false;
  if (stored) {
    auto it = verified_.find(user);
    if (it != verified_.end() && it->second.stored == *stored) {
      ok = same_text(it->second.password, password);
    }
    if (!ok && smsgw::password_matches(password, *stored)) {
      ok = true;
      verified_[user] = Verified{*stored, password};
    }
  }
  if (!ok)
    smsgw::log_write(LOG_INFO, "Refused login of user " + user + " from " + std::string(peer));
  return ok;
}

// Creates the record first because its id goes along with the job. When the job is not taken, the
// record is set to kStatusNotHanded and the caller gets 608 without an id.
Checked<uint32_t> RequestHandler::accept(const SendRequest& request) {
  Checked<uint32_t> out;
  auto id = create_status_record(request.priority);
  if (!id) return out.error = ApiError{612}, out;
  auto about_to_ask = [&] { return mark_received(*id, request.priority); };
  if (hand_to_msgcore(request, *id, about_to_ask) != Handed::taken) {
    (void)set_status(*id, kStatusNotHanded);
    return out.error = ApiError{608}, out;
  }
  out.value = *id;
  return out;
}

// Checks the fields before the login, so a malformed request gets its parse code and costs no
// password check. The channel matters only for count and recv, where it picks the layout asked of
// inboxd.
Reply RequestHandler::handle(std::string_view name, const Fields& fields, Channel channel,
                             std::string_view peer) {
  if (name == "send") {
    auto r = parse_send(fields);
    if (!r.value) return error(r.error.code);
    if (!authenticated(r.value->user, r.value->password, peer)) return error(601);
    auto id = accept(*r.value);
    if (!id.value) return error(id.error.code);
    return Reply{200, send_reply(*id.value)};
  }
  if (name == "trigger") {
    auto r = parse_trigger(fields);
    if (!r.value) return error(r.error.code);
    if (!authenticated(r.value->user, r.value->password, peer)) return error(601);
    auto id = accept(*r.value);
    if (!id.value) return error(id.error.code);
    return Reply{200, send_reply(*id.value)};
  }
  if (name == "status") {
    auto q = parse_status(fields);
    if (!q.value) return error(q.error.code);
    if (!authenticated(q.value->user, q.value->password, peer)) return error(601);
    auto record = read_status(q.value->id);
    if (!record) return error(5);
    return Reply{200, status_reply(record->id, record->status)};
  }
  if (name == "count" || name == "recv") {
    auto q = parse_recv(fields, name == "count");
    if (!q.value) return error(q.error.code);
    if (!authenticated(q.value->user, q.value->password, peer)) return error(601);
    bool xml = channel == Channel::http;
    auto answer = relay_to_inbox(*q.value, xml);
    if (!answer) return error(609);
    Reply reply{200, *answer};
    if (xml && name == "recv") reply.content_type = "text/xml";
    return reply;
  }
  return Reply{404, "Err: 602 Parse Error\r\n"};
}

// Rebuilds the master's line as a Fields map so that it passes the same parse_send checks as other
// sends; here the login comes before them. For encodings of 2 and above the text is ungrouped and
// the encoding capped, so 3 becomes 2. No modem is passed, which leaves the default 0.
std::string RequestHandler::handle_sendmsg(std::string_view line, std::string_view peer) {
  auto parsed = link::parse_send_request(line);
  if (!parsed) return link::build_slave_error(602, status_text(602));
  if (!authenticated(parsed->user, parsed->password, peer))
    return link::build_slave_error(601, status_text(601));
  Fields fields{{"user", parsed->user},
                {"password", parsed->password},
                {"text", parsed->encoding >= 2 ? link::ungroup_text(parsed->text) : parsed->text},
                {"enc", std::to_string(std::min(parsed->encoding, 2))},
                {"priority", std::to_string(parsed->priority)}};
  // parse_send splits this list again; with no numbers it stays empty and is refused with 607.
  std::string to;
  for (const auto& n : parsed->numbers) to += (to.empty() ? "" : ",") + n;
  fields["to"] = to;
  auto request = parse_send(fields);
  if (!request.value) return link::build_slave_error(request.error.code, request.error.text());
  auto id = accept(*request.value);
  if (!id.value) return link::build_slave_error(id.error.code, id.error.text());
  return link::build_slave_reply("OK", *id.value, pending_jobs());
}

}  // namespace apiservice
