// The login of the web interface, run when the entry page's form is
// posted: check userName and password against the administrator account
// and the web users, record the session, and point the browser and the
// entry page at the landing page.
//
//   path           outcome  alert                                  landing
//   administrator  0        -                                      home.html
//   administrator  2        "<name> from <old ip> will be logged out."   home.html
//   administrator  3        "User <old user> from <old ip> will be logged out."
//                                                                  home.html; /var/run/logged_out
//   web user       0, 2     -                                      smsSend.html
//   web user       3        "Max users have logged in."            login page; /var/run/tmp_flag
//   failed         -        "Authentication Failed, Relogin"       login page; /var/run/tmp_flag;
//                                                                  /sbin/mail_script Invalid_Web_Login <addr> <name>
//
// Landing means: /var/run/user_id gets the id, the target becomes
// "<page>?<id>", the login notice goes on /var/run/FIFO, and the entry page
// names the target. The password is never passed on, logged or mailed.
#pragma once

#include "web/form_handler.h"

namespace web {

inline constexpr const char* kMailScript = "/sbin/mail_script";

void login_procedure(FormRun& run);

}  // namespace web
