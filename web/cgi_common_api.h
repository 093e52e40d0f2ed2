// cgi_common_api: what the form handler and the page generator share.
// Include this header; it brings the whole API (all in namespace web):
//
// Sessions (web/session_table.h), file /var/run/.session_file
//   SessInfo{ip, user, id, auth}; build_sess_record / parse_sess_record
//   int check_userid(int id)                        1 known, -1 not
//   std::optional<std::string> get_username_for_userid(int id)
//   LoginRecordResult update_session_file_user(path, ip, user, auth, id)
//   std::string get_logged_user_ip()                "ip;ip;..."
//   int empty_file_user(path, id)
//
// Server requests (web/server_requests.h)
//   std::string cli_set_parameter(request, id, RequestOptions{.no_wait})
//       "TIMEOUT" for an unknown id (nothing sent); otherwise the reply of
//       msgcore (framed, port 20205) or confsh (1024 bytes, port 32000);
//       kNoReply ("TIMEOUT:...") when no reply comes within kReplyWait.
//   std::string exchange_with_server(request, options)   same, no session check
//
// Login (web/login_rules.h, web/login_notices.h, web/session_id.h)
//   int authenticate_user(name, password)           1 administrator, else 0
//   int configured_user_level(name, password)       0 none, 1 Sender, 2 other
//   std::optional<int> randomnumber_id()            2985..2147483647, getrandom
//   int update_fifo_file(id, type)                  128-byte notice on /var/run/FIFO
//   build_fifo_notice / parse_fifo_notice
//   int replace_url_in_index_html(target)           entry page by rename
//   bool write_user_id(id); std::optional<int> read_user_id()   /var/run/user_id
//   int empty_file(path); void copy_file(src, dst)
//
// Text helpers
//   cgi_custom_strtok(text, delim) -> the pieces that end with delim
//   replace_percent_with_space(text, marker)
//
// Every path is an appliance path, opened below $SMSGW_ROOT. Files are
// replaced whole by rename, so a failed write leaves the old file whole.
#pragma once

#include "web/login_notices.h"
#include "web/login_rules.h"
#include "web/server_requests.h"
#include "web/session_id.h"
#include "web/session_table.h"
