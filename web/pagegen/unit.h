// What a page needs to know about the unit and the request: the model and
// its modem count, the unit record the network tags classify, and the user
// and session the page is generated for.
#pragma once

#include <string>
#include <string_view>

namespace pagegen {

struct Unit {
  std::string model;          // first line of /var/run/model-no, newline removed
  int modems = 1;             // 8, 4 or 1 by the model text
  std::string display_name;   // from the unit table ("" for an unlisted model)
  int lan_ports = 1;          // first port count of the unit record
  int wan_ports = 1;          // second port count; 2 means two WAN interfaces
  int cellular = 0;           // 0 none, 1, 2
  int wireless = 0;           // 0 none, 1, 2
  bool wifi_independent = false;
};

// The unit record of a model text: a row of the unit table, or the
// classification by the substrings -W2/-W1, -AM/-CM, -WF/-MM.
Unit classify_model(std::string_view model);

// Reads the unit once: model-no, then the wireless-independent flag.
Unit read_unit();

struct Session {
  std::string user;   // username line of /var/run/tmp_ses_file
  bool admin = false; // the user name contains "admin"
  int id = 0;         // the session id links and forms carry
};

// The user of the request from /var/run/tmp_ses_file, and the session id:
// the one the web server checked for this request (first word of
// QUERY_STRING when it is a number), else key "id" of /var/run/user_id.
Session read_session();

// The session's user from the file bytes of /var/run/tmp_ses_file.
std::string user_from_session_file(std::string_view bytes);

}  // namespace pagegen
