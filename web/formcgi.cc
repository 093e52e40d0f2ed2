// formcgi: the CGI program behind every form of the web interface. The web
// server runs it once per post: the URL-encoded form on standard input,
// its length in CONTENT_LENGTH, the client's address in REMOTE_ADDR. It
// answers with a redirect document on standard output and exits 0.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common-quillon/debug_log.h"
#include "web/form_decoding.h"
#include "web/form_handler.h"

namespace {

// At most length bytes of standard input (fewer when it ends first).
std::string read_body(size_t length) {
  std::string body(length, '\0');
  size_t got = 0;
  while (got < length) {
    ssize_t n = ::read(STDIN_FILENO, body.data() + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  body.resize(got);
  return body;
}

void write_out(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts(
        "usage: formcgi   (run by the web server for a form post)\n"
        "Reads the URL-encoded form (CONTENT_LENGTH bytes) on standard input and\n"
        "REMOTE_ADDR from the environment; writes a redirect document.");
    return 0;
  }
  smsgw::set_debug_to_stderr(false);
  size_t length = web::parse_content_length(std::getenv("CONTENT_LENGTH"));
  const char* remote = std::getenv("REMOTE_ADDR");
  if (length > web::kMaxBodyLength) {
    web::refuse_form("the form is too large", write_out);
    return 0;
  }
  web::handle_form(read_body(length), remote ? remote : "", write_out);
  return 0;
}
