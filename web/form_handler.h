// One run of the form handler: decode the post, send its command fields,
// carry out the action of the page it names, and answer with the redirect
// document(s). The steps, in order:
//
//   1. a target naming ip_redirection.html or adminFactoryLoading.html sends
//      confsh requests without waiting (the unit changes address or resets)
//   2. a loading page gets its redirect at once (and no second one); a page
//      of the early list gets one at once with the flag "1"
//   3. every field whose name begins "command", in posted order, goes
//      through cli_set_parameter; a reply holding ":" adds the text after
//      it to the message "ERROR:..." (one line per error)
//   4. the page actions (form_actions.h, login_procedure.h)
//   5. the final target and message, and the last redirect document
//
// A refused form (see form_decoding.h, or a target that is not a page of the
// web root) changes nothing: no request is sent and no file written; the
// answer sends the browser to the entry page with an alert.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/form_decoding.h"
#include "web/server_requests.h"

namespace web {

inline constexpr size_t kMessageMax = 1023;

// The state of one post.
struct FormRun {
  std::vector<FormPair> pairs;
  FormFields fields;
  std::string remote_addr;
  // The id the requests are sent for: the form's userid when its session
  // was opened from this client's address, else 0 (refused by every server
  // request as an unknown session).
  int request_id = 0;
  RequestOptions options;
  // Empty, ":<login outcome>", "ERROR:<text>[\n<text>...]" or "1".
  std::string message;
};

// Adds one error text to the message ("ERROR:" first, then one per line).
void add_error(FormRun& run, std::string_view text);

// True for a target the browser may be sent to: a page name of the web root
// ("<letters, digits, _ ->.html"), optionally "?" and a query of printable
// characters without quotes, backslash, "<" or ">". Empty is allowed.
bool valid_target(std::string_view target);

// Writes bytes to the browser (flushed at once: a loading page must reach
// it before the requests that follow are sent).
using Output = std::function<void(std::string_view)>;

// Runs one post: the body (cut to CONTENT_LENGTH) and the client's address.
// Everything the browser gets, CGI header first, goes through out.
void handle_form(std::string_view body, std::string_view remote_addr, const Output& out);

// The answer to a post that is not acted on at all.
void refuse_form(std::string_view reason, const Output& out);

}  // namespace web
