// The rules of the page gate, as pure functions: which page a request
// names, which session it carries, whether that session may see the page,
// and the per-request file the page generator reads.
//
//   request      /<page>.html?<id>&<p1>&<p2>...   (SCRIPT_NAME, QUERY_STRING)
//   public       index.html, login.html: no session, no parameters
//   session ok   a record with the id in /var/run/.session_file whose ip is
//                the requester's address, announced by a login notice, and
//                used within /var/config/httptimeout seconds
//   otherwise    a redirect to /login.html
//   tmp_ses_file "RADDR=<address>\nusername=<user>\n"
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/session_table.h"

namespace webserver {

inline constexpr const char* kLoginPage = "/login.html";
inline constexpr const char* kWebRoot = "/var/xscale";
inline constexpr const char* kRequestSessionFile = "/var/run/tmp_ses_file";
inline constexpr const char* kSessionTimeoutFile = "/var/config/httptimeout";
// One file per announced session; its modification time is the session's
// last use.
inline constexpr const char* kActivityDir = "/var/run/web_sessions";
inline constexpr const char* kPageLock = "/var/run/.page_lock";
// How long a page waits for the one before it (scaled).
inline constexpr std::chrono::seconds kPageLockWait{30};
inline constexpr int kDefaultTimeoutSeconds = 600;
inline constexpr size_t kMaxPageParameters = 16;

struct PageRequest {
  std::string page;  // "smsInbox.html"
  std::optional<int> id;
  std::vector<std::string> parameters;  // after the id, %XX-decoded
};

// Nothing for a page name that is not "<letters, digits, _ ->.html" or for
// parameters that hold control characters or are too many.
std::optional<PageRequest> parse_page_request(std::string_view script_name,
                                              std::string_view query);

bool is_public_page(std::string_view page);

// The timeout of /var/config/httptimeout's text: its leading decimal
// number of seconds, the default for anything else.
std::chrono::seconds parse_session_timeout(std::string_view text);

// The record of the session when it may see a page: the id is in the table
// with the requester's address.
std::optional<web::SessInfo> session_of(const std::vector<web::SessInfo>& table, int id,
                                        std::string_view remote_addr);

std::string build_request_session_file(std::string_view remote_addr, std::string_view user);

// The activity file of a session id.
std::string activity_path(int id);

}  // namespace webserver
