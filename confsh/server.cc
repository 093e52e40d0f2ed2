// Serving configuration requests.
#include "confsh/server.h"

#include <cerrno>
#include <cstdio>

#include "confsh/buildrun.h"
#include "confsh/cli_file_functions.h"
#include "common-quillon/datagram.h"
#include "confsh/handler_table.h"
#include "common-quillon/parsing.h"

namespace confsh {

// Turns a datagram into a handler call and the handler's result into a fixed-size reply.
// run_server receives, passes the bytes to serve_request, and sends back what build_reply pads.
// The grammar picks the handler, and the one Context is handed to each call, so state a handler
// leaves there is seen by later requests.
std::string request_text(std::string_view datagram) {
  std::string_view text = datagram.substr(0, kRequestSize - 1);
  size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  end = text.find('\n');
  if (end != std::string_view::npos) text = text.substr(0, end);
  return std::string(text);
}

std::string build_reply(std::string_view result) {
  std::string reply(result.substr(0, kReplySize - 1));
  reply.resize(kReplySize, '\0');
  return reply;
}

std::string serve_request(Context& ctx, const Grammar& grammar, std::string_view datagram) {
  Words words = split_request_words(request_text(datagram), kMaxWords);
  if (words.size() > kMaxWords) return "ERROR";
  const GrammarNode* node = grammar.match(words);
  if (!node) return "ERROR";
  std::string result = node->handler->handler(ctx, words);
  // Only the exact text "SUCCESS" is recorded here. Handlers that answer "success", such as
  // spanned_sms_handler, call record_command themselves. Commands that carry a password are left
  // out of the record.
  if (result == "SUCCESS" && node->record_key_length >= 2 && !carries_password(node->handler))
    record_command(node->record_key_length, recorded_words(node->handler, words));
  return result;
}

Grammar load_grammar(const std::string& appliance_path) {
  auto text = read_whole_file(appliance_path);
  if (!text) return Grammar();
  return Grammar::parse(*text, handler_table());
}

Context make_context() {
  Context ctx;
  char model[64] = {};
  if (detect_model_no(model, sizeof model)) {
    ctx.model = model;
    // Without a newline find() gives npos, and substr then keeps the whole model name.
    ctx.model = ctx.model.substr(0, ctx.model.find('\n'));
  }
  return ctx;
}

int run_server(Context& ctx, const Grammar& grammar, int fd) {
  for (;;) {
    auto request = smsgw::receive_datagram(fd, kRequestSize);
    if (!request) {
      // Only a socket that is gone ends the loop; anything else (a signal,
      // an error queued by an earlier reply) is passed over.
      if (errno == EBADF || errno == ENOTSOCK) {
        std::perror("confsh: recvfrom");
        return 1;
      }
      continue;
    }
    std::string result = serve_request(ctx, grammar, request->bytes);
    smsgw::reply_to(fd, *request, build_reply(result));
    // The loop does not end in normal service, so output buffered by a handler would otherwise
    // wait until the buffer fills.
    std::fflush(stdout);
  }
}

}  // namespace confsh
