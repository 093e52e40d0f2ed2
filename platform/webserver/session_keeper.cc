// Login notices and logout markers into activity files.
#include "platform/webserver/session_keeper.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"
#include "platform/webserver/gate_rules.h"
#include "web/form_decoding.h"
#include "web/login_notices.h"

namespace webserver {

void SessionKeeper::start() {
  std::string dir = smsgw::root_path(kActivityDir);
  ::mkdir(dir.c_str(), 0700);
  if (DIR* d = ::opendir(dir.c_str())) {
    // Skipping names with a leading dot leaves out "." and "..".
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ::unlink((dir + "/" + e->d_name).c_str());
    ::closedir(d);
  }
}

void SessionKeeper::take_notices(std::string_view bytes) {
  // Reads need not end on a notice boundary: with 128-byte notices, 300 pending bytes yield two
  // notices and leave 44 for the next call.
  pending_.append(bytes);
  size_t used = 0;
  for (; used + web::kFifoNoticeSize <= pending_.size(); used += web::kFifoNoticeSize) {
    std::optional<web::FifoNotice> n =
        web::parse_fifo_notice(std::string_view(pending_).substr(used, web::kFifoNoticeSize));
    // A dropped notice still uses up its full size, since continue runs the loop's step; the
    // notices behind it stay aligned.
    if (!n) {
      smsgw::debug_log("boa", "take_notices", "a notice that is none of the three forms is dropped");
      continue;
    }
    // The file can be empty because the gate looks only at its presence and modification time.
    if (n->type == web::kNoticeLogin)
      (void)smsgw::replace_file(activity_path(n->id), "");
    else if (n->type == web::kNoticeLogout)
      (void)smsgw::remove_file(activity_path(n->id));
  }
  pending_.erase(0, used);
}

void SessionKeeper::check_logged_out() {
  smsgw::Result<std::string> text = smsgw::read_file(web::kLoggedOutFile);
  if (!text) return;
  int id = web::form_number(*text);
  // The marker below goes even when it held no usable id, or every timer tick would read it again.
  if (id > 0) (void)smsgw::remove_file(activity_path(id));
  (void)smsgw::remove_file(web::kLoggedOutFile);
}

}  // namespace webserver
