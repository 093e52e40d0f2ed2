// The front-end requests: the dispatch on the first characters of a
// request ("send-sms", "CSVFILE", "CSVEXPORT", "DialoutRequest",
// "DialoutRelease") and the interpreter table for everything else.
//
//   | Command             | Sub-keywords                                           |
//   |---------------------|--------------------------------------------------------|
//   | get-sms             | phone_book, total-entries, phone_number, groups,       |
//   |                     | group, international-dialing, trigger                  |
//   | add-sms             | phone_book, groups, group, trigger, international-     |
//   |                     | dialing, modem, cell_modem_status                      |
//   | del-sms             | phone_book, group, groups, trigger                     |
//   | edit-sms            | phone_book, groups, trigger                            |
//   | save-address-book   |                                                        |
//   | sort-address-book   | M^|^                                                   |
//   | sms-modem-reset     | M                                                      |
//   | sms-jobs-cancel     | P                                                      |
//   | set-sms-http        | set-sms-timer V, set-sms-status V                      |
//
// Replies are texts (at most 600 bytes); listings go to
// /var/run/RESPONSE_FILE (frontend_protocol.h).
#pragma once

#include <string>
#include <string_view>

#include "msgcore/server_state.h"

namespace msgcore {

inline constexpr const char* kInternationalDialingPath = "/var/config/international_dialing";
inline constexpr const char* kHttpServerConfPath = "/var/config/http_server_conf";

// What the event loop does with one request from a front end: the reply
// text (empty for an empty reply).
std::string dispatch_frontend_request(ServerState& s, std::string_view request);

// The interpreter table alone.
std::string interpret_request(ServerState& s, std::string_view request);

// The limit of /var/config/international_dialing as start-up reads it.
int read_international_limit();

}  // namespace msgcore
