// The page actions: send file, CSV steps, port conflict, final target.
#include "web/form_actions.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"
#include "msgcore/send_expansion.h"
#include "common-quillon/link/submitted_job.h"
#include "web/login_notices.h"
#include "web/session_table.h"
#include "web/sms_text.h"

namespace web {

namespace {

// Carries out the page-specific part of a submitted form. The actions share one FormRun: they read
// its decoded pairs and fields, pass requests on through cli_set_parameter, and leave their
// outcome in its message, target page or errors. Some outcomes come back as marker files instead,
// tested by existence and removed once reported so that a later form does not see them again.
// final_target and final_message then work on plain text and touch neither the run nor any file.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool exists(const char* appliance_path) { return smsgw::file_exists(appliance_path); }

void remove_file(const char* appliance_path) { (void)smsgw::remove_file(appliance_path); }

void make_empty(const char* appliance_path) { (void)smsgw::replace_file(appliance_path, ""); }

// A fresh file /tmp/<unique>-0-<modem>-<priority> holding bytes, created
// exclusively; its appliance path, or "" on failure.
std::string write_send_file(std::string_view bytes, int modem, int priority) {
  std::string base = smsgw::root_path("/tmp/smsXXXXXX");
  // mkstemp writes the unique letters into its argument, so it needs a writable copy ending in
  // NUL.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  smsgw::UniqueFd reservation(::mkstemp(name.data()));
  if (!reservation) return "";
  std::string path = std::string(name.data()) + "-0-" + std::to_string(modem) + "-" +
                     std::to_string(priority);
  // O_EXCL makes the open fail if the longer name already exists, rather than write over that
  // file.
  smsgw::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  // A short write counts as a failure, so a truncated job is never handed on.
  bool ok = fd.valid() && ::write(fd.get(), bytes.data(), bytes.size()) ==
                              static_cast<ssize_t>(bytes.size());
  // Closed by hand because close can report a late write error, which the destructor could not
  // pass on. release gives up ownership first, so the descriptor is not closed twice.
  if (fd && ::close(fd.release()) != 0) ok = false;
  ::unlink(name.data());  // the name was only reserved
  if (!ok) {
    ::unlink(path.c_str());
    return "";
  }
  // The caller needs the path without the root: it goes into the request text, and root_path is
  // applied to it again if the file must be removed.
  return smsgw::strip_root(path);
}

}  // namespace

std::string build_send_file(const FormRun& run, std::string_view user) {
  smsgw::link::SubmittedJob job;
  job.user = std::string(user);
  int mode = 0;
  for (const FormPair& p : run.pairs) {
    if (p.name == "encType") {
      // The encoding applies to an smsText that comes after it in the form; a text that comes
      // first is prepared with mode 0. For a repeated field the last one counts.
      mode = form_number(p.value);
      job.encoding = mode;
    } else if (p.name == "smsText") {
      job.message = prepare_sms_text(p.value, mode);
    } else if (p.name == "smsNumbers") {
      job.numbers = p.value;
    } else if (p.name == "smsNames") {
      job.names = p.value;
    } else if (p.name == "smsGroups") {
      job.groups = p.value;
    }
  }
  return smsgw::link::build_submitted_job(job);
}

void send_sms_action(FormRun& run) {
  const FormFields& f = run.fields;
  // Nothing is written for a session msgcore would not be asked for: the
  // file would be left behind.
  if (check_userid(run.request_id) != 1) return;
  std::string user = get_username_for_userid(run.request_id).value_or("");
  // Values out of range are replaced, not refused: modem 9 with priority 0 gives a file name
  // ending in -0-0-2.
  int modem = f.modem >= 0 && f.modem <= 8 ? f.modem : 0;
  int priority = f.priority >= 1 && f.priority <= 3 ? f.priority : 2;
  std::string file = build_send_file(run, user);
  // msgcore reads no more of a send file than this: a longer one would be
  // dropped without a word.
  if (file.size() > msgcore::kConversionReadLimit) {
    // Checked before the file is created, so this return has nothing to clean up. A job of exactly
    // the limit still passes.
    add_error(run, "The message and its recipients are too long to send at once.");
    return;
  }
  std::string path = write_send_file(file, modem, priority);
  if (path.empty()) {
    add_error(run, "The message could not be stored for sending.");
    return;
  }
  // From here the file belongs to the receiver unless the reply shows that nothing was sent. The
  // comparison below is exact on purpose: kNoReply also begins with TIMEOUT, but then the request
  // did go out and the file may still be read.
  std::string reply = cli_set_parameter("send-sms " + path, run.request_id, run.options);
  // A request that was not sent leaves the file to nobody: remove it.
  if (reply == kTimeout || reply == kBadRequest) ::unlink(smsgw::root_path(path).c_str());
}

void csv_import_action(FormRun& run) {
  std::string columns;
  for (const FormPair& p : run.pairs) {
    if (p.name != "csvFilefrm1" && p.name != "csvFilefrm2" && p.name != "csvFilefrm3" &&
        p.name != "csvFilefrm4")
      continue;
    // Cut to five characters and stripped of line breaks, so that each field gives exactly one
    // line: "12\r\n" becomes "12" and a single newline.
    std::string value = p.value.substr(0, 5);
    std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
    columns += value + "\n";
  }
  (void)smsgw::replace_file("/var/run/csv_frmt.dat", columns);
  (void)cli_set_parameter("CSVFILE", run.request_id, run.options);
  make_empty("/var/run/csv_format");
  // The reply to CSVFILE is ignored; the result is read from these markers, so they can be tested
  // only after the request.
  if (exists("/var/tmp/csv_empty_err")) {
    run.message = "ERROR:Invalid CSV - name or phone number field is empty";
    run.fields.target = "ieImport.html";
    remove_file("/var/tmp/csv_empty_err");
  } else if (exists("/var/tmp/csv_lsp_err")) {
    run.message = "ERROR:Invalid CSV - name or phone number field is not valid";
    run.fields.target = "ieImport.html";
    remove_file("/var/tmp/csv_lsp_err");
  } else {
    run.fields.target = "ieImporting.html";
  }
}

void csv_upload_check(FormRun& run) {
  if (exists("/var/run/max_filled_row")) {
    run.fields.target = "ieImportfmt.html";
    return;
  }
  run.message = "ERROR:Invalid CSV";
  run.fields.target = "ieImport.html";
  // Without O_CREAT a missing address book stays missing, while an existing one is emptied. A
  // failed open is ignored.
  smsgw::UniqueFd fd(::open(smsgw::root_path("/var/run/AddressBook.csv").c_str(),
                            O_WRONLY | O_TRUNC | O_CLOEXEC));
}

void csv_export_action(FormRun& run) {
  make_empty("/var/run/csv_export_file_location_file");
  make_empty("/var/run/csv_export");
  for (const FormPair& p : run.pairs) {
    if (p.name != "csvExport") continue;
    std::string reply = cli_set_parameter("CSVEXPORT", run.request_id, run.options);
    // The prefix test covers both the refused session and the missing reply; in either case the
    // two files made above are taken away again.
    if (reply.starts_with(kTimeout)) {
      remove_file("/var/run/csv_export");
      remove_file("/var/run/csv_export_file_location_file");
    }
  }
}

void port_conflict_check(FormRun& run) {
  const char* marker = "/var/tmp/admin_access_err";
  std::string_view target = run.fields.target;
  const char* page = contains(target, "admin_accessLoading.html") ? "adminAccess.html"
                     : contains(target, "apiconf_Loading.html")   ? "smsPortConfig.html"
                                                                  : nullptr;
  // The marker stays in place when the target is some other page, so it can still be reported
  // later.
  if (page == nullptr || !exists(marker)) return;
  run.fields.target = page;
  remove_file(marker);
}

// With id 3101, "home.html" becomes "home.html?3101" and "a.html?x=1" becomes "a.html?3101&x=1".
// The id goes first in the query. The two pages excepted below keep an existing query unchanged,
// but still get the id when they have none.
std::string final_target(std::string_view target, int userid) {
  if (userid == 0) return std::string(target);
  std::string id = std::to_string(userid);
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target) + "?" + id;
  if (contains(target, "netCellmodem") || contains(target, "smsGroups")) return std::string(target);
  return std::string(target.substr(0, q)) + "?" + id + "&" + std::string(target.substr(q + 1));
}

// On the groups page any other message, even an empty one, becomes "1"; elsewhere the message
// passes through unchanged.
std::string final_message(std::string_view target, std::string_view message) {
  if (!contains(target, "smsGroups.html")) return std::string(message);
  if (contains(message, "Group Already exists with the name")) return std::string(message);
  return "1";
}

}  // namespace web
