// One post: decoding, command fields, page actions, redirect documents.
#include "web/form_handler.h"

#include <arpa/inet.h>

#include "web/form_actions.h"
#include "web/login_procedure.h"
#include "web/redirect_page.h"
#include "web/session_table.h"

namespace web {

namespace {

// Runs one posted form from its raw body to the redirect document. handle_form makes its checks
// before it sends a request or runs an action, and from then on everything works on one FormRun:
// send_command_fields and the page actions collect errors in its message, an action may also
// change its target, and write_document turns both into the page the browser gets.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// inet_pton needs a terminated string, which a view does not promise, hence the copy. Only a
// dotted IPv4 address passes; an empty field or a host name does not.
bool valid_address(std::string_view address) {
  in_addr a{};
  return ::inet_pton(AF_INET, std::string(address).c_str(), &a) == 1;
}

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  // At most five digits get here, so std::stoi can neither throw nor overflow: "99999" fails the
  // range check below, "00080" passes as 80.
  int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// True when the session id is in the table with the client's address: an id
// seen on another machine (the entry page names the latest one) is no key.
bool session_of_address(int id, std::string_view remote_addr) {
  for (const SessInfo& r : read_session_table())
    if (r.id == id) return r.ip == remote_addr;
  return false;
}

void send_command_fields(FormRun& run) {
  for (const FormPair& p : run.pairs) {
    // Compares at most the first seven characters, so "command12" is taken, while a shorter or
    // empty name is passed over without an exception.
    if (p.name.compare(0, 7, "command") != 0) continue;
    std::string reply = cli_set_parameter(p.value, run.request_id, run.options);
    // Only the first colon separates: a reply "x:a:b" adds "a:b", and a reply without a colon
    // counts as success.
    if (size_t colon = reply.find(':'); colon != std::string::npos)
      add_error(run, std::string_view(reply).substr(colon + 1));
  }
}

void page_actions(FormRun& run) {
  struct Action {
    std::string_view page;
    void (*run)(FormRun&);
  };
  static constexpr Action kActions[] = {
      {"smsSend.html", send_sms_action},
      {"ieImportfmt.html", csv_import_action},
      {"ieImport_temp.html", csv_upload_check},
      {"ieExport.html", csv_export_action},
      {"index.html", login_procedure},
      {"admin_accessLoading.html", port_conflict_check},
      {"apiconf_Loading.html", port_conflict_check},
  };
  // Each entry is tested against the target as it stands at that moment, and login_procedure
  // changes it. A web user's login sets "smsSend.html?<id>", but the smsSend entry has already
  // been passed by then; with index.html placed before it, a login would also run send_sms_action.
  for (const Action& a : kActions)
    if (contains(run.fields.target, a.page)) a.run(run);
}

void write_document(const FormRun& run, const Output& out, std::string_view text) {
  const FormFields& f = run.fields;
  out(redirect_page(f.target, text.substr(0, kMessageMax), f.ip_address, f.http_port, f.userid));
}

}  // namespace

void add_error(FormRun& run, std::string_view text) {
  // A message that is not yet an error, such as a login outcome, is overwritten. The texts "a" and
  // then "b" give "ERROR:a\nb".
  if (run.message.starts_with("ERROR:"))
    run.message.append("\n").append(text);
  else
    run.message = "ERROR:" + std::string(text);
}

bool valid_target(std::string_view target) {
  if (target.empty()) return true;
  size_t q = target.find('?');
  if (!valid_page_name(target.substr(0, q))) return false;
  if (q == std::string_view::npos) return true;
  for (char c : target.substr(q + 1)) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' ||
        c == '`')
      return false;
  }
  return true;
}

void refuse_form(std::string_view reason, const Output& out) {
  out(kCgiHeader);
  out(redirect_page("index.html", "ERROR:The form was refused: " + std::string(reason) + ".", "",
                    "", 0));
}

void handle_form(std::string_view body, std::string_view remote_addr, const Output& out) {
  DecodedForm form = decode_form(body);
  std::string error = form.error;
  FormRun run;
  if (error.empty()) run.fields = read_form_fields(form.pairs, error);
  if (error.empty() && !valid_target(run.fields.target)) error = "the page to show is not valid";
  // Must come before the header is written, because refuse_form writes its own.
  if (!error.empty()) return refuse_form(error, out);
  out(kCgiHeader);
  run.pairs = std::move(form.pairs);
  run.remote_addr = std::string(remote_addr);
  FormFields& f = run.fields;
  // Only the requests use this checked id; the redirect and final_target still get the userid as
  // posted.
  run.request_id = session_of_address(f.userid, run.remote_addr) ? f.userid : 0;
  // The redirect after an address change goes to the new address only when
  // it is one; otherwise the browser stays on this unit.
  if (!valid_address(f.ip_address) || !valid_port(f.http_port)) f.ip_address = f.http_port = "";

  // Has to be set before send_command_fields, which hands the options to each cli_set_parameter
  // call.
  if (contains(f.target, "ip_redirection.html") || contains(f.target, "adminFactoryLoading.html"))
    run.options.no_wait = true;
  if (f.loading) write_document(run, out, "");
  if (f.early_redirect) write_document(run, out, "1");
  send_command_fields(run);
  page_actions(run);
  // A loading page already has its document, so what the commands and actions put in the message
  // is not shown here.
  if (f.loading) return;
  f.target = final_target(f.target, f.userid);
  std::string message = final_message(f.target, run.message);
  write_document(run, out, message);
}

}  // namespace web
