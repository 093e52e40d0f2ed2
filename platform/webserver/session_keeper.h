// What the web server keeps of the logins: one activity file per announced
// session under /var/run/web_sessions (its modification time is the
// session's last use, which the page gate checks against the time-out).
//
//   /var/run/FIFO        "login <id>" creates the session's file, "logout <id>"
//                        removes it (128-byte notices; a read may hold several)
//   /var/run/logged_out  "<id>\n" of a session an "admin" login took over: its
//                        file is removed, then the marker (the reader deletes it)
#pragma once

#include <string>
#include <string_view>

namespace webserver {

class SessionKeeper {
 public:
  // Makes the activity directory and empties it: a server that starts
  // again knows no announced session.
  void start();
  // Bytes read from the pipe; complete notices are acted on, a part is kept.
  void take_notices(std::string_view bytes);
  // Acts on /var/run/logged_out when it is there.
  void check_logged_out();

 private:
  std::string pending_;
};

}  // namespace webserver
