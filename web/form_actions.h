// The page actions of the form handler, each run when the target page
// names its page (step 4 of form_handler.h, in this order): send SMS
// (smsSend.html), CSV import (ieImportfmt.html), CSV upload check
// (ieImport_temp.html), CSV export (ieExport.html), login (index.html, in
// login_procedure.h), and the port-conflict check (admin_accessLoading.html,
// apiconf_Loading.html). Then the final target.
//
// Files: the send file /tmp/<fresh>-0-<modem>-<priority> (handed to msgcore,
// which deletes it), /var/run/csv_frmt.dat (four lines, the column numbers),
// the empty markers /var/run/csv_format, /var/run/csv_export and
// /var/run/csv_export_file_location_file; the markers read (and removed)
// /var/tmp/csv_empty_err, /var/tmp/csv_lsp_err, /var/run/max_filled_row and
// /var/tmp/admin_access_err.
#pragma once

#include <string>
#include <string_view>

#include "web/form_handler.h"

namespace web {

// The submitted job text of a send form: user, encoding (encType), the
// prepared smsText, and the smsNumbers, smsNames and smsGroups lists.
std::string build_send_file(const FormRun& run, std::string_view user);

void send_sms_action(FormRun& run);
void csv_import_action(FormRun& run);
void csv_upload_check(FormRun& run);
void csv_export_action(FormRun& run);
void port_conflict_check(FormRun& run);

// The target with the session id put in its query (when userid is not 0).
std::string final_target(std::string_view target, int userid);
// The message the last document shows: on the groups page only the "group
// already exists" error, else the flag "1".
std::string final_message(std::string_view target, std::string_view message);

}  // namespace web
