// pagegen: the page generator the web server runs for every page. Copies the
// template named by argument 1 to standard output with its tags replaced;
// arguments 2 on are the page's parameters.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "web/pagegen/generate.h"

namespace {

void usage(FILE* to) {
  std::fputs("Error: Too few argument(s)\nUsage: pagegen <source.html> [...]\n", to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs("Usage: pagegen <source.html> [parameters...]\n"
               "Writes the page of the template with its tags filled in to standard output.\n",
               stdout);
    return 0;
  }
  std::vector<std::string> args(argv, argv + argc);
  pagegen::trace_invocation(args);
  if (argc < 2) {
    usage(stdout);
    return 1;
  }
  std::vector<std::string> params(args.begin() + 2, args.end());
  std::string page = pagegen::generate_page(args[1], params);
  size_t at = 0;
  while (at < page.size()) {
    ssize_t n = ::write(STDOUT_FILENO, page.data() + at, page.size() - at);
    if (n <= 0) return 1;
    at += static_cast<size_t>(n);
  }
  return 0;
}
