// What a login leaves for the web server and the pages: the 128-byte
// notices on the named pipe /var/run/FIFO, the id file /var/run/user_id, the
// entry page /var/xscale/index.html that forwards to the landing page, and
// the markers of a failed login and of a displaced session.
//
//   /var/run/FIFO        "login <id>" (type 1), "logout <id>" (type 2) or
//                        "<id>" (other types), NUL-padded to exactly 128 bytes
//   /var/run/user_id     "id=<id>\n"
//   /var/run/logged_out  "<id>\n": the session an "admin" login took over
//   /var/run/tmp_flag    empty: the latest login failed or was refused
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

inline constexpr const char* kLoginFifo = "/var/run/FIFO";
inline constexpr const char* kUserIdFile = "/var/run/user_id";
inline constexpr const char* kLoggedOutFile = "/var/run/logged_out";
inline constexpr const char* kLoginFailedFlag = "/var/run/tmp_flag";
inline constexpr const char* kEntryPage = "/var/xscale/index.html";
inline constexpr size_t kFifoNoticeSize = 128;

enum NoticeType : int { kNoticeLogin = 1, kNoticeLogout = 2 };

std::string build_fifo_notice(int id, int type);

struct FifoNotice {
  int type = 0;  // kNoticeLogin, kNoticeLogout, or 0 for a bare id
  int id = 0;
};
// One 128-byte notice; nothing for another size or text that is not one of
// the three forms.
std::optional<FifoNotice> parse_fifo_notice(std::string_view bytes);

// Writes one notice to /var/run/FIFO without blocking; the pipe is never
// created here, and without a reader the notice is lost. Returns 0.
int update_fifo_file(int id, int type);

// The entry page with every line that contains "url=" replaced by
// url="<target>" and a newline; for the target "home.html" only such lines
// that also name "login.html" are replaced.
std::string rewrite_entry_page(std::string_view page, std::string_view target);
// Rewrites /var/xscale/index.html through a temporary file beside it and a
// rename: 0, or -1 when the page cannot be read or the new one put in place
// (the old page then stays whole).
int replace_url_in_index_html(std::string_view target);

// "id=<id>\n" into /var/run/user_id (replaced whole); false on failure.
bool write_user_id(int id);
// The id of /var/run/user_id, nothing when it has none.
std::optional<int> read_user_id();

// Makes path an empty file (replaced whole): 0, or -1 on failure.
int empty_file(std::string_view path);
// Copies source to destination (replaced whole); nothing happens when the
// source cannot be read.
void copy_file(std::string_view source, std::string_view destination);

}  // namespace web
